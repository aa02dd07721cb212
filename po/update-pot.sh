#!/usr/bin/env bash
# Extracts the command line's texts into po/orvell-convert.pot and merges them
# into every po/<lang>.po. Run after changing a text in the files of
# po/POTFILES; then translate the entries msgmerge marks fuzzy or adds empty.
#   po/update-pot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# The version stands in project() of CMakeLists.txt only.
version=$(sed -n 's/^project(orvell-convert VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
# Tr(...) marks a text; the help texts are the description arguments of
# CLI11's add_subcommand, add_option and add_flag, and the argument of footer.
xgettext --from-code=UTF-8 --language=C++ --keyword=Tr \
  --keyword=add_subcommand:2 --keyword=add_option:3 --keyword=add_flag:3 --keyword=footer \
  --package-name=orvell-convert --package-version="$version" \
  --msgid-bugs-address=orvell-convert@users.noreply.github.com \
  --copyright-holder="the orvell-convert developers" --add-comments=TRANSLATORS: \
  --sort-by-file --omit-header --files-from=po/POTFILES -o po/orvell-convert.pot
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-fuzzy-matching "$po" po/orvell-convert.pot
done
