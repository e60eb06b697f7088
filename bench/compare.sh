#!/usr/bin/env bash
# Before-and-after benchmark comparison of two builds of the project, over one fixed matrix of
# workloads (bench/matrix.txt).
#
# usage: bench/compare.sh [options] BASE [HEAD]
#   BASE  a commit of the project's history (anything `git rev-parse` takes)
#   HEAD  a commit too; without it, the working tree
# options:
#   --pairs N      alternated runs of each side per group (default 5)
#   --only REGEX   run only the groups whose name matches (grep -E)
#   --matrix FILE  the matrix (default bench/matrix.txt)
#   --trees OLD_SRC OLD_BUILD NEW_SRC NEW_BUILD
#                  compare two trees that are already built, and build nothing
#
# Each side is a source tree and its Release build. A commit is unpacked (`git archive`) into
# the cache folder ${TOKA_BENCH_CACHE:-~/.cache/toka-bench}/<commit> and built there once;
# the bench/ folder of the working tree this script runs from is copied over it first, so
# that both sides run the same benchmark sources against their own libraries. The working
# tree is built in build-compare.
#
# Each matrix line names a group and the command that runs it, in the side's source tree with
# $DIR set to the side's build folder. The command prints one line per row:
#   ROW <name> <value> <unit>
# where the unit is a cost per operation (ns, us, ...: lower is better) or a rate ending in
# "/s" (higher is better). The groups run one after the other; within a group the two sides
# run in turn, old then new, `--pairs` times. For every row the script prints the median
# figure of each side, the median of the pair ratios new/old and their spread (min-max), and
# marks the row "SLOWER" when the new side takes more than 5% longer per operation (a cost
# ratio above 1.05, a rate ratio below 1/1.05). A group whose command fails on one side
# prints a note and its rows show "n/a" there. The table also goes to a file under
# $TOKA_BENCH_OUT (default /tmp), named on the last line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
pairs=5
only=.
matrix=$here/bench/matrix.txt
trees=()
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --pairs) pairs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --matrix) matrix=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --trees) trees=("$2" "$3" "$4" "$5"); shift 5 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cache=${TOKA_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/toka-bench}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}

# Copies the bench/ folder of $1 over $2's: changed and new files get a fresh time stamp (so
# the build sees them), unchanged ones keep theirs, files that $1 lacks are removed.
overlay_bench() {
  local from=$1/bench to=$2/bench f
  mkdir -p "$to"
  (cd "$to" && find . -type f) | while read -r f; do
    [ -e "$from/$f" ] || rm -f "$to/$f"
  done
  (cd "$from" && find . -type f) | while read -r f; do
    if ! cmp -s "$from/$f" "$to/$f"; then
      mkdir -p "$(dirname "$to/$f")"
      cp "$from/$f" "$to/$f"
    fi
  done
}

# Unpacks commit $1 into the cache (once) and prints the folder.
unpack() {
  local sha tree
  sha=$(git -C "$here" rev-parse --verify "$1^{commit}")
  tree=$cache/$sha
  if [ ! -f "$tree/.unpacked" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    git -C "$here" archive "$sha" | tar -x -C "$tree"
    touch "$tree/.unpacked"
  fi
  echo "$tree"
}

# Builds the tree $1 in $2 (Release, no tests). Targets that fail to build are left out; the
# groups that need them report it when they run.
build() {
  echo "--- building $1 in $2" >&2
  (cd "$1" && bash scripts/install-deps.sh >/dev/null)
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOKA_BUILD_TESTS=OFF >/dev/null
  if ! cmake --build "$2" -j"$(nproc)" -- -k 0 >"$2/compare-build.log" 2>&1; then
    echo "--- some targets failed to build in $2 (see $2/compare-build.log)" >&2
  fi
}

if [ ${#trees[@]} -eq 4 ]; then
  old_src=${trees[0]} old_build=${trees[1]} new_src=${trees[2]} new_build=${trees[3]}
  old_name=$old_src new_name=$new_src
else
  [ ${#args[@]} -ge 1 ] && [ ${#args[@]} -le 2 ] || { echo "usage: bench/compare.sh [options] BASE [HEAD]" >&2; exit 2; }
  if [ ${#args[@]} -eq 2 ]; then
    new_src=$(unpack "${args[1]}")
    overlay_bench "$here" "$new_src"
    new_name=$(git -C "$here" rev-parse --short "${args[1]}")
    new_build=$new_src/build
  else
    new_src=$here new_build=$here/build-compare
    new_name="working tree ($(git -C "$here" rev-parse --short HEAD)$(git -C "$here" diff --quiet HEAD -- . 2>/dev/null || echo ', changed'))"
  fi
  old_src=$(unpack "${args[0]}")
  overlay_bench "$here" "$old_src"
  old_name=$(git -C "$here" rev-parse --short "${args[0]}")
  old_build=$old_src/build
  build "$old_src" "$old_build"
  build "$new_src" "$new_build"
fi

out=$(mktemp -d "${TOKA_BENCH_OUT:-/tmp}/toka-compare-XXXXXX")
echo "old: $old_name   new: $new_name   pairs: $pairs"

# Runs group $1's command $2 on side $3 (old|new), pair $4; its ROW lines go to the raw file.
run_side() {
  local group=$1 cmd=$2 side=$3 pair=$4 src build log
  if [ "$side" = old ]; then src=$old_src build=$old_build; else src=$new_src build=$new_build; fi
  log=$out/$group.$side.$pair.log
  if (cd "$src" && DIR=$build timeout 300 bash -c "$cmd") >"$log" 2>&1; then
    awk -v g="$group" -v s="$side" -v p="$pair" \
      '$1 == "ROW" && NF == 4 && $3 ~ /^[0-9.eE+-]+$/ { print g, s, p, $2, $3, $4 }' \
      "$log" >>"$out/raw"
  else
    echo "  $group: the $side side failed (pair $pair): $(tail -n 1 "$log")" >&2
  fi
}

touch "$out/raw"
groups=0
while read -r group cmd; do
  case $group in '' | '#'*) continue ;; esac
  echo "$group" | grep -Eq -- "$only" || continue
  groups=$((groups + 1))
  echo "--- $group: $cmd" >&2
  for pair in $(seq 1 "$pairs"); do
    run_side "$group" "$cmd" old "$pair"
    run_side "$group" "$cmd" new "$pair"
  done
done <"$matrix"
[ "$groups" -gt 0 ] || { echo "compare.sh: no group matches '$only'" >&2; exit 2; }

bash "$here/bench/compare_table.sh" "$out/raw" | tee "$out/table.txt"
echo "table: $out/table.txt   runs: $out"
