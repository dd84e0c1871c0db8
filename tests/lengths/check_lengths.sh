#!/bin/sh
# Every function of the program's sources (src/, app/) at most LIMIT lines
# long, from the line Universal Ctags gives as its start to the line it gives
# as its end. Lists each one that is longer and fails. The board map's table
# is no function but one constant, a row a parameter, kept whole on purpose:
# the lambda that makes it is not counted.
# usage: check_lengths.sh CTAGS SOURCE_DIR LIMIT
set -eu
ctags=$1
cd "$2"
limit=$3
if ! "$ctags" --version 2>/dev/null | grep -q 'Universal Ctags'; then
  echo "check_lengths: $ctags is not Universal Ctags" >&2
  exit 1
fi
listing=$("$ctags" -R --languages=C++ --kinds-C++=f --fields=+ne -x --_xformat='%{line} %{end} %N %F' src app)
if [ -z "$listing" ]; then
  echo "check_lengths: ctags found no functions" >&2
  exit 1
fi
echo "$listing" | awk -v limit="$limit" '
  $2 == "-" { next }
  $4 == "src/boardmap/board_map.h" && $3 ~ /^__anon/ { next }
  { n = $2 - $1 + 1; counted++; if (n > limit) { print $4 ": " $3 " is " n " lines (line " $1 ")"; long++ } }
  END { printf "%d functions, %d over %d lines\n", counted, long + 0, limit; exit long > 0 }'
