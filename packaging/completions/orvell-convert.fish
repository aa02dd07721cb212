# fish completion for orvell-convert: the commands, their options and folders
# (SOURCE, TARGET) or files (inspect's CATALOG).
set -l commands list convert inspect
complete -c orvell-convert -f
complete -c orvell-convert -s h -l help -d 'Print the help and exit'
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version and exit'
complete -c orvell-convert -l codepage -x -a '936 950' -d 'ANSI code page of the pages'
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -a list -d 'Print every book of SOURCE'
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Convert the books of SOURCE into TARGET'
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -a inspect -d 'Print every entry of a book.json'
complete -c orvell-convert -n "__fish_seen_subcommand_from list convert" -a '(__fish_complete_directories)'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -l book -x -d 'Convert only this NovelID'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -s j -l jobs -x -d 'Convert N books at once'
complete -c orvell-convert -n "__fish_seen_subcommand_from inspect" -l info -d 'Print the book record as key=value lines'
complete -c orvell-convert -n "__fish_seen_subcommand_from inspect" -F
