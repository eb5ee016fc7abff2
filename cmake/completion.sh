#!/usr/bin/env bash
# completion.sh OUTPUT PROGRAM... — the bash completion of the tools, made
# from what each one's --help prints (the same tables its usage is built
# from): the long options, and for a tool with commands (realmtool,
# regtool) the commands, completed as the first word. Each tool is
# completed under its name and its installed name (NAME.exe).
set -euo pipefail
out=$1
shift
{
  cat <<'HEAD'
# bash completion of the Vantoria tools, made from their --help when they
# were built. Load it with: source THIS_FILE (or put it where
# bash-completion finds it: ~/.local/share/bash-completion/completions).
declare -gA _vantoria_options _vantoria_commands
_vantoria_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} tool=${COMP_WORDS[0]##*/}
  tool=${tool%.exe}
  tool=${tool%.EXE}
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${_vantoria_options[$tool]-}" -- "$cur"))
  elif [[ $COMP_CWORD -eq 1 && -n ${_vantoria_commands[$tool]-} ]]; then
    COMPREPLY=($(compgen -W "${_vantoria_commands[$tool]}" -- "$cur"))
  fi
}
HEAD
  for program in "$@"; do
    name=$(basename "$program")
    name=${name%.exe}
    name=${name%.EXE}
    help=$(VANTORIA_PREFIX=/nonexistent/vantoria "$program" --help 2>/dev/null) || continue
    # Options: those an option table's line begins with ("  -h, --help"),
    # and those of the usage lines.
    options=$( {
      grep -oE '^ +(-[A-Za-z0-9], )?--[a-z][a-z0-9-]*' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' || true
      grep -E '^ *(Usage|or):' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' || true
    } | sort -u | tr '\n' ' ')
    # Commands: the first word of each line of a "Commands:" section, or the
    # word after the name in "Usage: NAME word" and "or: NAME word" lines.
    commands=$(awk -v tool="$name" '
      /^Commands:/ { inside = 1; next }
      inside && /^$/ { inside = 0 }
      inside && /^  [a-z]/ { print $1 }
      ($1 == "Usage:" || $1 == "or:") && $2 == tool && $3 ~ /^[a-z][a-z-]*$/ { print $3 }
    ' <<<"$help" | sort -u | tr '\n' ' ')
    printf '_vantoria_options[%s]=%q\n' "$name" "${options% }"
    [ -n "$commands" ] && printf '_vantoria_commands[%s]=%q\n' "$name" "${commands% }"
    printf 'complete -o default -F _vantoria_complete %s %s.exe\n' "$name" "$name"
  done
} >"$out"
