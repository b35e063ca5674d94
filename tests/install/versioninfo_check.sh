#!/usr/bin/env bash
# The DLL's VERSIONINFO resource: version 4.0 in the fixed part and in the Japanese string block.
# Usage: versioninfo_check.sh DLL WINDRES
set -euo pipefail
export LC_ALL=C
rc=$("$2" -i "$1" -O rc)
fail() { echo "$1"; printf '%s\n' "$rc" | sed -n '/VERSIONINFO/,$p'; exit 1; }
grep -q 'VERSIONINFO' <<<"$rc" || fail "no VERSIONINFO resource"
grep -qE '^[[:space:]]*FILEVERSION 4, ?0, ?0, ?0' <<<"$rc" || fail "FILEVERSION is not 4,0,0,0"
grep -qE '^[[:space:]]*PRODUCTVERSION 4, ?0, ?0, ?0' <<<"$rc" || fail "PRODUCTVERSION is not 4,0,0,0"
grep -q 'BLOCK "041104[bB]0"' <<<"$rc" || fail "no Japanese Unicode string block"
grep -qE 'VALUE "ProductVersion", "4\.0"' <<<"$rc" || fail "ProductVersion is not \"4.0\""
grep -qE 'VALUE "OriginalFilename", "PORTER\.dll"' <<<"$rc" || fail "OriginalFilename is not PORTER.dll"
echo "VERSIONINFO 4.0"
