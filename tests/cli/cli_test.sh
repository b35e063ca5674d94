#!/usr/bin/env bash
# The client's commands, exit codes and messages, run as a person runs them.
# Usage: cli_test.sh PORTER [RUNNER]   (RUNNER: wine for the Win32 build)
set -u
# The script changes directory, so the client is named by its absolute path.
porter=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
runner=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PORTER_REGISTRY="$work/registry.db"
# Code page 932, which the library is made for, whoever runs the script.
export LC_ALL=ja_JP.UTF-8
suite='HKCU\Software\Norvale\Tern Desktop'
if [ -n "$runner" ]; then
  "$runner" reg delete "$suite" /f >/dev/null 2>&1 || true
  data='C:\Desk\'
else
  data="$work/desk/"
fi

failures=0
# matches TEXT PATTERN: an empty pattern wants empty text, any other a line matching it.
matches() {
  if [ -z "$2" ]; then [ -z "$1" ]; else grep -qE -- "$2" <<<"$1"; fi
}

# run ARGS...: the client with its output in $work/out and $work/err (as UTF-8), the exit
# code in $got_code. Stdout goes to $stdout_to when that is set.
stdout_to=
run() {
  if [ -n "$stdout_to" ]; then
    $runner "$porter" "$@" >"$stdout_to" 2>"$work/err"
  else
    $runner "$porter" "$@" >"$work/out" 2>"$work/err"
  fi
  got_code=$?
  [ -n "$stdout_to" ] && : >"$work/out"
  local json=0 a
  for a in "$@"; do case $a in --json) json=1 ;; esac; done
  if [ -n "$runner" ]; then
    # A Win32 program writes the code page's bytes, but JSON in UTF-8.
    [ "$json" = 1 ] ||
      iconv -f CP932 -t UTF-8 <"$work/out" >"$work/out8" 2>/dev/null && mv "$work/out8" "$work/out"
    iconv -f CP932 -t UTF-8 <"$work/err" >"$work/err8" 2>/dev/null && mv "$work/err8" "$work/err"
  fi
  got_out=$(tr -d '\r' <"$work/out")
  got_err=$(tr -d '\r' <"$work/err")
}

fail() {
  echo "FAIL: $1"
  echo "  stdout: $got_out"
  echo "  stderr: $got_err"
  failures=$((failures + 1))
}

# expect CODE STDOUT_PATTERN STDERR_PATTERN -- ARGS...
expect() {
  local code=$1 out=$2 err=$3
  shift 4
  run "$@"
  if [ "$got_code" != "$code" ] || ! matches "$got_out" "$out" || ! matches "$got_err" "$err"; then
    fail "porter $* -> $got_code"
  fi
}

# refute PATTERN: the output of the latest expect has no line matching it.
refute() {
  if grep -qE -- "$1" <<<"$got_out"; then fail "unwanted '$1' after the latest command"; fi
}

# errlines N: the latest expect wrote N lines on stderr.
errlines() {
  local n
  n=$(grep -c '' <<<"$got_err")
  [ -z "$got_err" ] && n=0
  [ "$n" = "$1" ] || fail "$n lines on stderr instead of $1 after the latest command"
}

# json FILTER: the latest output parses as JSON and jq's FILTER holds for it.
json() {
  jq -e "$1" "$work/out" >/dev/null 2>&1 || fail "JSON: $1"
}

# lines N: the latest expect printed N lines.
lines() {
  local n
  n=$(grep -c '' <<<"$got_out")
  [ -z "$got_out" ] && n=0
  [ "$n" = "$1" ] || fail "$n lines instead of $1 after the latest command"
}

# to_full ARGS...: with stdout on a full disk the command exits 1 and says so.
to_full() {
  stdout_to=/dev/full run "$@"
  if [ "$got_code" != 1 ] || ! matches "$got_err" 'output could not be written'; then
    fail "porter $* >/dev/full -> $got_code"
  fi
}

# to_closed_pipe ARGS...: with stdout a pipe that nobody reads any more (SIGPIPE ignored, as
# under many supervisors) the command exits 1. The FIFO is opened for reading and writing, the
# writer is opened, and the reading end closed again, so no reader is left before the client
# starts.
to_closed_pipe() {
  rm -f "$work/fifo"
  mkfifo "$work/fifo"
  (
    trap '' PIPE
    exec 3<>"$work/fifo" 4>"$work/fifo"
    exec 3<&-
    $runner "$porter" "$@" >&4 2>"$work/err"
  )
  got_code=$?
  got_out=
  got_err=$(tr -d '\r' <"$work/err")
  [ "$got_code" = 1 ] || fail "porter $* >closed pipe -> $got_code"
}

