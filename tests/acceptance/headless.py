"""What the script tests share about a headless run of the program."""
import json
import os
import select
import subprocess


def environment(home):
    """The environment of a run whose HOME and data folder are `home`, without an endpoint of the caller's own."""
    env = {k: v for k, v in os.environ.items() if k not in ("SCRIVANE_RPC_ENDPOINT", "APPDATA")}
    env.update(HOME=home, XDG_DATA_HOME=home)
    return env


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


class Run:
    """scrivane --headless on a data folder in `home`, up once its first line came: that comes once set-up, the
    endpoint file included, is done. `invoke` calls the page's commands through the invoke tool."""

    def __init__(self, program, invoke, home, deadline):
        self.invoke_tool, self.deadline = invoke, deadline
        self.env = environment(home)
        self.data = os.path.join(home, "com.scrivane.app")
        self.err = open(os.path.join(home, "err"), "wb")
        self.proc = subprocess.Popen([program, "--headless"], stdout=subprocess.PIPE, stderr=self.err, env=self.env)
        ready, _, _ = select.select([self.proc.stdout], [], [], deadline)
        self.first_line = self.proc.stdout.readline() if ready else b""
        if not self.first_line:
            self.stop()
            with open(os.path.join(home, "err"), "rb") as f:
                raise AssertionError("no first line: " + f.read().decode(errors="replace"))

    def invoke(self, command, args):
        done = subprocess.run([self.invoke_tool, command, json.dumps(args, ensure_ascii=False)], capture_output=True,
                              env=self.env, timeout=self.deadline)
        reply = json.loads(done.stdout)
        if not reply.get("ok"):
            raise AssertionError(f"{command}: {done.stdout.decode()}")
        return reply["data"]

    def stop(self):
        stop(self.proc, self.err, self.deadline)
