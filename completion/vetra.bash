# bash completion for vetra                                -*- shell-script -*-
#
# Installed as share/bash-completion/completions/vetra, where bash-completion
# loads it the first time vetra is completed; or source it from ~/.bashrc.
# It needs nothing of bash-completion itself.

# The options of vetra --help, in its order.
_vetra_options="-C --directory -y --yes -q --quiet --strict --csv --html --units --warmup --period --missing --hyq --resin --observed --simulated --long --long-columns --netcdf --obs-var --sim-var --station-var --stations --reservoirs --interval --skip --points --start --uncertainty --seed --block --by --objective --objective-file --summary --periods-csv -h --help --version"

# What follows an option: "directory", "file", "number" (nothing to offer),
# a list of the words it takes, or nothing for an option without a value. A new option is one line here
# and its name in _vetra_options.
_vetra_value() {
  case $1 in
    -C | --directory) echo directory ;;
    --csv | --html | --hyq | --resin | --observed | --simulated | --long | --netcdf | --periods-csv | --objective-file | --summary) echo file ;;
    --objective) echo "nse kge r2 rmse bias mae kge2012 log_nse" ;;
    --interval) echo "daily hourly" ;;
    --points) echo "all" ;;
    --block) echo "water-year year" ;;
    --missing) echo "legacy nan" ;;
    --by) echo "year water-year month season" ;;
    --stations | --reservoirs | --skip | --seed | --start | --warmup | --period | --long-columns | --obs-var | --sim-var | --station-var) echo number ;;
  esac
}

# Sets COMPREPLY to the values of an option of kind $1 that start with $2,
# each with the prefix $3 (the "--csv=" of a word bash did not split at '=').
_vetra_complete_value() {
  local kind=$1 cur=$2 prefix=$3 IFS=$'\n'
  case $kind in
    directory) COMPREPLY=($(compgen -d -- "$cur")) ;;
    file) COMPREPLY=($(compgen -f -- "$cur")) ;;
    number) COMPREPLY=() ;;
    *)
      IFS=$' \t\n'
      COMPREPLY=($(compgen -W "$kind" -- "$cur"))
      ;;
  esac
  case $kind in
    directory | file) compopt -o filenames 2>/dev/null ;;
  esac
  if [[ -n $prefix ]]; then
    local i
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$prefix${COMPREPLY[i]}; done
  fi
}

_vetra() {
  COMPREPLY=()
  local cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]} prev=${COMP_WORDS[cword - 1]:-} kind i

  # vetra takes no arguments after --.
  for ((i = 1; i < cword; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && return 0
  done

  # --csv=FILE: bash splits the word at '=' into "--csv" "=" "FILE"...
  if [[ $prev == = && $cword -ge 2 ]]; then
    kind=$(_vetra_value "${COMP_WORDS[cword - 2]}")
    [[ -n $kind ]] && _vetra_complete_value "$kind" "$cur" ""
    return 0
  fi
  if [[ $cur == = ]]; then
    kind=$(_vetra_value "$prev")
    [[ -n $kind ]] && _vetra_complete_value "$kind" "" ""
    return 0
  fi
  # ...unless '=' is not among its COMP_WORDBREAKS.
  if [[ $cur == --*=* ]]; then
    kind=$(_vetra_value "${cur%%=*}")
    [[ -n $kind ]] && _vetra_complete_value "$kind" "${cur#*=}" "${cur%%=*}="
    return 0
  fi

  # The value of the option before: "--csv FILE", "-C DIR", "-yC DIR" (not
  # "-CDIR", which holds its value).
  if [[ $prev == -[!-]* ]]; then
    for ((i = 1; i < ${#prev}; i++)); do
      kind=$(_vetra_value "-${prev:i:1}")
      if [[ -n $kind ]]; then
        ((i == ${#prev} - 1)) || kind=
        break
      fi
    done
  else
    kind=$(_vetra_value "$prev")
  fi
  if [[ -n $kind ]]; then
    _vetra_complete_value "$kind" "$cur" ""
    return 0
  fi

  # Otherwise an option: vetra takes no other arguments.
  COMPREPLY=($(compgen -W "$_vetra_options" -- "$cur"))
  return 0
}

complete -F _vetra vetra
