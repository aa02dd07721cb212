# Lets troff break a line of the Chinese manual page between two Chinese
# characters: groff 1.22 breaks lines at spaces only, and a Chinese sentence
# has none. "\:" is a break point that prints nothing; it goes after a Han
# character or a closing mark when a Han character or an opening mark
# follows, so a line never starts with a closing mark (，。）) nor ends with
# an opening one (（“). Comment lines stay as they are.
#   perl -CSD -p cjk-breaks.pl page.1 > page-with-breaks.1
next if /^\.\\"/;
s/([\p{Han}，。；：、！？）》」』”’])(?=[\p{Han}（《「『“‘])/$1\\:/g;
