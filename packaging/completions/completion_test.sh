#!/usr/bin/env bash
# The bash completion of orvell-convert, driven as bash drives it: each case
# is a command line being typed and the words the completion offers.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck source=orvell-convert.bash
source "$here/orvell-convert.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/library/chm" "$work/lib-two"
touch "$work/library/pim.mdb" "$work/book.json" "$work/notes.txt"

# offered WORD... : the words offered for the line, sorted, one per line.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _orvell_convert orvell-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

failures=0
expect() {
  local want=$1
  shift
  local got
  got=$(offered "$@" | paste -sd ' ')
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$*' offered '$got', expected '$want'" >&2
    failures=$((failures + 1))
  fi
}

cd "$work" || exit 1
expect "convert" orvell-convert con
expect "convert help inspect list" orvell-convert ""
expect "--codepage --help --version" orvell-convert --
expect "936 950" orvell-convert --codepage 9
expect "list" orvell-convert --codepage 950 li
expect "--jobs" orvell-convert convert library out --j
expect "--book --books-from --codepage --dry-run --help --jobs --quiet --report --verbose" \
  orvell-convert convert --
expect "convert" orvell-convert help co
expect "--codepage --help --info" orvell-convert inspect --
expect "lib-two library" orvell-convert list li
expect "lib-two library" orvell-convert convert library li
expect "book.json" orvell-convert inspect b
[ "$failures" -eq 0 ] && echo "completion: every case passed"
exit "$failures"
