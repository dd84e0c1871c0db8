#!/usr/bin/env bash
# Every function of src/ and app/ longer than LIMIT lines (60 by default),
# counted from its first line to its end as Universal Ctags finds them:
# "lines name file", longest first. Exits 1 when there is one, but for those
# an allowance file lists ("lines name file" lines, # comments) at no more
# lines than it gives them.
#   scripts/function_lengths.sh [LIMIT [ALLOWANCES]]
set -euo pipefail
cd "$(dirname "$0")/.."
limit="${1:-60}"
allowed="${2:-/dev/null}"
long=$(ctags -R --languages=C++ --kinds-C++=f --fields=+ne -x --_xformat='%{end} %{line} %N %F' src app |
  awk -v limit="$limit" '$1 ~ /^[0-9]+$/ { n = $1 - $2 + 1; if (n > limit) print n, ($3 ~ /^__anon/ ? "(lambda)" : $3), $4 }' |
  sort -rn)
[ -z "$long" ] && exit 0
echo "$long"
over=$(echo "$long" | awk -v allowed="$allowed" '
  BEGIN { while ((getline line < allowed) > 0) if (line !~ /^#/ && split(line, a, " ") == 3) allow[a[2] " " a[3]] = a[1] }
  !(($2 " " $3) in allow) || $1 > allow[$2 " " $3]')
[ -z "$over" ] && exit 0
echo "longer than $limit lines and not allowed so long:"
echo "$over"
exit 1
