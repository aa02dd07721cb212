#!/usr/bin/env bash
# End-to-end benchmark of the import: converts bench/large.mdb (300 books x
# 200 chapters) with generated GBK pages (bench/generate_library.sh), with
# --jobs 1 and with the default (one job per core), beside a plain `cp -r` of
# the same page folders followed by `sync` (the physical floor). Each is run
# ORVELL_BENCH_RUNS times (default 3) into a fresh folder; the best wall time
# and the least CPU (user + system) are reported, with the CPU per chapter,
# the ratio of each convert's wall time to the copy's and the peak memory.
# It checks that both converts wrote the same files (catalogs aside: their
# entries carry update times), compares the chapter files with the digest in
# bench/chapter_files.sha256, and gives the peak memory of converting one
# book (--book B0001) beside that of converting the five-book sample library.
# Then the re-runs, at the default jobs, each followed by `sync` as the fresh
# import it is held against: the same library again into the target the
# fresh import made (nothing changed), and once 10 % of the books' pages have
# changed (30 books, in a copy of the library whose other pages are hard
# links); each as a ratio of the fresh import's wall time, best of the runs.
#
#   bench/import_bench.sh                      tool from build/
#   ORVELL_BUILD_DIR=build-x bench/import_bench.sh
#   ORVELL_BENCH_WORK=/some/dir (default /tmp/orvell-import-bench) holds the
#   generated library; it is made once and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${ORVELL_BUILD_DIR:-build}
work=${ORVELL_BENCH_WORK:-/tmp/orvell-import-bench}
tool="$root/$dir/app/orvell-convert"
if [ ! -x "$tool" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$dir" -j 2 --target orvell-convert
fi
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 2; }

src="$work/source"
bench/generate_library.sh "$src"

chapters=60000
page_bytes=$(du -sb "$src/chm" | cut -f1)
page_mb=$(awk -v b="$page_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
pages=$(find "$src/chm" -name '*.htm' | wc -l)

runs=${ORVELL_BENCH_RUNS:-3}

measure() {  # label, then the command; prints wall s, user+sys CPU s, peak KiB
  local label=$1; shift
  local log="$work/$label.time"
  # A convert that ends incomplete (exit 3, the sample library) is measured too.
  /usr/bin/time -v -o "$log" "$@" >"$work/$label.out" 2>"$work/$label.err" || true
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + t[i] }
    /User time \(seconds\)/ { u = $2 }
    /System time \(seconds\)/ { y = $2 }
    /Maximum resident set size/ { r = $2 }
    END { print w, u + y, u, y, r }' "$log"
}

# best label runs command...: the run of least CPU (and, separately, least
# wall) out of $runs, each into a fresh target; prints wall cpu user sys rss
# of the best runs (rss the largest seen).
best() {
  local label=$1; shift
  local bw="" bc="" bu="" bs="" br=0 w c u y r
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/$label-target"
    sync
    read -r w c u y r < <(measure "$label" "$@")
    if [ -z "$bw" ] || awk -v a="$w" -v b="$bw" 'BEGIN { exit !(a < b) }'; then bw=$w; fi
    if [ -z "$bc" ] || awk -v a="$c" -v b="$bc" 'BEGIN { exit !(a < b) }'; then bc=$c; bu=$u; bs=$y; fi
    [ "$r" -gt "$br" ] && br=$r
  done
  echo "$bw $bc $bu $bs $br"
}

