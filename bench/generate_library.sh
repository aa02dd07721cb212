#!/usr/bin/env bash
# Writes the benchmark's source library: bench/large.mdb (300 books x 200
# chapters) as pim.mdb and, under chm/, one GBK list page and 200 GBK chapter
# pages per book, the same bytes on every run. The folder is made once: a
# folder holding .complete is left as it is.
#
#   bench/generate_library.sh FOLDER
#
# Used by bench/import_bench.sh and by the text path's differential test.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
cd "$(dirname "$0")/.."
src=$1
[ -f "$src/.complete" ] && exit 0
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
  > "$src/para.utf8"
iconv -f UTF-8 -t GBK "$src/para.utf8" > "$src/para.gbk"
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
  }' "$src/para.gbk" /dev/null
rm -f "$src/para.utf8" "$src/para.gbk"
touch "$src/.complete"
