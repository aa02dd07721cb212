#!/usr/bin/env bash
# Checks the Debian package: lintian (no error, no warning), its contents and
# Depends line, the desktop entry and metainfo (desktop-file-validate,
# appstreamcli), the manual pages (both render at 80 columns without a troff
# warning and with no line wider than that; the English one keeps the Chinese
# log lines it quotes; both name every command and option of --help, every
# exit status and the catalog's working copy book.json.part-PID), and
# the program unpacked into a scratch folder (dpkg -x, never
# installed into this machine): --version, list and convert of the sample
# library, with no library path and no RPATH.
#   scripts/package-check.sh              builds the package first (scripts/package.sh)
#   scripts/package-check.sh FILE.deb     checks that package
# pass never fails, so "test && pass ... || fail ..." below is an if-then-else.
# shellcheck disable=SC2015
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ge 1 ]; then
  deb=$1
else
  # The build's lines are shown on standard error as they come (not through
  # /dev/stderr: reopening a log file that stderr points at would truncate it).
  deb=$(bash scripts/package.sh | tee >(cat >&2) | tail -n 1)
fi
[ -f "$deb" ] || {
  echo "package-check: no package $deb" >&2
  exit 1
}
echo "== package-check $deb"

# The English texts of the program, whatever this machine's locale.
unset LANGUAGE LANG LC_MESSAGES LC_CTYPE
export LC_ALL=C.UTF-8
id=io.github.orvell_convert.OrvellConvert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"
tool=$root/usr/bin/orvell-convert
sample=examples/sample-library

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# --- lintian -------------------------------------------------------------------
if lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 &&
  ! grep -Eq '^[EW]: ' "$work/lintian"; then
  pass "lintian: no error, no warning"
else
  fail "lintian:"
  cat "$work/lintian" >&2
fi

# --- The package's files and control fields ---------------------------------
expected=(
  ./usr/bin/orvell-convert
  "./usr/share/applications/$id.desktop"
  "./usr/share/icons/hicolor/scalable/apps/$id.svg"
  "./usr/share/icons/hicolor/256x256/apps/$id.png"
  "./usr/share/metainfo/$id.metainfo.xml"
  ./usr/share/man/man1/orvell-convert.1.gz
  ./usr/share/man/zh_CN/man1/orvell-convert.1.gz
  ./usr/share/locale/zh_CN/LC_MESSAGES/orvell-convert.mo
  ./usr/share/bash-completion/completions/orvell-convert
  ./usr/share/zsh/vendor-completions/_orvell-convert
  ./usr/share/fish/vendor_completions.d/orvell-convert.fish
  ./usr/share/doc/orvell-convert/README.md
  ./usr/share/doc/orvell-convert/LICENSE
  ./usr/share/doc/orvell-convert/copyright
  ./usr/share/doc/orvell-convert/changelog.gz
)
# Every file of the contents list, nothing but directories besides them (no
# test, benchmark or library).
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
if diff -u "$work/expected" "$work/files" >"$work/diff"; then
  pass "contents: the ${#expected[@]} files and nothing else"
else
  fail "contents differ from the expected list (- expected, + in the package):"
  sed -n '3,$p' "$work/diff" >&2
fi

name=$(basename "$deb")
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$name" = "orvell-convert_${version}_${arch}.deb" ] &&
  pass "file name $name" || fail "file name $name is not orvell-convert_${version}_${arch}.deb"

for field in Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] && pass "control field $field" ||
    fail "control field $field is missing"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "   Depends: $depends"
for library in 'libqt6core6' 'libqt6gui6' 'libqt6widgets6' 'libicu[0-9]+' 'libpcre2-16-0' \
  'libmdb[0-9]+' 'libssl[0-9]+'; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -Eq "^ *$library( |$)" &&
    pass "Depends names $library" || fail "Depends does not name $library"
done

png=$root/usr/share/icons/hicolor/256x256/apps/$id.png
file "$png" | grep -q 'PNG image data, 256 x 256' && pass "the icon PNG is 256 x 256" ||
  fail "the icon PNG is not 256 x 256: $(file -b "$png")"

# --- Desktop entry and metainfo ----------------------------------------------
desktop=$root/usr/share/applications/$id.desktop
if desktop-file-validate "$desktop" >"$work/dfv" 2>&1 && ! grep -q 'error:' "$work/dfv"; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate:"
  cat "$work/dfv" >&2
fi
grep -qx 'Exec=orvell-convert' "$desktop" && grep -qx "Icon=$id" "$desktop" &&
  grep -q '^Name\[zh_CN\]=' "$desktop" && pass "desktop entry: Exec, Icon, Chinese name" ||
  fail "desktop entry: Exec=orvell-convert, Icon=$id or Name[zh_CN] missing"

metainfo=$root/usr/share/metainfo/$id.metainfo.xml
for check in "validate --no-net $metainfo" "validate-tree --no-net $root"; do
  # shellcheck disable=SC2086 # the check's words are its arguments
  if appstreamcli $check >"$work/asv" 2>&1 && ! grep -Eq '^[EW]:' "$work/asv"; then
    pass "appstreamcli ${check%% *}"
  else
    fail "appstreamcli ${check%% *}:"
    cat "$work/asv" >&2
  fi
