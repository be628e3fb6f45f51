"""What the script tests share about a headless run of the program."""
import subprocess


def stop(proc, err, deadline):
    """Asks the run to end, kills it if it has not within `deadline` seconds, and closes its pipe and log."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(deadline)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    proc.stdout.close()
    err.close()
