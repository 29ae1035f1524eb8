#!/usr/bin/env bash
# Clips around a mark against the ffmpeg command line, on the same 60 s 1080p H.264 movie (a key
# frame every 250 frames, as x264 makes by default) in one run:
#   - fast, 10 s from 25 s: `reelnook --export-clips MOVIE --before 5 --after 5` (a mark at 30 s)
#     against `ffmpeg -ss 25 -i MOVIE -t 10 -c copy` (goal: at most 1.2 times ffmpeg's time);
#   - exact, the same 10 s: `--exact` against `ffmpeg -ss 25 -i MOVIE -t 10 -c:v libx264
#     -preset veryfast -c:a aac` (goal: at most 1.0 times). 25 s is a key frame of this movie;
#     a mark anywhere else starts between key frames, so the same again from 23.3 s (a mark at
#     28.3 s), where both decode 3.3 s of pictures before the start.
# Both are whole processes, from start to the clip written; the median of RUNS (default 5) each,
# the two programs taking turns so that a busy machine weighs on both alike. The ratio is of
# the clock's times; the processor times (cpu) beside them say the same with less noise.
# Usage: compare_clips.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
reelnook=$build/bin/reelnook

command -v ffmpeg >/dev/null || { echo "compare_clips: ffmpeg is not installed (scripts/install-deps.sh)" >&2; exit 1; }
[[ -x "$reelnook" ]] || { echo "compare_clips: build $reelnook first" >&2; exit 1; }

# The movie is kept in the build tree between runs: the 1080p encode takes a while.
media=$build/bench-media
mkdir -p "$media"
clip=$media/clip-1080p-60s.mp4
if [[ ! -s "$clip" ]]; then
  echo "making the 60 s 1080p H.264 clip (once per build tree)..."
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60,drawbox=x=640:y=360:w=640:h=360:color=0xFF00AA:t=fill" \
    -f lavfi -i "sine=frequency=440:duration=60" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest -f mp4 "$clip.part"
  mv "$clip.part" "$clip"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$work/out"
# The movie with a sidecar holding one mark at 30 s.
ln -s "$clip" "$work/movie.mp4"
printf '1\r\n00:00:30,000 --> 00:00:31,000\r\nMark: highlight\r\n\r\n' >"$work/movie.srt"
ln -s "$clip" "$work/between.mp4"
printf '1\r\n00:00:28,300 --> 00:00:29,000\r\nMark: highlight\r\n\r\n' >"$work/between.srt"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# "WALL CPU": milliseconds the command takes, on the clock and on the processors (user and
# system, all its threads: steadier than the clock on a busy machine); its clip is removed.
TIMEFORMAT='%R %U %S'
timed() {
  local times
  times=$({ time "$@" >/dev/null 2>"$work/stderr"; } 2>&1) ||
    { cat "$work/stderr" >&2; echo "compare_clips: failed: $*" >&2; exit 1; }
  rm -f "$work"/out/*
  awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' <<<"$times"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Times the commands in the arrays `mine` and `theirs`, taking turns.
compare() {
  local name=$1 goal=$2 ours=() ourCpu=() others=() otherCpu=() t
  # One untimed run each: the movie in the page cache, the programs' libraries loaded.
  timed "${mine[@]}" >/dev/null
  timed "${theirs[@]}" >/dev/null
  for ((r = 0; r < runs; r++)); do
    read -ra t <<<"$(timed "${mine[@]}")"
    ours+=("${t[0]}") ourCpu+=("${t[1]}")
    read -ra t <<<"$(timed "${theirs[@]}")"
    others+=("${t[0]}") otherCpu+=("${t[1]}")
  done
  local a b ac bc
  a=$(median "${ours[@]}") b=$(median "${others[@]}")
  ac=$(median "${ourCpu[@]}") bc=$(median "${otherCpu[@]}")
  printf '%-14s reelnook %6s ms (cpu %6s)   ffmpeg %6s ms (cpu %6s)   ratio %s (cpu %s, goal <= %s)\n' \
    "$name" "$a" "$ac" "$b" "$bc" "$(ratio "$a" "$b")" "$(ratio "$ac" "$bc")" "$goal"
}

ff=(ffmpeg -hide_banner -loglevel error -y -ss 25 -i "$clip" -t 10)
mine=("$reelnook" --export-clips "$work/movie.mp4" --out "$work/out")
theirs=("${ff[@]}" -c copy "$work/out/ffmpeg.mp4")
compare fast 1.2
mine=("$reelnook" --export-clips "$work/movie.mp4" --exact --out "$work/out")
theirs=("${ff[@]}" -c:v libx264 -preset veryfast -c:a aac "$work/out/ffmpeg.mp4")
compare exact 1.0
mine=("$reelnook" --export-clips "$work/between.mp4" --exact --out "$work/out")
theirs=(ffmpeg -hide_banner -loglevel error -y -ss 23.3 -i "$clip" -t 10 -c:v libx264 -preset veryfast -c:a aac
  "$work/out/ffmpeg.mp4")
compare "exact between" 1.0