rm -rf "$work/target1" "$work/target" "$work/copy" "$work/one-book" "$work/sample" \
  "$work"/*-target
read -r cp_wall cp_cpu _ _ cp_rss < <(best copy sh -c "cp -r '$src/chm' '$work/copy-target' && sync")
read -r one_wall one_cpu one_user one_sys one_rss < <(best convert1 "$tool" convert "$src" "$work/convert1-target" --jobs 1)
read -r conv_wall conv_cpu _ _ conv_rss < <(best convert "$tool" convert "$src" "$work/convert-target")
read -r _ _ _ _ book_rss < <(measure one-book "$tool" convert "$src" "$work/one-book" --book B0001)
read -r _ _ _ _ sample_rss < <(measure sample "$tool" convert "$root/examples/sample-library" "$work/sample")
converted1=$(grep -c '^转换成功：' "$work/convert1.out" || true)
converted=$(grep -c '^转换成功：' "$work/convert.out" || true)
texts=$(find "$work/convert-target/book" -name '*.txt' | wc -l)
if diff -rq --exclude=book.json "$work/convert1-target" "$work/convert-target" >/dev/null &&
   cmp -s "$work/convert1.out" "$work/convert.out"; then
  same="same files and log"
else
  same="FILES OR LOG DIFFER"
fi
# Every chapter file against the digest of those the import wrote before its
# text path was made faster (bench/chapter_files.sha256).
digest=$(cd "$work/convert-target" && find book -name '*.txt' -print0 | LC_ALL=C sort -z |
         xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
if [ "$digest" = "$(cut -d' ' -f1 bench/chapter_files.sha256 2>/dev/null)" ]; then
  golden="chapter files as in bench/chapter_files.sha256"
else
  golden="CHAPTER FILES DIFFER from bench/chapter_files.sha256 (now $digest)"
fi
jobs=$(nproc)

echo "library: 300 books, $chapters chapter rows, $pages pages, $page_mb MB of GBK pages; best of $runs runs"
echo "orvell-convert: $(basename "$dir"), books converted $converted1/300 (--jobs 1), $converted/300 (default, $jobs cores), chapter files $texts; $same; $golden"
row() {  # label, wall, cpu, KiB
  awk -v l="$1" -v w="$2" -v cpu="$3" -v r="$4" -v c="$chapters" -v mb="$page_mb" -v cp="$cp_wall" 'BEGIN {
    printf "%-17s wall %7.2f s  %5.2f x (cp -r + sync)   CPU %6.2f s = %5.1f us/chapter   %6.1f MB pages/s   peak RSS %6.1f MB\n",
      l, w, w / cp, cpu, cpu / c * 1e6, mb / w, r / 1024 }'
}
row "convert --jobs 1" "$one_wall" "$one_cpu" "$one_rss"
row "convert (default)" "$conv_wall" "$conv_cpu" "$conv_rss"
row "cp -r + sync" "$cp_wall" "$cp_cpu" "$cp_rss"
awk -v u="$one_user" -v y="$one_sys" -v c="$chapters" 'BEGIN {
  printf "CPU per chapter, --jobs 1: %.1f us (user %.1f, system %.1f)\n", (u + y) / c * 1e6, u / c * 1e6, y / c * 1e6 }'
awk -v b="$book_rss" -v s="$sample_rss" 'BEGIN {
  printf "peak RSS: convert --book B0001 %.1f MB, sample library %.1f MB, ratio %.2f\n", b / 1024, s / 1024, b / s }'

# The re-runs. The changed library: 30 books whose every chapter page holds
# one word more (written anew, so the hard links to the generated pages break).
changed="$work/source-10pc"
if [ ! -f "$changed/.complete" ]; then
  rm -rf "$changed"
  cp -al "$src" "$changed"
  for ((b = 1; b <= 300; b += 10)); do
    for page in "$changed/chm/$(printf 'B%04d' "$b")"/[0-9]*.htm; do
      sed 's/<!--BookContent Start-->/<!--BookContent Start-->changed/' "$page" >"$page.new"
      mv "$page.new" "$page"
    done
  done
  touch "$changed/.complete"
fi
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
fresh_best="" again_best="" changed_best=""
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/rerun-target"
  sync
  read -r w _ < <(measure fresh sh -c "'$tool' convert '$src' '$work/rerun-target'; sync")
  read -r a _ < <(measure again sh -c "'$tool' convert '$src' '$work/rerun-target'; sync")
  read -r c _ < <(measure changed sh -c "'$tool' convert '$changed' '$work/rerun-target'; sync")
  fresh_best=$(least "$w" "$fresh_best")
  again_best=$(least "$a" "$again_best")
  changed_best=$(least "$c" "$changed_best")
done
awk -v f="$fresh_best" -v a="$again_best" -v c="$changed_best" 'BEGIN {
  printf "re-run (default jobs, + sync): fresh %.2f s; again unchanged %.2f s = %.2f x fresh; 10 %% of the books changed %.2f s = %.2f x fresh\n",
    f, a, a / f, c, c / f }'
