#!/usr/bin/env bash
# Text that a process of one code page wrote into the settings store, read by a process of the
# other, in both directions; under Wine a process keeps the code page it started with.
# Usage: store_text_across.sh TEST_PROGRAM [RUNNER]
set -u
program=$1
runner=${2:-}
locale_of() { if [ "$1" = 932 ]; then echo ja_JP.UTF-8; else echo C.UTF-8; fi; }
# step STEP WRITTEN_UNDER LOCALE: one process, which must run the test and pass it.
step() {
  local out
  out=$(LC_ALL=$3 PORTER_TEXT_STEP=$1 PORTER_TEXT_FROM=$2 $runner "$program" \
    --gtest_filter=StoreTextAcrossProcessesTest.* 2>&1 | tr -d '\r')
  if ! grep -q '^\[  PASSED  \] 1 test' <<<"$out" || grep -q 'SKIPPED' <<<"$out"; then
    echo "FAIL: $1 of the text written under $2, in a process of $3"
    echo "$out"
    return 1
  fi
}
failed=0
for from in 932 1252; do
  if [ "$from" = 932 ]; then to=1252; else to=932; fi
  step write "$from" "$(locale_of "$from")" &&
    { step read "$from" "$(locale_of "$to")" || failed=1; }
  step remove "$from" "$(locale_of "$from")" || failed=1
done
[ "$failed" = 0 ] && echo "text crossed both ways"
exit "$failed"
