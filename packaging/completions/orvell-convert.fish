# fish completion for orvell-convert: the commands, their options and folders
# (SOURCE, TARGET) or files (inspect's CATALOG).
set -l commands list convert inspect help
complete -c orvell-convert -f
complete -c orvell-convert -s h -l help -d 'Print the help and exit'
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version and exit'
complete -c orvell-convert -l codepage -x -a '936 950' -d 'ANSI code page of the pages'
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -a list -d 'Print every book of SOURCE'
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Convert the books of SOURCE into TARGET'
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -a inspect -d 'Print every entry of a book.json'
complete -c orvell-convert -n "__fish_seen_subcommand_from list convert" -a '(__fish_complete_directories)'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -l book -x -d 'Convert only this NovelID'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -l books-from -r -F -d 'Convert only the NovelIDs of FILE'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -s j -l jobs -x -d 'Convert N books at once'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -l dry-run -d 'Print what each book would become, write nothing'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -l report -r -F -d 'Write the run and every book as JSON'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -s q -l quiet -d 'Print only the problems'
complete -c orvell-convert -n "__fish_seen_subcommand_from convert" -s v -l verbose -d "Also print each book's folder and code page"
complete -c orvell-convert -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the help of a command'
complete -c orvell-convert -n "__fish_seen_subcommand_from help" -a 'list convert inspect'
complete -c orvell-convert -n "__fish_seen_subcommand_from inspect" -l info -d 'Print the book record as key=value lines'
complete -c orvell-convert -n "__fish_seen_subcommand_from inspect" -F