done
grep -q "<release version=\"$version\"" "$metainfo" && pass "metainfo release $version" ||
  fail "metainfo has no release $version"

# --- The manual page -----------------------------------------------------------
page=$root/usr/share/man/man1/orvell-convert.1.gz
zcat "$page" >"$work/page.1" 2>"$work/groff" || true
groff -man -Tutf8 -ww -z "$work/page.1" 2>>"$work/groff" || true
if [ ! -s "$work/page.1" ] || [ -s "$work/groff" ]; then
  fail "groff warns on the manual page:"
  cat "$work/groff" >&2
else
  pass "the manual page renders without a warning"
fi
MANWIDTH=80 timeout 60 man -l "$page" 2>/dev/null | col -bx >"$work/man.txt" || true
[ -s "$work/man.txt" ] && pass "man -l renders it" || fail "man -l renders nothing"
# The Chinese log lines it quotes are there, not question marks.
grep -q '导入已中止' "$work/man.txt" && ! grep -q '??' "$work/man.txt" &&
  pass "the page keeps the Chinese log lines" ||
  fail "the page lost the Chinese log lines: $(grep -m 3 '??' "$work/man.txt")"

# Every command and option that --help names is in the page, the main options
# under OPTIONS and each command's own under that command's sub-section; and
# so is every exit status.
# section <regex>: the rendered lines after the heading matching regex, up to
# the next heading or sub-heading.
section() {
  awk -v start="$1" 'found && (/^[A-Z]/ || /^   [^ ]/) { exit } found { print } $0 ~ start { found = 1 }' \
    "$work/man.txt"
}
# options_of <help text>: the long options it lists, less --help.
options_of() {
  grep -oE '^  (-[a-zA-Z],)?--[a-z][a-z0-9-]*' <<<"$1" | sed 's/.*--/--/' | grep -vx -- '--help' || true
}
help=$("$tool" --help)
mapfile -t commands < <(printf '%s\n' "$help" |
  sed -n '/^Subcommands:$/,/^$/ s/^  \([a-z][a-z0-9-]*\)  .*/\1/p')
