#!/usr/bin/env bash
# End-to-end benchmark of the import: converts bench/large.mdb (300 books x
# 200 chapters) with generated GBK pages, once with --jobs 1 and once with the
# default (one job per core), and reports wall time, chapters per second, MB
# of pages per second and peak memory of each, beside a plain `cp -r` of the
# same page folders in the same run (the physical floor) and the ratio of
# each convert's wall time to the copy's. It checks that both converts wrote
# the same files (catalogs aside: their entries carry update times), and
# gives the peak memory of converting one book (--book B0001) beside that of
# converting the five-book sample library.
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
if [ ! -f "$src/.complete" ]; then
  echo "generating pages in $src ..." >&2
  rm -rf "$src"
  mkdir -p "$src/chm"
  cp bench/large.mdb "$src/pim.mdb"
  # The Chinese text, once in GBK; awk (in the C locale) copies its bytes.
  printf '%s\n' \
    '雾气从港口慢慢升起，灯塔的光在海面上划出一道又一道弧线，守灯人坐在窗前，把旧船票翻来覆去地看。' \
    '她沿着石阶往上走，风把衣角吹得猎猎作响，远处传来汽笛声，像是从很久以前的某个早晨飘过来的。' \
    '信纸已经发黄，字迹却依旧清楚，每一笔都写得很用力，仿佛写信的人知道这封信要等很多年才会被人读到。' \
    '夜里下起了雨，雨点打在铁皮屋顶上，噼啪作响，他点起一盏油灯，把那本账簿从抽屉里取了出来。' \
    > "$work/para.utf8"
  iconv -f UTF-8 -t GBK "$work/para.utf8" > "$work/para.gbk"
  LC_ALL=C awk -v chm="$src/chm" '
    NR == FNR { para[n++] = $0; next }
    END {
      for (b = 1; b <= 300; b++) {
        id = sprintf("B%04d", b)
        folder = chm "/" id
        system("mkdir -p \"" folder "\"")
        f = folder "/list.htm"
        printf "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><title>%s</title></head><body><table>\r\n<tr><td>%s</td></tr>\r\n<tr><td>\241\276\304\332\310\335\274\362\275\351\241\277<br>\r\n&nbsp;&nbsp;%s<br>\r\n&nbsp;&nbsp;%s</td>\r\n</tr>\r\n</table></body></html>\r\n", id, id, para[0], para[1] > f
        close(f)
        for (c = 1; c <= 200; c++) {
          f = folder "/" (b * 1000 + c) ".htm"
          printf "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\r\n<title>%s %d</title>\r\n<script type=\"text/javascript\">var bookid=\"%s\";var chapterid=%d;</script>\r\n<link rel=\"stylesheet\" href=\"../style.css\">\r\n</head>\r\n<body>\r\n<div class=\"nav\"><a href=\"list.htm\">list</a> | <a href=\"%d.htm\">prev</a> | <a href=\"%d.htm\">next</a></div>\r\n<h1>%s %d</h1>\r\n<!--BookContent Start-->\r\n", id, c, id, c, b * 1000 + c - 1, b * 1000 + c + 1, id, c > f
          for (p = 0; p < 72; p++) printf "<p>\241\241\241\241%s&nbsp;%d</p>\r\n", para[(p + c) % n], p > f
          if (c % 10 == 0) printf "<p><img src=\"pic%d.jpg\" border=\"0\"></p>\r\n", c > f
          printf "<script>document.write(\"<p>ad</p>\");</script><br><br>&#20320;\r\n<!--BookContent End-->\r\n<div class=\"nav\"><a href=\"list.htm\">list</a></div>\r\n<script src=\"../footer.js\"></script>\r\n</body>\r\n</html>\r\n" > f
          close(f)
        }
      }
    }' "$work/para.gbk" /dev/null
  touch "$src/.complete"
fi

chapters=60000
page_bytes=$(du -sb "$src/chm" | cut -f1)
page_mb=$(awk -v b="$page_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
pages=$(find "$src/chm" -name '*.htm' | wc -l)

measure() {  # label, then the command; prints wall seconds and peak KiB
  local label=$1; shift
  local log="$work/$label.time"
  /usr/bin/time -v -o "$log" "$@" >"$work/$label.out" 2>"$work/$label.err"
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
           n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
  echo "$wall $rss"
}

rm -rf "$work/target1" "$work/target" "$work/copy" "$work/one-book" "$work/sample"
read -r cp_wall cp_rss < <(measure copy cp -r "$src/chm" "$work/copy")
read -r one_wall one_rss < <(measure convert1 "$tool" convert "$src" "$work/target1" --jobs 1)
read -r conv_wall conv_rss < <(measure convert "$tool" convert "$src" "$work/target")
read -r _ book_rss < <(measure one-book "$tool" convert "$src" "$work/one-book" --book B0001)
read -r _ sample_rss < <(measure sample "$tool" convert "$root/examples/sample-library" "$work/sample")
converted1=$(grep -c '^转换成功：' "$work/convert1.out" || true)
converted=$(grep -c '^转换成功：' "$work/convert.out" || true)
texts=$(find "$work/target/book" -name '*.txt' | wc -l)
if diff -rq --exclude=book.json "$work/target1" "$work/target" >/dev/null &&
   cmp -s "$work/convert1.out" "$work/convert.out"; then
  same="same files and log"
else
  same="FILES OR LOG DIFFER"
fi
jobs=$(nproc)

echo "library: 300 books, $chapters chapter rows, $pages pages, $page_mb MB of GBK pages"
echo "orvell-convert: $(basename "$dir"), books converted $converted1/300 (--jobs 1), $converted/300 (default, $jobs cores), chapter files $texts; $same"
row() {  # label, wall, KiB, unit of the count
  awk -v l="$1" -v w="$2" -v r="$3" -v u="$4" -v c="$chapters" -v mb="$page_mb" -v cp="$cp_wall" 'BEGIN {
    printf "%-17s wall %7.2f s  %5.2f x cp   %8.0f %s/s   %6.1f MB pages/s   peak RSS %6.1f MB\n",
      l, w, w / cp, c / w, u, mb / w, r / 1024 }'
}
row "convert --jobs 1" "$one_wall" "$one_rss" chapters
row "convert (default)" "$conv_wall" "$conv_rss" chapters
row "cp -r" "$cp_wall" "$cp_rss" "pages   "
awk -v b="$book_rss" -v s="$sample_rss" 'BEGIN {
  printf "peak RSS: convert --book B0001 %.1f MB, sample library %.1f MB, ratio %.2f\n", b / 1024, s / 1024, b / s }'
