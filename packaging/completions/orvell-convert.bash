# bash completion for orvell-convert: the commands, their options and
# folders (SOURCE, TARGET) or files (inspect's CATALOG).
_orvell_convert() {
  local cur prev words cword
  _init_completion || return

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --codepage) ((i++)) ;;
      list | convert | inspect | help)
        command=${words[i]}
        break
        ;;
    esac
  done

  case $prev in
    --codepage)
      COMPREPLY=($(compgen -W '936 950' -- "$cur"))
      return
      ;;
    --jobs | -j)
      COMPREPLY=($(compgen -W "1 2 4 $(nproc 2>/dev/null)" -- "$cur"))
      return
      ;;
    --book)
      return
      ;;
    --books-from | --report)
      _filedir
      return
      ;;
  esac

  case $command in
    "")
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --codepage' -- "$cur"))
      else
        COMPREPLY=($(compgen -W 'list convert inspect help' -- "$cur"))
      fi
      ;;
    list)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --codepage' -- "$cur"))
      else
        _filedir -d
      fi
      ;;
    convert)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --book --books-from --jobs --dry-run --report
          --quiet --verbose --codepage' -- "$cur"))
      else
        _filedir -d
      fi
      ;;
    inspect)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --info --codepage' -- "$cur"))
      else
        _filedir json
      fi
      ;;
    help)
      COMPREPLY=($(compgen -W 'list convert inspect' -- "$cur"))
      ;;
  esac
} && complete -F _orvell_convert orvell-convert
