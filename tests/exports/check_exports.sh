#!/usr/bin/env bash
# Holds the built library's export table (and, for the DLL, its imports) against the list in the
# .def file: every export by name and ordinal, nothing else exported, only system DLLs imported.
# It also looks through the library's symbols for test machinery, which only the test programs'
# objects carry, and, for the DLL, at the language its string table is filed under.
# Usage: check_exports.sh LIBRARY DEF_FILE [OBJDUMP]
set -euo pipefail
# Tools print their reports in the locale's language; the patterns below read the C locale's.
export LC_ALL=C
lib=$1
def=$2
objdump=${3:-}

expected=$(sed -nE 's/^[[:space:]]+([A-Za-z0-9_]+) = [A-Za-z0-9_@]+ @([0-9]+).*/\2 \1/p' "$def" | sort)
[ -n "$expected" ] || { echo "no exports in $def"; exit 1; }

if [ -n "$objdump" ]; then
  dump=$("$objdump" -p "$lib")
  # The name table lists "[index] Name"; an export's ordinal is the ordinal base plus its index.
  base=$(printf '%s\n' "$dump" | sed -nE 's/^Ordinal Base[[:space:]]+([0-9]+).*/\1/p' | head -1)
  actual=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -nE 's/^[[:space:]]*\[[[:space:]]*([0-9]+)\] (.*)$/\1 \2/p' |
    while read -r idx name; do echo "$((base + idx)) $name"; done | sort)
  # Every entry of the address table must have a name: no export by ordinal alone.
  slots=$(printf '%s\n' "$dump" | grep -cE '^[[:space:]]*\[[[:space:]]*[0-9]+\] \+base\[' || true)
  if [ "$slots" -ne "$(printf '%s\n' "$expected" | wc -l)" ]; then
    echo "the DLL has $slots exports; its table lists $(printf '%s\n' "$expected" | wc -l)"; exit 1
  fi
  imports=$(printf '%s\n' "$dump" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | sort -u)
  bad=$(printf '%s\n' "$imports" | grep -viE '^(kernel32|user32|advapi32|msvcrt|ntdll|shell32|ole32|oleaut32|version|shlwapi|gdi32)\.dll$' || true)
  if [ -n "$bad" ]; then
    echo "the DLL imports non-system libraries:"; echo "$bad"; exit 1
  fi
else
  # Each export carries the map's version node (Name@@PORTER_4); the node is a symbol of its own.
  names=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sed 's/@.*//' |
    grep -v '^$' | sort)
  if ! nm -D --defined-only "$lib" | grep -q '@@PORTER_4$'; then
    echo "the library's exports carry no version node"; exit 1
  fi
  actual=$(printf '%s\n' "$expected" | while read -r ord name; do
    printf '%s\n' "$names" | grep -qx "$name" && echo "$ord $name"; done | sort)
  extra=$(printf '%s\n' "$names" | grep -vxF -f <(printf '%s\n' "$expected" | awk '{print $2}') || true)
  if [ -n "$extra" ]; then
    echo "the library exports more than its table:"; echo "$extra"; exit 1
  fi
fi

# The failure hooks live in plat::fault; not one of them may be in what ships.
if [ -n "$objdump" ]; then
  nm=${objdump%objdump}nm
else
  nm=nm
fi
symbols=$("$nm" -C "$lib" 2>/dev/null || true)
if ! grep -q 'plat::' <<<"$symbols"; then
  echo "the library has no symbol table to look for test machinery in"; exit 1
fi
hooks=$(grep 'plat::fault::' <<<"$symbols" || true)
if [ -n "$hooks" ]; then
  echo "the library carries test machinery:"; echo "$hooks"; exit 1
fi

# Windows files the texts by language; ours are Japanese (language 0x411).
if [ -n "$objdump" ]; then
  windres=${objdump%objdump}windres
  resources=$("$windres" -i "$lib" -O rc 2>/dev/null || true)
  languages=$(printf '%s\n' "$resources" | sed -nE 's/^LANGUAGE ([0-9]+), *([0-9]+).*/\1 \2/p' |
    sort -u)
  if ! grep -q '^STRINGTABLE' <<<"$resources" || [ "$languages" != "17 1" ]; then
    echo "the string table is filed under language(s) '${languages:-none}', not 17 1 (Japanese)"
    exit 1
  fi
fi

if [ "$expected" != "$actual" ]; then
  echo "export table differs from $def"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
  exit 1
fi
echo "exports match $def"
