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
# Runs "$tool" on a call it must refuse (exit status 1); its answer is left
# in $out. The first argument names the call in the failure.
refused() {
  local what=$1 rc=0
  shift
  out=$("$tool" "$@") || rc=$?
  [ $rc -eq 1 ] || fail "$what exit $rc"
}
sql() { sqlite3 "$db" "$@"; }
# Two done shots of work 1's chapter 1, each with a one-second clip made by
# ffmpeg: what a chapter film is built from.
two_clip_shots() {
  local i
  mkdir -p "$data/storyboard_videos/1/1"
  for i in 1 2; do
    ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc=size=360x640:rate=30:duration=1" \
      -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$data/storyboard_videos/1/1/shot_$i.mp4"
    sql "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, status)
         VALUES (1, 1, $i, $i, '特写', 'done');
         INSERT INTO media_task (shot_id, kind, status, result_path)
         VALUES ($i, 'video', 'done', 'storyboard_videos/1/1/shot_$i.mp4');"
  done
}
