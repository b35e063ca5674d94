#!/usr/bin/env bash
# The client's commands, exit codes and messages, run as a person runs them.
# Usage: cli_test.sh PORTER [RUNNER]   (RUNNER: wine for the Win32 build)
set -u
porter=$1
runner=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PORTER_REGISTRY="$work/registry.db"
if [ -n "$runner" ]; then
  "$runner" reg delete 'HKCU\Software\Norvale\Tern Desktop' /f >/dev/null 2>&1 || true
  data='C:\Desk\'
else
  data="$work/desk/"
fi

failures=0
# matches TEXT PATTERN: an empty pattern wants empty text, any other a line matching it.
matches() {
  if [ -z "$2" ]; then [ -z "$1" ]; else grep -qE -- "$2" <<<"$1"; fi
}

# expect CODE STDOUT_PATTERN STDERR_PATTERN -- ARGS...
expect() {
  local code=$1 out=$2 err=$3
  shift 4
  local got_out got_err got_code
  $runner "$porter" "$@" >"$work/out" 2>"$work/err"
  got_code=$?
  if [ -n "$runner" ]; then
    # A Win32 program writes the code page's bytes.
    iconv -f CP932 -t UTF-8 <"$work/out" >"$work/out8" 2>/dev/null && mv "$work/out8" "$work/out"
    iconv -f CP932 -t UTF-8 <"$work/err" >"$work/err8" 2>/dev/null && mv "$work/err8" "$work/err"
  fi
  got_out=$(tr -d '\r' <"$work/out")
  got_err=$(tr -d '\r' <"$work/err")
  if [ "$got_code" != "$code" ] || ! matches "$got_out" "$out" || ! matches "$got_err" "$err"; then
    echo "FAIL: porter $* -> $got_code"
    echo "  stdout: $got_out"
    echo "  stderr: $got_err"
    failures=$((failures + 1))
  fi
}

expect 0 '^usage: porter' '' -- --help
expect 2 '' '^usage: porter' --
expect 2 '' 'unknown command' -- bogus
expect 0 '^4\.0$' '' -- version
expect 1 '' '^porter: path not set \(kStatusPathNotSet, -510\)$' -- path get data
expect 0 '' '' -- path set data "$data"
expect 0 "^$(printf '%s' "$data" | sed 's/[\\.]/\\&/g')\$" '' -- path get data
expect 0 "^$(printf '%s' "$data" | sed 's/[\\.]/\\&/g')\$" '' -- path get 1
expect 1 '' '^porter: bad path kind \(kStatusBadPathKind, -509\)$' -- path get 4
expect 1 '' '^porter: path not set' -- path get tutorial
expect 2 '' 'unknown KIND' -- path get garden
expect 2 '' 'KIND and PATH' -- path set data
expect 0 '' '' -- path set tandem 'T:\'
expect 0 '^T:\\$' '' -- path get 2

key='Tandem Manager\InstallConduit1'
expect 1 '' '^porter: no such key \(Tandem Manager\)$' -- reg query 'Tandem Manager'
expect 0 '' '' -- reg add "$key" Name --string Install
expect 0 '' '' -- reg add "$key" Mask --dword 0x80000001
expect 0 '^Mask REG_DWORD 0x80000001$' '' -- reg query "$key"
expect 0 '^Name REG_SZ Install$' '' -- reg query "$key"
expect 0 '^0x80000001$' '' -- reg query "$key" Mask
expect 0 '' '' -- reg add "$key" Mask --dword 4294967295
expect 0 '^0xffffffff$' '' -- reg query "$key" Mask
expect 1 '' '^porter: no such value \(Nope\)$' -- reg query "$key" Nope
expect 1 '' 'no such value' -- reg delete "$key" Nope
expect 2 '' 'N is 0 to 4294967295' -- reg add "$key" Mask --dword 4294967296
expect 2 '' 'N is 0 to 4294967295' -- reg add "$key" Mask --dword -1
expect 2 '' '--string or --dword' -- reg add "$key" Mask --number 1
expect 0 '' '' -- reg delete "$key" Name
expect 0 '^Mask REG_DWORD' '' -- reg query "$key"
expect 0 '' '' -- reg delete 'Tandem Manager'
expect 1 '' 'no such key' -- reg query "$key"
expect 1 '' 'no such key' -- reg delete 'Tandem Manager'

# Conduits, filters and masks over the built-in conduits and a first user made from the
# Setup request.
mkdir -p "$work/desk"
if [ -n "$runner" ]; then
  desk="$(winepath -w "$work/desk" 2>/dev/null)\\"
else
  desk="$work/desk/"
fi
expect 0 '' '' -- path set data "$desk"
expect 0 '' '' -- reg add Setup NewUser --string Smith
expect 0 '^INDEX +NAME +DIRECTORY +MASK +CREATOR +MODULE +FILTER$' '' -- conduits
expect 0 '^2 +Expansion Card Install +SlotPut +0x4 +2 +slotput\.dll ' '' -- conduits
expect 0 '"directory": "SlotPut", "mask": 4, "creatorId": 2' '' -- conduits --json
expect 0 '^\*\.scp$' '' -- types
expect 0 '	\*\.scp$' '' -- filter
expect 0 '	\*\.\*$' '' -- filter
expect 0 '^0x0$' '' -- mask get Smith
expect 0 '' '' -- mask reset Smith 1
expect 0 '^0x0$' '' -- mask get Smith
expect 1 '' '^porter: no such user \(kStatusNoSuchUser, -554\)$' -- mask get Nobody
expect 1 '' 'kStatusNoSuchUser, -554' -- filter --user Nobody
expect 2 '' 'BITS is 0 to 4294967295' -- mask reset Smith 0x1FFFFFFFF
expect 0 '' '' -- conduits install-builtin
expect 0 '^Name REG_SZ Expansion Card Install$' '' -- reg query 'Tandem Manager\InstallConduit3'
expect 2 '' 'conduits' -- conduits --xml

# A filter whose text holds ポ (0x83 0x7C in 932, its trail byte a bar) splits at real bars only.
pkt='Tandem Manager\InstallConduit4'
expect 0 '' '' -- reg add "$pkt" Directory --string Pocket
expect 0 '' '' -- reg add "$pkt" Extensions --string 'ポケット (*.pkt)|*.pkt'
expect 0 '' '' -- reg add "$pkt" Name --string Pocket
expect 0 '' '' -- reg add "$pkt" Module --string pocket.dll
expect 0 '' '' -- reg add "$pkt" Mask --dword 8
expect 0 '^ポケット \(\*\.pkt\)	\*\.pkt$' '' -- filter
expect 0 '^\*\.pkt$' '' -- types

[ "$failures" -eq 0 ] && echo "all client checks passed"
exit $((failures > 0))
