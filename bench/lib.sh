# What the tmux bench scripts share. Sourced after `cd` to the project root,
# with `bench` holding the script's name for messages.

# Sets `binary` to $1, or to build-release/vext, building that when it is
# missing. Exits 1 when a given path is not an executable.
release_binary() {
  binary=${1:-build-release/vext}
  [ -x "$binary" ] && return 0
  if [ $# -ge 1 ]; then
    echo "$bench: $binary is not an executable" >&2
    exit 1
  fi
  echo "$bench: building build-release/vext" >&2
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXT_TESTS=OFF >/dev/null
  cmake --build build-release --target vext >/dev/null
}

# Exits 1 unless every program named is installed.
need() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null || { echo "$bench: $program is needed" >&2; exit 1; }
  done
}

# The command a tmux pane runs: the copy of vext in directory $1, which is also
# its home (so that its settings file lands there), with the words after $1
# added to its environment; its exit status goes to $1/.exit.
vext_pane_command() {
  local dir=$1
  shift
  printf 'cd %q && env -u NO_COLOR HOME=%q TERM=tmux-256color %s ./vext; echo $? > .exit; exec sleep 600' \
    "$dir" "$dir" "$*"
}

# Waits up to 10 s for text $1 in the pane of the caller's tmux_; exits 1
# showing the pane when it does not come.
wait_text() {
  for _ in $(seq 200); do
    tmux_ capture-pane -p | grep -q -- "$1" && return 0
    sleep 0.05
  done
  echo "$bench: \"$1\" did not show; the pane shows:" >&2
  tmux_ capture-pane -p >&2
  exit 1
}

# utime + stime of process $1 in clock ticks: fields 14 and 15 of
# /proc/<pid>/stat, counted after the parenthesised name (which may hold spaces).
cpu_ticks() {
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat")
  awk '{ print $12 + $13 }' <<<"$rest"
}

# Voluntary context switches of process $1's main thread: each wait that ended.
switches() {
  awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"
}
