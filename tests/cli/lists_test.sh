#!/usr/bin/env bash
# What is listed in more than one place stays the same everywhere: the commands of
# `porter --help`, the manual page and the README; the statuses of include/porter.h,
# `porter help status`, the README and porter(3); and the README's example program.
# Usage: lists_test.sh PORTER SOURCE_DIR
set -u
porter=$1
top=$2
export LC_ALL=ja_JP.UTF-8 PORTER_REGISTRY=$(mktemp -u)
failures=0
same() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1 differ:"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

# Each form's synopsis: from the usage text, from the manual's COMMANDS section (its roff
# undone) and from the README's command block.
from_help=$("$porter" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z].*\)/\1/p' |
  sed 's/  .*//' | sort)
from_man=$(sed -n '/^\.SH COMMANDS/,/^\.SH /p' "$top/tools/porter/porter.1" |
  sed -n '/^\.TP/{n;p}' | sed -e 's/^\.B //' -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' | sort)
from_readme=$(sed -n '/^## The client/,/^```$/p' "$top/README.md" | sed -n 's/^porter \(.*\)/\1/p' |
  sed -e 's/ *#.*//' -e 's/ *$//' | sort)
[ "$(wc -l <<<"$from_help")" -ge 19 ] || { echo "FAIL: the usage text lists no commands"; failures=$((failures + 1)); }
same "the commands of porter --help and of porter.1" "$from_help" "$from_man"
same "the commands of porter --help and of README.md" "$from_help" "$from_readme"

# Each status: code and name.
from_header=$(sed -n 's/^ *\(k\(Status\|Config\)[A-Za-z]*\) = \(-[0-9]*\).*/\3 \1/p' \
  "$top/include/porter.h" | grep -v kStatusLookupBase | sort)
from_client=$("$porter" help status | awk 'NR > 1 {print $1, $2}' | sort)
from_table=$(sed -n 's/^| \(-[0-9]*\) | `\([A-Za-z]*\)` |.*/\1 \2/p' "$top/README.md" | sort)
from_page=$(sed -n 's/^\.B \(k[A-Za-z]*\) (\\\(-[0-9]*\))$/\2 \1/p' "$top/tools/porter/porter.3" | sort)
[ "$(wc -l <<<"$from_header")" -ge 24 ] || { echo "FAIL: no statuses in porter.h"; failures=$((failures + 1)); }
same "the statuses of porter.h and porter help status" "$from_header" "$from_client"
same "the statuses of porter.h and README.md" "$from_header" "$from_table"
same "the statuses of porter.h and porter.3" "$from_header" "$from_page"

# The README shows the example program that the install check builds and runs.
same "the README's C example and tests/install/queue.c" \
  "$(sed -n '/^```c$/,/^```$/p' "$top/README.md" | sed '1d;$d')" "$(cat "$top/tests/install/queue.c")"

[ "$failures" -eq 0 ] && echo "every list agrees"
exit $((failures > 0))
