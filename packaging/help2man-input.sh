#!/usr/bin/env bash
# What help2man reads to write the manual page: the program's own --help and
# --version texts, arranged for help2man's parser. The main --help comes first,
# with every subcommand's usage line added to the synopsis; then a section
# "COMMANDS" with one sub-section per subcommand, made of that subcommand's
# --help. Nothing is written by hand here, so the page follows the program.
#   ORVELL_CONVERT=path/to/orvell-convert help2man-input.sh --help | --version
set -euo pipefail
tool=${ORVELL_CONVERT:?ORVELL_CONVERT names the program}

case ${1:-} in
  --version) exec "$tool" --version ;;
  --help) ;;
  *)
    echo "usage: ORVELL_CONVERT=PROGRAM $0 --help | --version" >&2
    exit 2
    ;;
esac

main=$("$tool" --help)
# The subcommands: the names listed under "Subcommands:" in the main help.
mapfile -t subcommands < <(printf '%s\n' "$main" |
  sed -n '/^Subcommands:$/,/^$/ s/^  \([a-z][a-z0-9-]*\)  .*/\1/p')

# usage <subcommand>: its usage line without "Usage: ".
usage() { "$tool" "$1" --help | sed -n 's/^Usage: //p'; }

# joined: the help text with each description the help wrapped on one line.
joined() { awk '/^      +[^ ]/ && held != "" { sub(/^ +/, ""); held = held " " $0; next }
  { if (NR > 1) print held; held = $0 } END { if (NR > 0) print held }'; }

# The main help without its list of subcommands (the section below replaces
# it) and without its footer (the exit statuses have a section of their own);
# help2man reads "   or: ..." lines after the usage line as further synopsis
# lines.
printf '%s\n' "$main" | sed -e '/^Subcommands:$/,/^$/d' -e "/^Run 'orvell-convert COMMAND/,\$d" |
  while IFS= read -r line; do
  printf '%s\n' "$line"
  if [[ $line == Usage:* ]]; then
    for sub in "${subcommands[@]}"; do
      printf '   or: %s\n' "$(usage "$sub")"
    done
  fi
done

echo
echo "*Commands*"
for sub in "${subcommands[@]}"; do
  # "orvell-convert list [OPTIONS] SOURCE:" heads a sub-section; the
  # description, the arguments and the options (less --help) follow, indented,
  # each a paragraph of its own. An argument's "TEXT REQUIRED" is left out:
  # the synopsis shows which are required.
  echo
  printf '%s:\n' "$(usage "$sub")"
  "$tool" "$sub" --help | joined | sed -n \
    -e '1 {s/^/  /p; s/.*//p; d}' \
    -e '/^  -h,--help /d' \
    -e 's/^\(  [A-Z][A-Z0-9_]*\) TEXT REQUIRED /\1               /' \
    -e '/^  [^ ]/ {p; s/.*//p}'
done
