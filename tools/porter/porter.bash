# bash completion for porter: its commands, each command's subcommands and options, path KIND
# words and the desktop's user names, as the client itself lists them (porter __complete), and
# file names where a command takes a file.
_porter() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local line lines
  lines=$("${COMP_WORDS[0]}" __complete "$COMP_CWORD" "${COMP_WORDS[@]}" 2>/dev/null) || return 0
  COMPREPLY=()
  while IFS= read -r line; do
    case $line in
      '') ;;
      ::files)
        compopt -o filenames 2>/dev/null
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
        ;;
      ::dirs)
        compopt -o filenames 2>/dev/null
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
        ;;
      # A user name may hold spaces: it is offered as the shell must read it.
      *) COMPREPLY+=("$(printf '%q' "$line")") ;;
    esac
  done <<<"$lines"
}
complete -F _porter porter porter.exe
