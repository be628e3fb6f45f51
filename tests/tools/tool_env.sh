# Sourced by the command tool's shell tests: a fresh XDG_DATA_HOME holding
# the program's data folder ($data, its database $db), removed on exit
# together with the helpers started in the background (their pids in $pids;
# a test that needs more redefines cleanup), and the helpers all of them use.
export XDG_DATA_HOME=$(mktemp -d)
data=$XDG_DATA_HOME/com.scrivane.app
db=$data/app.db
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$XDG_DATA_HOME"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
sql() { sqlite3 "$db" "$@"; }