# win PATH: a path as the client takes it (a Windows path under Wine).
win() {
  if [ -n "$runner" ]; then winepath -w "$1" 2>/dev/null; else printf '%s' "$1"; fi
}
# unix PATH: a path the client printed, as this script opens it.
unix() {
  if [ -n "$runner" ]; then winepath -u "$1" 2>/dev/null; else printf '%s' "$1"; fi
}
# field NAME: the value of a "NAME: value" line of the latest output.
field() { sed -n "s/^$1: //p" <<<"$got_out" | head -1; }
# literal TEXT: TEXT as an extended regular expression that matches it exactly.
literal() { printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g'; }

expect 0 '^usage: porter' '' -- --help
expect 2 '' '^usage: porter' --
expect 2 '' 'unknown command' -- bogus
expect 0 '^4\.0$' '' -- version
# A usage error is one or two lines on stderr: the word that is wrong, the one meant where one
# is close, and where to look.
usage_cases=(
  "unknown command 'instal'; did you mean 'install'\?|instal Smith x"
  "unknown command 'xyzzy'$|xyzzy"
  "^porter install: unknown option '--slt'; did you mean '--slot'\?|install Smith --slt 1 x"
  "^porter path: unknown subcommand 'gte'; did you mean 'get'\?|path gte data"
  "^porter path get: unknown KIND 'dat' .*did you mean 'data'\?|path get dat"
  "^porter mask: unknown subcommand 'rest'; did you mean 'reset'\?|mask rest Smith 1"
  "^porter reg: unknown subcommand 'qurey'; did you mean 'query'\?|reg qurey Setup"
  "^porter conduits: unknown subcommand 'install-builtn'; did you mean 'install-builtin'|conduits install-builtn"
  "^porter queue: --slot needs a value \(--slot N\)$|queue Smith --slot"
  "^porter users: --json takes no value$|users --json=1"
  "^porter help: unknown command 'instal'; did you mean 'install'|help instal"
)
for c in "${usage_cases[@]}"; do
  # shellcheck disable=SC2086
  expect 2 '' "${c%%|*}" -- ${c#*|}
  errlines 2
  matches "$got_err" "(^usage: porter .*--help)|(Try 'porter --help')" || fail "no pointer to the help: ${c#*|}"
done
expect 2 '' "^Try 'porter --help' for the commands\.$" --
errlines 2

# Each command's help, on stdout with exit 0, however it is asked for; never an argument.
commands=$($runner "$porter" --help 2>/dev/null | tr -d '\r' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | sort -u)
[ "$(wc -w <<<"$commands")" -ge 14 ] || fail "the command list: $commands"
for c in $commands; do
  expect 0 "^usage: porter $c" '' -- "$c" --help
  matches "$got_out" '^Example:$' || fail "$c --help: no example"
  matches "$got_out" "^  porter $c" || fail "$c --help: the example is not of $c"
  helped=$got_out
  expect 0 "^usage: porter $c" '' -- help "$c"
  [ "$got_out" = "$helped" ] || fail "help $c differs from $c --help"
done
expect 0 '^usage: porter reg query KEY' '' -- reg query --help
expect 0 '^usage: porter install USER FILE' '' -- install Smith -h
expect 0 '^  --slot N ' '' -- install --help
expect 0 '^  --id N ' '' -- install --help
expect 0 '^-554 +kStatusNoSuchUser +no such user$' '' -- help status
expect 1 '' '^porter: --help: no such key$' -- reg query -- --help
expect 0 '^4\.0$' '' -- --version
expect 2 '' '^porter version: takes no arguments$' -- --version 1
expect 1 '' "^porter: the data path is not set: run 'porter init' or 'porter path set data DIR' \\(kStatusPathNotSet, -510\\)\$" -- path get data
expect 0 '' '' -- path set data "$data"
expect 0 "^$(literal "$data")\$" '' -- path get data
expect 0 "^$(literal "$data")\$" '' -- path get 1
expect 1 '' '^porter: bad path kind \(kStatusBadPathKind, -509\)$' -- path get 4
expect 1 '' '^porter: the tutorial path is not set \(kStatusPathNotSet' -- path get tutorial
expect 1 '' '^porter: path not set' -- path get none
expect 2 '' 'unknown KIND' -- path get garden
expect 2 '' 'KIND and PATH' -- path set data
expect 0 '' '' -- path set tandem 'T:\'
expect 0 '^T:\\$' '' -- path get 2

# Kind 0 stores nothing, so the client does not pretend it did; the library reads only the low
# 16 bits of a kind, so 65537 would set the data path.
expect 2 '' 'KIND none names no path' -- path set none 'X:\'
expect 2 '' 'KIND none names no path' -- path set 0 'X:\'
expect 2 '' 'unknown KIND' -- path set 65537 'X:\'
expect 0 "^$(literal "$data")\$" '' -- path get data

# Numbers: digits only, in decimal or 0x hex, with nothing before or after them.
for n in $'\t1' $'\n1' ' 1' $'\v1' '+1' '-1' '1 ' '0x' '01' '1e3' '4294967296' '0x100000000' ''; do
  expect 2 '' 'N is 0 to 4294967295' -- reg add Numbers N --dword "$n"
  expect 2 '' 'BITS is 0 to 4294967295' -- mask reset Smith "$n"
  expect 2 '' '--id takes a user ID' -- queue --id "$n"
  expect 2 '' '--slot takes a slot' -- queue Smith --slot "$n"
  expect 2 '' 'unknown KIND' -- path get "$n"
done
expect 2 '' '--slot takes a slot, 0 to 2147483647' -- queue Smith --slot 2147483648
expect 0 '' '' -- reg add Numbers N --dword=7
expect 0 '^0x7$' '' -- reg query Numbers N
expect 0 '' '' -- reg add Numbers T --string=a=b
expect 0 '^a=b$' '' -- reg query Numbers T
expect 0 '' '' -- reg add Numbers N --dword 0xFFFFFFFF
expect 0 '^0xffffffff$' '' -- reg query Numbers N
expect 0 '' '' -- reg add Numbers N --dword 0
expect 0 '^0x0$' '' -- reg query Numbers N
expect 0 '' '' -- reg delete Numbers

key='Tandem Manager\InstallConduit1'
expect 1 '' '^porter: Tandem Manager: no such key$' -- reg query 'Tandem Manager'
expect 0 '' '' -- reg add "$key" Name --string Install
expect 0 '' '' -- reg add "$key" Mask --dword 0x80000001
expect 0 '^Mask REG_DWORD 0x80000001$' '' -- reg query "$key"
expect 0 '^Name REG_SZ Install$' '' -- reg query "$key"
expect 0 '^0x80000001$' '' -- reg query "$key" Mask
expect 0 '' '' -- reg add "$key" Mask --dword 4294967295
expect 0 '^0xffffffff$' '' -- reg query "$key" Mask
expect 1 '' '^porter: Nope: no such value$' -- reg query "$key" Nope
expect 1 '' 'no such value' -- reg delete "$key" Nope
expect 2 '' 'N is 0 to 4294967295' -- reg add "$key" Mask --dword 4294967296
expect 2 '' 'N is 0 to 4294967295' -- reg add "$key" Mask --dword -1
expect 2 '' "^porter reg add: unknown option '--number'" -- reg add "$key" Mask --number 1
expect 0 '' '' -- reg delete "$key" Name
expect 0 '^Mask REG_DWORD' '' -- reg query "$key"
expect 0 '' '' -- reg delete 'Tandem Manager'
expect 1 '' 'no such key' -- reg query "$key"
expect 1 '' 'no such key' -- reg delete 'Tandem Manager'

# reg query lists every value: long texts whole, and a line for each value it cannot show (the
# default value, a name past 260 bytes, a binary value) without stopping at it.
long=$(head -c 5000 /dev/zero | tr '\0' x)
longname=$(head -c 300 /dev/zero | tr '\0' L)
expect 0 '' '' -- reg add Query A --string a
expect 0 '' '' -- reg add Query Long --string "$long"
expect 0 '' '' -- reg add Query Z --dword 5
added=1
if [ -n "$runner" ]; then
  "$runner" reg add "$suite\\Query" /ve /d dflt /f >/dev/null 2>&1 &&
    "$runner" reg add "$suite\\Query" /v "$longname" /d v /f >/dev/null 2>&1 &&
    "$runner" reg add "$suite\\Query" /v Bin /t REG_BINARY /d 0102 /f >/dev/null 2>&1 || added=0
elif command -v sqlite3 >/dev/null; then
  # The store's own rows: the name, its case fold, its length in UTF-16 units, type and data.
  row() { printf "INSERT INTO vals(key,name,fold,units,type,data) SELECT id,'%s',CAST('%s' AS BLOB),%s,%s,%s FROM keys WHERE name='Query';" "$@"; }
  sqlite3 "$PORTER_REGISTRY" "$(row '' '' 0 1 "CAST('dflt' || char(0) AS BLOB)")$(row "$longname" \
    "${longname,,}" 300 1 "CAST('v' || char(0) AS BLOB)")$(row Bin bin 3 3 "x'0102'")" || added=0
else
  added=0
  echo "note: no sqlite3 here; reg query of values the client cannot make is not tried"
fi
if [ "$added" = 1 ]; then
  expect 0 '^\(Default\) \(not shown: the settings functions read no default value\)$' '' -- reg query Query
  lines 6
  matches "$got_out" "^$longname \\(not shown: its name is longer than 260 bytes\\)\$" || fail "long name"
  matches "$got_out" '^Bin \(not shown: it is neither text nor a number\)$' || fail "binary value"
  matches "$got_out" "^Long REG_SZ $long\$" || fail "long text"
  matches "$got_out" '^Z REG_DWORD 0x5$' || fail "the values after the long name"
  expect 1 '' '^porter: Bin: it is neither text nor a number$' -- reg query Query Bin
  expect 1 '' 'no default value' -- reg query Query ''
  # The library deletes no tree that it cannot delete whole, and the client says so.
  expect 1 '' '^porter: Query: the store refused the delete$' -- reg delete Query
  expect 0 '^A REG_SZ a$' '' -- reg query Query
  if [ -n "$runner" ]; then
    "$runner" reg delete "$suite\\Query" /v "$longname" /f >/dev/null 2>&1
  else
    sqlite3 "$PORTER_REGISTRY" "DELETE FROM vals WHERE units=300"
  fi
else
  expect 0 "^Long REG_SZ $long\$" '' -- reg query Query
fi
expect 0 "^$long\$" '' -- reg query Query Long
expect 0 '' '' -- reg delete Query

# Conduits, filters and masks over the built-in conduits and a first user made from the
# Setup request.
mkdir -p "$work/desk"
if [ -n "$runner" ]; then desk="$(win "$work/desk")\\"; else desk="$work/desk/"; fi
expect 0 '' '' -- path set data "$desk"
expect 0 '' '' -- reg add Setup NewUser --string Smith
expect 0 '^INDEX +NAME +DIRECTORY +MASK +CREATOR +MODULE +FILTER$' '' -- conduits
expect 0 '^2 +Expansion Card Install +SlotPut +0x4 +2 +slotput\.dll ' '' -- conduits
expect 0 '"directory": "SlotPut", "mask": 4, "creatorId": 2' '' -- conduits --json
# JSON is UTF-8 on both sides: the Japanese filters parse and read back as they are.
json 'length == 3 and (.[0].filter | startswith("Orbis デバイス アプリケーション (*.oap)|*.oap|"))'
json '.[2] | .name == "Expansion Card Install" and .mask == 4 and .creatorId == 2'
expect 0 '^\*\.scp$' '' -- types
[ "$got_out" = "$(printf '%s\n' '*.oap' '*.odb' '*.oqa' '*.onc' '*.scp')" ] ||
  fail "types: the five built-in types, each once, in filter order"
expect 0 '	\*\.scp$' '' -- filter
expect 0 '	\*\.\*$' '' -- filter
expect 0 '^0x0$' '' -- mask get Smith
expect 0 '' '' -- mask reset Smith 1
expect 0 '^0x0$' '' -- mask get Smith
expect 1 '' '^porter: Nobody: no such user \(kStatusNoSuchUser, -554\)$' -- mask get Nobody
expect 1 '' 'kStatusNoSuchUser, -554' -- filter --user Nobody
expect 2 '' 'BITS is 0 to 4294967295' -- mask reset Smith 0x1FFFFFFFF
expect 0 '' '' -- conduits install-builtin
expect 0 '^Name REG_SZ Expansion Card Install$' '' -- reg query 'Tandem Manager\InstallConduit3'
expect 2 '' 'conduits' -- conduits --xml

# Output that cannot be written is a failure, on a full disk and on a closed pipe.
for cmd in version conduits 'conduits --json' types filter users '--help' 'queue Smith'; do
  # shellcheck disable=SC2086
  to_full $cmd
  # shellcheck disable=SC2086
  to_closed_pipe $cmd
done

# A filter whose text holds ポ (0x83 0x7C in 932, its trail byte a bar) splits at real bars only.
pkt='Tandem Manager\InstallConduit4'
expect 0 '' '' -- reg add "$pkt" Directory --string Pocket
expect 0 '' '' -- reg add "$pkt" Extensions --string 'ポケット (*.pkt)|*.pkt'
expect 0 '' '' -- reg add "$pkt" Name --string Pocket
expect 0 '' '' -- reg add "$pkt" Module --string pocket.dll
expect 0 '' '' -- reg add "$pkt" Mask --dword 8
expect 0 '^ポケット \(\*\.pkt\)	\*\.pkt$' '' -- filter
expect 0 '^\*\.pkt$' '' -- types
expect 0 '' '' -- reg delete 'Tandem Manager\InstallConduit4'

# porter init: the directory, its path stored, a first user made by the next refresh, the
# built-in conduits; nothing in the current directory.
# In a locale whose code page lacks the built-in conduits' Japanese texts, init and
# install-builtin write nothing (which would be question marks for good) and say which locale
# to use.
for cmd in "init $(win "$work/guarded") --user Guard" 'conduits install-builtin'; do
  # shellcheck disable=SC2086
  PORTER_REGISTRY="$work/guard.db" LC_ALL=C.UTF-8 expect 1 '' 'code page 1252 cannot hold' -- $cmd
  matches "$got_err" 'LC_ALL=ja_JP\.UTF-8' || fail "$cmd: no locale named"
  errlines 3
done
[ ! -e "$work/guarded" ] || fail "init: made $work/guarded in code page 1252"
[ -n "$runner" ] || [ ! -e "$work/guard.db" ] || fail "init: wrote the store in code page 1252"
mkdir -p "$work/cwd"
cd "$work/cwd" || exit 1
home=$(win "$work/home")
expect 0 '^user: Smith$' '' -- init "$home" --user Smith
matches "$got_out" "^data path: $(literal "$home")[\\\\/]\$" || fail "init: the data path"
matches "$got_out" '^conduits: ' || fail "init: the conduits"
userdir=$(unix "$(field 'user directory')")
userid=$(field 'user ID')
[ -f "$work/home/users.dat" ] && [ -d "$userdir" ] || fail "init: users.dat and $userdir"
[ -z "$(ls -A "$work/cwd")" ] || fail "init: files in the current directory: $(ls -A "$work/cwd")"
expect 0 "^$(literal "$home")[\\\\/]\$" '' -- path get data
expect 1 '' 'no such key' -- reg query Setup
expect 0 '^Name REG_SZ Install$' '' -- reg query "$key"
expect 1 '' 'already holds users.dat' -- init "$home" --user Jones
expect 0 '^user: Smith$' '' -- init "$home"
refute Jones
: >"$work/afile"
expect 1 '' 'the directory cannot be made' -- init "$(win "$work/afile")"
expect 1 '' 'the directory cannot be made' -- init "$(win "$work/afile/below")"
expect 2 '' '--user needs a name' -- init "$home" --user ''
expect 2 '' 'one DIR at most' -- init a b
# Without DIR, a new temporary directory.
expect 0 '^user: Temp$' '' -- init --user Temp
tmpdesk=$(unix "$(field 'data path')")
tmppath=$(field 'data path')
[ -f "$tmpdesk/users.dat" ] || fail "init: no users.dat in the temporary $tmpdesk"
case "$tmpdesk" in "$work"*) fail "init: the temporary directory is in the test's own" ;; esac
rm -rf "$tmpdesk"
[ -z "$(ls -A "$work/cwd")" ] || fail "init: files in the current directory: $(ls -A "$work/cwd")"
# A second init moves the suite's one data path: the one it replaces is shown beside it.
expect 0 "^previous data path: $(literal "$tmppath") \\(its users are no longer listed; 'porter path set data $(literal "$tmppath")' goes back to it\\)\$" \
  '' -- init "$home"
matches "$got_out" '^user: Smith$' || fail "init: the second init's user"
expect 0 '^user: Smith$' '' -- init "$home"
refute '^previous data path'

# porter users
expect 0 '^NAME +ID +PROFILE +DIRECTORY$' '' -- users
matches "$got_out" "^Smith +$userid +no " || fail "users: Smith's row"
lines 2
expect 0 "^  \\{\"name\": \"Smith\", \"id\": $userid, \"profile\": false, \"directory\": " '' -- users --json
json ".[0] | .name == \"Smith\" and .id == $userid and .profile == false and .ambiguous == false"
expect 2 '' "^porter users: takes no USER \\('Smith'\\), only --json\$" -- users Smith
expect 2 '' "^porter users: unknown option '--xml'\$" -- users --xml

# porter install, queue, remove and move.
src="$work/src"
mkdir -p "$src"
printf 'game!' >"$src/Game.oap"
printf 'db' >"$src/Notes.odb"
printf 'music' >"$src/Song.mp3"
printf 'pic' >"$src/Photo.jpg"
printf 'ゲーム' >"$src/ゲーム.oap"
s() { win "$src/$1"; }
expect 0 ': queued$' '' -- install Smith "$(s Game.oap)" "$(s Notes.odb)" "$(s ゲーム.oap)"
lines 3
expect 1 'Song\.mp3: queued$' 'Game\.oap: file already queued \(kStatusAlreadyQueued, -512\)$' -- \
  install Smith "$(s Game.oap)" "$(s Song.mp3)"
# The first file failed, the next was still queued; the failure is not on stdout.
refute 'Game\.oap'
expect 1 '' 'Missing\.oap: source file missing \(kStatusSourceMissing, -513\)$' -- \
  install Smith "$(s Missing.oap)"
expect 1 '' '^porter: Nobody: no such user \(kStatusNoSuchUser, -554\)$' -- install Nobody "$(s Photo.jpg)"
lines 0
expect 1 '' '^porter: user ID 1: no such user \(kStatusNoSuchUserId, -522\)$' -- install --id 1 "$(s Photo.jpg)"
expect 1 '' '^porter: Nobody: no such user \(kStatusNoUserName, -505\)$' -- \
  install Nobody --slot 1 "$(s Photo.jpg)"
expect 1 '' "^porter: slot 1: there is no $(literal "$(win "$userdir")")[\\\\/]sync\\.ini to describe the handheld's slots \\(kStatusNoPath, -511\\)\$" -- \
  install Smith --slot 1 "$(s Photo.jpg)"
expect 1 '' 'kStatusNoInstallDir, -515' -- install Smith --dest 'a\b' "$(s Photo.jpg)"
expect 0 'Photo\.jpg: queued for destination "1"$' '' -- install Smith --dest 1 "$(s Photo.jpg)"
[ -f "$userdir/SlotPut/SlotPut1/Photo.jpg" ] || fail "install --dest: no SlotPut/SlotPut1/Photo.jpg"
expect 2 '' '--dest or --slot, not both' -- install Smith --dest 1 --slot 1 "$(s Photo.jpg)"
expect 2 '' 'FILE expected' -- install Smith
expect 2 '' 'USER or --id N expected' -- install
expect 2 '' '--slot needs a value' -- install Smith "$(s Photo.jpg)" --slot
expect 2 '' '--id given twice' -- install --id 1 --id 2 "$(s Photo.jpg)"

expect 0 '^PATTERN +SIZE +NAME$' '' -- queue Smith
matches "$got_out" '^\*\.oap +5 +Game\.oap$' || fail "queue: Game.oap"
matches "$got_out" '^\*\.oap +9 +ゲーム\.oap$' || fail "queue: ゲーム.oap"
matches "$got_out" '^\*\.odb +2 +Notes\.odb$' || fail "queue: Notes.odb"
matches "$got_out" '^\*\.\* +5 +Song\.mp3$' || fail "queue: Song.mp3"
matches "$got_out" '^\*\.\* +3 +Photo\.jpg$' || fail "queue: Photo.jpg"
lines 6
expect 0 '^\*\.oap +5 +Game\.oap$' '' -- queue Smith '*.oap'
lines 3
expect 0 '^  \{"pattern": "\*\.odb", "files": \[\{"name": "Notes\.odb", "size": 2\}\]\},?$' '' -- \
  queue Smith --json
matches "$got_out" '"pattern": "\*\.oqa", "files": \[\]' || fail "queue --json: an empty listing"
json '[.[] | select(.pattern == "*.oap") | .files[] | .name] == ["Game.oap", "ゲーム.oap"]'
expect 0 '"files": \[\{"name": "Game\.oap", "size": 5\}, \{"name": "ゲーム\.oap", "size": 9\}\]' \
  '' -- queue --id "$userid" '*.oap' --json
# The waiting files are listed while their conduit's pending bit is clear, too.
expect 0 '' '' -- mask reset Smith 1
expect 0 '^0x4$' '' -- mask get Smith
expect 0 '^\*\.oap +5 +Game\.oap$' '' -- queue Smith '*.oap'
expect 0 '^0x4$' '' -- mask get --id "$userid"
expect 1 '' 'kStatusNoSuchUser, -554' -- queue Nobody
expect 1 '' 'kStatusNoSuchUserId, -522' -- queue --id 1
expect 2 '' 'PATTERN or --slot, not both' -- queue Smith '*.oap' --slot 1
expect 2 '' 'one PATTERN at most' -- queue Smith '*.oap' '*.odb'
expect 1 '' "^porter: slot 1: there is no .*sync\\.ini to describe" -- queue Smith --slot 1

# Two card slots, as the synchronisation manager describes them in the user's sync.ini.
printf '[ExpansionSlots]\r\nNumberOfSlots=2\r\n[Slot1]\r\nInstallDirName=CardA\r\n[Slot2]\r\nInstallDirName=CardB\r\n' \
  >"$userdir/sync.ini"
expect 0 'Song\.mp3: queued for the card in slot 1$' '' -- install Smith --slot 1 "$(s Song.mp3)"
expect 0 '^SLOT +SIZE +NAME$' '' -- queue Smith --slot 1
matches "$got_out" '^1 +5 +Song\.mp3$' || fail "queue --slot 1: Song.mp3"
lines 2
expect 0 '^\[$' '' -- queue Smith --slot 2 --json
matches "$got_out" '^  \{"slot": 2, "files": \[\]\}$' || fail "queue --slot 2 --json"
expect 0 'Game\.oap: moved to the card in slot 1$' '' -- move Smith "$(s Game.oap)" --to-slot 1
[ -f "$userdir/SlotPut/CardA/Game.oap" ] && [ ! -e "$userdir/Install/Game.oap" ] ||
  fail "move --to-slot: Game.oap is not on the card"
expect 0 '^1 +5 +Game\.oap$' '' -- queue Smith --slot 1
expect 0 '^PATTERN' '' -- queue Smith '*.oap'
refute 'Game\.oap'
expect 1 '' 'Game\.oap: move failed \(kStatusMoveFailed, -524\)$' -- move Smith Game.oap --to-slot 1
expect 0 'Game\.oap: moved from slot 1 to slot 2$' '' -- \
  move Smith Game.oap --from-slot 1 --to-slot 2
expect 0 'Game\.oap: moved from slot 2 to the handheld$' '' -- move --id "$userid" Game.oap --from-slot 2
[ -f "$userdir/Install/Game.oap" ] || fail "move --from-slot: Game.oap is not back"
expect 0 '^0x5$' '' -- mask get Smith
expect 1 '' '^porter: slot 3: .*sync\.ini names no such slot \(kStatusNoPath, -511\)$' -- move Smith Game.oap --to-slot 3
expect 2 '' '--to-slot N, --from-slot N, or both' -- move Smith Game.oap
expect 2 '' '--to-slot takes a slot' -- move Smith Game.oap --to-slot -1
expect 2 '' 'one FILE expected' -- move Smith --to-slot 1

expect 0 'Notes\.odb: removed$' '' -- remove Smith Notes.odb
[ ! -e "$userdir/Install/Notes.odb" ] || fail "remove: Notes.odb is still there"
expect 1 '' 'Notes\.odb: delete failed \(kStatusDeleteFailed, -523\)$' -- remove Smith Notes.odb
expect 0 'Song\.mp3: removed$' '' -- remove Smith Song.mp3 --slot 1
expect 1 '' 'kStatusDeleteFailed, -523' -- remove Smith Song.mp3 --slot 1
expect 1 '' 'kStatusNoSuchUser, -554' -- remove Nobody Notes.odb
expect 2 '' 'one FILE expected' -- remove Smith
expect 0 '^PATTERN' '' -- queue Smith '*.odb'
lines 1

# A users.dat written by another program with a user that has no name (ID 777, directory
# Nameless) beside Smith (ID 1234): the name exports cannot tell it from no user, so the
# client names it by nothing and queues nothing for it.
mkdir -p "$work/nameless"
printf '\x02\x00\xff\xff\x01\x00\x05\x00CUser\xd2\x04\x00\x00\x05Smith\x05Smith\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x80\x09\x03\x00\x00\x00\x08Nameless\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$work/nameless/users.dat"
expect 0 '' '' -- path set data "$(win "$work/nameless")$([ -n "$runner" ] && echo '\' || echo /)"
expect 0 '^Smith +1234 +no ' '' -- users
matches "$got_out" '^ +\? +no +' || fail "users: the nameless user's row"
expect 0 '\{"name": "", "id": null, "profile": false, ' '' -- users --json
expect 1 '' '^porter: user ID 777: the user has no name to be named by$' -- install --id 777 "$(s Photo.jpg)"
expect 1 '' 'kStatusNoSuchUserId, -522' -- install --id 777 --slot 1 "$(s Photo.jpg)"
expect 2 '' 'USER is empty' -- install '' "$(s Photo.jpg)"
expect 0 'Photo\.jpg: queued$' '' -- install --id 1234 "$(s Photo.jpg)"
[ "$(cd "$work/nameless" && find . -type f | sort | tr '\n' ' ')" = "./Smith/SlotPut/Photo.jpg ./users.dat " ] ||
  fail "nameless: files outside Smith's directory: $(cd "$work/nameless" && find . -type f)"
expect 0 '' '' -- path set data "$(win "$work/home")$([ -n "$runner" ] && echo '\' || echo /)"

# Three users named Dup (IDs 600, 601 and the profile 255) beside Smith: the name exports reach
# the first Dup only, so no Dup row shows an ID, profile flag or directory, which would be
# another's; a Dup named by ID that the name does not reach is refused.
mkdir -p "$work/dups"
dup() { printf '\x01\x80%b\x03Dup%b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' "$1" "$2"; }
{
  printf '\x04\x00\xff\xff\x01\x00\x05\x00CUser\xd2\x04\x00\x00\x05Smith\x05Smith\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  dup '\x58\x02\x00\x00' '\x03Dup'
  dup '\x59\x02\x00\x00' '\x04Dup0'
  dup '\xff\x00\x00\x00' '\x04Dup1'
} >"$work/dups/users.dat"
expect 0 '' '' -- path set data "$(win "$work/dups")$([ -n "$runner" ] && echo '\' || echo /)"
expect 0 '^Smith +1234 +no ' '' -- users
lines 5
[ "$(grep -cE '^Dup +\? +\? +\(ambiguous: another user has this name\)$' <<<"$got_out")" = 3 ] ||
  fail "users: the three Dup rows"
refute '600|601|255|Dup[01]|yes'
expect 0 '^\[$' '' -- users --json
json '[.[] | select(.name == "Dup")] | length == 3 and all(.ambiguous and .id == null and .profile == null and .directory == null)'
json '[.[] | select(.name == "Smith")] | .[0].id == 1234 and (.[0].ambiguous | not)'
expect 1 '' '^porter: user ID 601: user ID 600 has the same name, Dup, and the exports that take a name reach that user only$' -- \
  install --id 601 "$(s Photo.jpg)"
expect 0 'Photo\.jpg: queued$' '' -- install --id 600 "$(s Photo.jpg)"
[ -f "$work/dups/Dup/SlotPut/Photo.jpg" ] && [ ! -e "$work/dups/Dup0" ] || fail "install --id 600: not in Dup's directory"
expect 0 '^user: Dup$' '' -- init "$(win "$work/dups")"
refute 'user directory: .*Dup|user ID: (600|601|255)'
expect 0 '' '' -- path set data "$(win "$work/home")$([ -n "$runner" ] && echo '\' || echo /)"

# What the terminal can type and the code page cannot hold is refused before anything is done.
if [ -z "$runner" ]; then
  printf 'e' >"$src/café.oap"
  expect 2 '' "^porter install: '.*café\\.oap': the library's code page cannot hold this text\$" -- \
    install Smith "$src/café.oap"
  expect 2 '' 'cannot hold' -- path set data "$work/café/"
  expect 0 "^$(literal "$home")/\$" '' -- path get data
fi

# A store that cannot be one (a directory, a file that is no database, a FIFO) is named by its
# file, on reads and writes alike, and init stops before it requests a user and leaves no
# directory of its own behind.
if [ -z "$runner" ]; then
  mkdir -p "$work/nostore"
  printf 'not a database at all, but some text\n' >"$work/notdb"
  mkfifo "$work/fifostore"
  for store in nostore notdb fifostore; do
    case $store in
      nostore) why='is a directory, not a database file' ;;
      notdb) why='is not a database' ;;
      fifostore) why='is not a regular file' ;;
    esac
    named="^porter: $(literal "$work/$store"): the settings store $why \\(named by PORTER_REGISTRY\\)"
    PORTER_REGISTRY="$work/$store" expect 1 '' "$named \\(kStatusSettingsWriteFailed, -525\\)\$" -- \
      path set data "$work/elsewhere/"
    PORTER_REGISTRY="$work/$store" expect 1 '' "$named \\(kStatusPathNotSet, -510\\)\$" -- path get data
    PORTER_REGISTRY="$work/$store" expect 1 '' "$named\$" -- reg query Setup
    PORTER_REGISTRY="$work/$store" expect 1 '' "$named" -- init "$work/elsewhere/deeper" --user Lost
    [ ! -e "$work/elsewhere" ] || fail "init: $store: left $(find "$work/elsewhere")"
  done
  # A failed init removes only the directories it made, and only while they are empty.
  mkdir -p "$work/kept"
  PORTER_REGISTRY="$work/nostore" expect 1 '' 'is a directory' -- init "$work/kept/new"
  [ -d "$work/kept" ] && [ ! -e "$work/kept/new" ] || fail "init: the directories after a failure"
