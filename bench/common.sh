# Shared by the benchmark scripts (sourced, from the repository's root):
# the program built in the folder given as the first argument, a scratch
# folder removed at exit, and the timing helper.
build="${1:-build}"
case "$build" in
  /*) tool="$build/m8tool" ;;
  *) tool="$PWD/$build/m8tool" ;;
esac
[ -x "$tool" ] || scripts/build.sh "$build"
py=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

best_of() {  # best wall time of 5 runs of a command, in seconds
  local best=""
  for _ in 1 2 3 4 5; do
    "$@" prepare >/dev/null 2>&1 || true
    local t0 t1
    t0=$(date +%s.%N)
    "$@" run >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
  done
  echo "$best"
}