[ ${#commands[@]} -gt 0 ] || fail "--help lists no commands"
section '^OPTIONS$' >"$work/part"
for option in $(options_of "$help"); do
  grep -qe "$option" "$work/part" && pass "OPTIONS documents $option" ||
    fail "OPTIONS does not document $option"
done
for command in "${commands[@]}"; do
  section "^   orvell-convert $command( |\$)" >"$work/part"
  [ -s "$work/part" ] && pass "the page documents the command $command" ||
    fail "the page has no section for the command $command"
  for option in $(options_of "$("$tool" "$command" --help)"); do
    grep -qe "$option" "$work/part" && pass "$command: the page documents $option" ||
      fail "$command: the page does not document $option"
  done
done
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/man.txt" >"$work/exit"
for status in 0 1 2 3 4 130 143; do
  grep -Eq "^ +$status( |$)" "$work/exit" && pass "the page documents exit status $status" ||
    fail "the page does not document exit status $status"
done

# The Chinese page: every option of every --help and every exit status.
page_zh=$root/usr/share/man/zh_CN/man1/orvell-convert.1.gz
MANWIDTH=80 timeout 60 man -l "$page_zh" 2>"$work/man_zh.err" | col -bx >"$work/man_zh.txt" || true
if [ -s "$work/man_zh.txt" ] && [ ! -s "$work/man_zh.err" ]; then
  pass "the zh_CN page renders without a warning"
else
  fail "the zh_CN page: $(head -n 5 "$work/man_zh.err")"
fi
# Both pages fit 80 columns (wc -L counts a Chinese character as two).
for text in man.txt man_zh.txt; do
  width=$(wc -L <"$work/$text")
  [ "$width" -le 80 ] && pass "$text: no line wider than 80 columns" ||
    fail "$text: lines up to $width columns wide"
  grep -q 'book\.json\.part-PID' "$work/$text" && pass "$text names book.json.part-PID" ||
    fail "$text does not name the working copy book.json.part-PID"
  ! grep -Eq 'book\.json\.part([^-]|$)' "$work/$text" && pass "$text: no bare book.json.part" ||
    fail "$text names book.json.part without its PID"
done
for option in $(options_of "$help") --help \
  $(for command in "${commands[@]}"; do options_of "$("$tool" "$command" --help)"; done); do
  grep -qe "$option" "$work/man_zh.txt" && pass "zh_CN page documents $option" ||
    fail "zh_CN page does not document $option"
done
for command in "${commands[@]}"; do
  grep -Eq "^ +$command " "$work/man_zh.txt" && pass "zh_CN page documents $command" ||
    fail "zh_CN page does not document the command $command"
done
sed -n '/^退出状态/,/^[^ ]/p' "$work/man_zh.txt" >"$work/exit_zh"
for status in 0 1 2 3 4 130 143; do
  grep -Eq "^ +$status( |$)" "$work/exit_zh" && pass "zh_CN page documents exit status $status" ||
    fail "zh_CN page does not document exit status $status"
done
grep -q '^FILES' "$work/man.txt" && grep -q '^EXAMPLES' "$work/man.txt" &&
  pass "the page has FILES and EXAMPLES" || fail "the page lacks FILES or EXAMPLES"

# --- The unpacked program --------------------------------------------------------
# It must run from the scratch folder on system libraries alone.
if readelf -d "$tool" | grep -Eq '\((RPATH|RUNPATH)\)'; then
  fail "the program carries an RPATH: $(readelf -d "$tool" | grep -E 'RPATH|RUNPATH')"
else
  pass "no RPATH"
fi
if env -u LD_LIBRARY_PATH ldd "$tool" | grep -q 'not found'; then
  fail "libraries not found: $(env -u LD_LIBRARY_PATH ldd "$tool" | grep 'not found')"
else
  pass "every library is found on the system"
fi
run() { env -u LD_LIBRARY_PATH -u QT_PLUGIN_PATH "$tool" "$@"; }

[ "$(run --version)" = "orvell-convert $version" ] && pass "--version says $version" ||
  fail "--version says '$(run --version)', the package is $version"

# list: one line NovelName||NovelID per book, each ID a page folder of the sample.
status=0
run list "$sample" >"$work/list" 2>&1 || status=$?
books=$(find "$sample/chm" -mindepth 1 -maxdepth 1 -type d | wc -l)
if [ "$status" -eq 0 ] && [ "$(wc -l <"$work/list")" -eq "$books" ] &&
  sed 's/.*||//' "$work/list" | while read -r book; do [ -d "$sample/chm/$book" ] || exit 1; done; then
  pass "list: $books books"
else
  fail "list (status $status):"
  cat "$work/list" >&2
fi

# A dry run writes nothing and gives the import's status.
status=0
run convert "$sample" "$work/planned" --dry-run >"$work/plan" 2>&1 || status=$?
[ "$status" -eq 3 ] && [ ! -e "$work/planned" ] && [ "$(grep -c ' book/' "$work/plan")" -eq "$books" ] &&
  pass "convert --dry-run: a line per book, nothing written" ||
  fail "convert --dry-run (status $status): $(cat "$work/plan")"

# convert: status 3 (the sample lacks one page on purpose, so one book is
# incomplete), a log line per book and a final one, a readable catalog in
# every book folder, and chapter texts (one sample book has no chapter yet).
status=0
run convert "$sample" "$work/target" >"$work/log" 2>"$work/convert.err" || status=$?
folders=$(find "$work/target/book" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l)
# A result line per book (lines that name missing pages come before some).
if [ "$status" -eq 3 ] && [ "$(grep -c '^转换成功：' "$work/log")" -eq "$books" ] &&
  [ "$folders" -eq "$books" ]; then
  pass "convert: $books books"
else
  fail "convert (status $status, $folders book folders):"
  cat "$work/log" "$work/convert.err" >&2
fi
grep -q "^成功 $((books - 1)) 本，不完整 1 本，未找到 0 本，失败 0 本" "$work/convert.err" &&
  pass "convert: summary line on standard error" ||
  fail "convert: no summary line: $(cat "$work/convert.err")"
for folder in "$work"/target/book/*/; do
  [ -d "$folder" ] || continue
  run inspect --info "$folder/book.json" >/dev/null 2>&1 &&
    pass "book $(basename "$folder"): inspect reads its catalog" ||
    fail "book $(basename "$folder"): inspect cannot read its catalog"
done
texts=$(find "$work/target/book" -name '*.txt' 2>/dev/null | wc -l)
[ "$texts" -gt 0 ] && pass "convert: $texts chapter texts" || fail "convert wrote no chapter text"

# The translations beside the program: a usage error in Chinese under zh_CN.
status=0
env -u LD_LIBRARY_PATH LC_ALL=zh_CN.UTF-8 "$tool" conver >/dev/null 2>"$work/zh" || status=$?
[ "$status" -eq 2 ] && grep -q '未知命令“conver”；您是指“convert”吗？' "$work/zh" &&
  pass "zh_CN: usage errors in Chinese" || fail "zh_CN: status $status, said: $(cat "$work/zh")"

# Without a display, or with one that cannot be reached (a stale SSH
# session), the window says so and points at --help.
for display in "" "127.0.0.1:5999"; do
  status=0
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH DISPLAY="$display" "$tool" \
    >/dev/null 2>"$work/nodisplay" || status=$?
  [ "$status" -eq 2 ] && grep -q -- '--help' "$work/nodisplay" &&
    pass "display '$display': status 2 and a pointer to --help" ||
    fail "display '$display': status $status, said: $(cat "$work/nodisplay")"
done

if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures checks failed" >&2
  exit 1
fi
echo "package-check: every check passed"
