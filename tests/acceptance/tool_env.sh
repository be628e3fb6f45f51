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
# Done shots of work 1's chapter 1 in a data folder, each with a clip made
# by ffmpeg: what a chapter film is built from.
# clip_shots DATA COUNT SIZE SECONDS
clip_shots() {
  local i dir=$1
  mkdir -p "$dir/storyboard_videos/1/1"
  for ((i = 1; i <= $2; i++)); do
    ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc=size=$3:rate=30:duration=$4" \
      -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$dir/storyboard_videos/1/1/shot_$i.mp4"
    sqlite3 "$dir/app.db" "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, status)
         VALUES (1, 1, $i, $i, '特写', 'done');
         INSERT INTO media_task (shot_id, kind, status, result_path)
         VALUES ($i, 'video', 'done', 'storyboard_videos/1/1/shot_$i.mp4');"
  done
}
# Two one-second clips in this test's data folder.
two_clip_shots() { clip_shots "$data" 2 360x640 1; }