fi

# Installing many files draws a progress bar on a terminal, and none elsewhere.
mkdir -p "$src/many"
for i in $(seq 1 60); do printf '%s' "$i" >"$src/many/f$i.odb"; done
expect 0 'f60\.odb: queued$' '' -- install Smith "$src"/many/*.odb
lines 60
if [ -z "$runner" ] && command -v script >/dev/null; then
  for i in $(seq 1 60); do mv "$src/many/f$i.odb" "$src/many/g$i.odb"; done
  tty=$(script -qec "$(printf '%q ' "$porter" install Smith "$src"/many/*.odb)" /dev/null | tr -d '\r')
  grep -qE '\[#{30}\] 60/60 files' <<<"$tty" || { got_out=$tty got_err=; fail "no progress bar"; }
  grep -qE 'g60\.odb: queued$' <<<"$tty" || { got_out=$tty got_err=; fail "no lines beside the bar"; }
fi
to_full install Smith "$(s Photo.jpg)" --dest 2

# Ctrl-C in the middle of a large copy stops at once: the file is queued whole or not at all,
# and no staging copy is left in the user's directory (under Wine a helper removes it once the
# client is gone, so it is waited for).
head -c $((256 << 20)) /dev/zero >"$src/Big.oap"
env --default-signal=INT $runner "$porter" install Smith "$(s Big.oap)" >"$work/out" 2>"$work/err" &
pid=$!
staged=
for _ in $(seq 1 1000); do
  staged=$(find "$work/home" -name '~porter-copy-*')
  [ -n "$staged" ] && break
  sleep 0.01
done
kill -INT "$pid"
wait "$pid"
got_code=$?
got_out=
got_err=$(tr -d '\r' <"$work/err")
[ -n "$staged" ] || fail "install Big.oap: no staging copy was seen, so the interrupt did not land in the copy"
[ "$got_code" = 130 ] || fail "install Big.oap, interrupted -> $got_code"
matches "$got_err" 'interrupted while queuing .*Big\.oap' || fail "install Big.oap: no word of the interrupt"
for _ in $(seq 1 500); do
  [ -z "$(find "$work/home" -name '~porter-copy-*')" ] && break
  sleep 0.01
done
left=$(find "$work/home" -name '~porter-copy-*')
[ -z "$left" ] || fail "install Big.oap, interrupted: left $left"
[ ! -e "$userdir/Install/Big.oap" ] || [ "$(wc -c <"$userdir/Install/Big.oap")" = $((256 << 20)) ] ||
  fail "install Big.oap, interrupted: a cut Big.oap waits"
rm -f "$src/Big.oap" "$userdir/Install/Big.oap"

# Completion for bash, from the script that is installed: commands, subcommands, options, KIND
# words, user names and file names.
if [ -z "$runner" ]; then
  # shellcheck source=/dev/null
  source "$here/../../tools/porter/porter.bash"
  comp() {
    COMP_WORDS=("$porter" "$@")
    # "_" stands for the empty word after a space.
    [ "${COMP_WORDS[-1]}" = _ ] && COMP_WORDS[-1]=
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _porter 2>/dev/null
    got_out=
    [ ${#COMPREPLY[@]} -eq 0 ] || got_out=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got_err=
  }
  completions=(
    "install |ins"
    "help |hel"
    "--slot |install Smith --sl"
    "--dest --help --id --slot |install Smith --"
    "Smith |install _"
    "Smith |mask reset S"
    "Smith |filter --user _"
    "data tandem tutorial |path get _"
    "get set |path _"
    "add delete query |reg _"
    "init install |help in"
    "$src/Game.oap |install Smith $src/Gam"
    "|users x"
  )
  for c in "${completions[@]}"; do
    # shellcheck disable=SC2086
    comp ${c#*|}
    [ "$got_out" = "${c%%|*}" ] || fail "completion of '${c#*|}': '$got_out'"
  done
fi

# The whole suite is deleted only on purpose.
for root in '\' '\\\'; do
  expect 2 '' 'KEY names the whole suite; --force deletes every setting' -- reg delete "$root"
  expect 0 "^$(literal "$home")[\\\\/]\$" '' -- path get data
done
expect 0 '' '' -- reg delete '\' --force
expect 1 '' 'the data path is not set' -- path get data
expect 1 '' 'no such key' -- reg query "$key"

[ "$failures" -eq 0 ] && echo "all client checks passed"
exit $((failures > 0))
