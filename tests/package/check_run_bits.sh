#!/usr/bin/env bash
# Every script that README.md shows as a command (the first word of a code
# span or of a line in a code block, naming a file of the repository that
# starts with "#!") must run when typed: executable in git's index, which is
# what a fresh clone gets, and in the checkout. A script README runs through
# "bash ..." is not typed and needs no run bit.
#
#   check_run_bits.sh SOURCE_DIR
set -euo pipefail
src="$1"
cd "$src"

# The first word of each code span and of each code-block line.
commands=$(awk '
  /^[ \t]*```/ { fenced = !fenced; next }
  fenced { sub(/^[ \t]*(\$ )?/, ""); split($0, w, /[ \t]+/); print w[1]; next }
  {
    line = $0
    while (match(line, /`[^`]+`/)) {
      span = substr(line, RSTART + 1, RLENGTH - 2)
      line = substr(line, RSTART + RLENGTH)
      sub(/^[ \t]+/, "", span); split(span, w, /[ \t]+/); print w[1]
    }
  }' README.md | sort -u)

in_git=false
if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  in_git=true
else
  echo "note: not a git work tree here (or no git); checking the checkout's modes only"
fi

checked=()
failed=0
while IFS= read -r word; do
  case "$word" in
    */*) ;;
    *) continue ;;
  esac
  case "$word" in
    /*|../*|*'*'*) continue ;;
  esac
  word=${word#./}
  [ -f "$word" ] || continue
  [ "$(head -c 2 "$word")" = '#!' ] || continue
  checked+=("$word")
  if $in_git; then
    mode=$(git ls-files -s -- "$word" | awk '{print $1}')
    if [ -z "$mode" ]; then
      echo "FAIL: $word is named in README.md but not in git's index"
      failed=1
    elif [ "$mode" != 100755 ]; then
      echo "FAIL: $word has mode $mode in git's index; a fresh clone cannot run it (git update-index --chmod=+x $word)"
      failed=1
    fi
  fi
  if [ ! -x "$word" ]; then
    echo "FAIL: $word is not executable in the checkout"
    failed=1
  fi
done <<<"$commands"

echo "scripts README.md shows as commands: ${checked[*]}"
# The two commands of a fresh clone must be among them, or the reading above missed them.
for must in scripts/run.sh scripts/test.sh; do
  if [[ " ${checked[*]} " != *" $must "* ]]; then
    echo "FAIL: README.md no longer shows $must as a command (or this check misread it)"
    failed=1
  fi
done
exit "$failed"
