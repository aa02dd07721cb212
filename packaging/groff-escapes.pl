# Writes every character beyond ASCII of a manual page as a groff escape
# (\[uXXXX]), so the page needs no input encoding and reads the same under
# any locale.
#   perl -CSD -p groff-escapes.pl page.1 > ascii-page.1
s/([^\x00-\x7f])/sprintf('\\[u%04X]', ord $1)/ge;
