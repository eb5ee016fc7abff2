#!/usr/bin/env bash
# check_layers.sh SOURCE_DIR — the include rules of the layers, checked on
# the tree as it is. System code reaches the operating system and the
# terminal only through platform/ and ui/, so it includes nothing but the
# C and C++ standard headers, the libraries its own code is built on (Tcl's
# hash tables, libcrypt) and the project's folders, never ui/terminal;
# platform/, ui/ and setupkit/ include nothing of the system's folders; the
# shared records of include/ include nothing but each other. Each
# offending line is printed as FILE:LINE: TEXT; the status is 1 when there
# is one.
set -uo pipefail
cd "${1:?usage: check_layers.sh SOURCE_DIR}" || exit 2

system=(aclcore config realm editor setup counters docmap)
lower=(platform ui setupkit)
# Headers of ISO C; everything else ending in .h, or with a folder, is the
# platform's or a library's.
iso_c='assert|complex|ctype|errno|fenv|float|inttypes|iso646|limits|locale|math|setjmp|signal|stdalign|stdarg|stdatomic|stdbool|stddef|stdint|stdio|stdlib|stdnoreturn|string|tgmath|threads|time|uchar|wchar|wctype'
libraries='tcl|crypt'
# The shared records are the system's; only these header-only helpers of
# include/ are neutral.
neutral='include/nocase\.h'

sources() { find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort; }

bad=0
report() {  # the rule as $1, FILE:LINE:TEXT lines as $2
  [ -n "$2" ] || return 0
  while IFS= read -r hit; do printf '%s   <- %s\n' "$hit" "$1"; done <<<"$2"
  bad=1
}

present=()
for dir in "${system[@]}"; do [ -d "$dir" ] && present+=("$dir"); done
if [ ${#present[@]} -gt 0 ]; then
  mapfile -t files < <(sources "${present[@]}")
  if [ ${#files[@]} -gt 0 ]; then
    report "system code includes no POSIX, SQLite or terminal header: call platform/ or ui/" \
      "$(grep -nH -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "${files[@]}" |
           grep -v -E "<[A-Za-z0-9_]+>|<($iso_c|$libraries)\.h>")"
    report "system code reaches the terminal through ui/ only" \
      "$(grep -nH -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"ui/terminal/' "${files[@]}")"
  fi
fi

present=()
for dir in "${lower[@]}"; do [ -d "$dir" ] && present+=("$dir"); done
mapfile -t files < <(sources "${present[@]}")
if [ ${#files[@]} -gt 0 ]; then
  folders=$(IFS='|'; echo "${system[*]}|hosts|tools|include")
  report "platform/, ui/ and setupkit/ include nothing of the system's folders" \
    "$(grep -nH -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($folders)/" "${files[@]}" |
         grep -v -E "\"($neutral)\"")"
fi
mapfile -t files < <(sources include)
if [ ${#files[@]} -gt 0 ]; then
  report "include/ holds the shared records: it includes nothing of the other folders" \
    "$(grep -nH -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" | grep -v -E '"include/')"
fi
exit $bad
