#!/usr/bin/env bash
# The recipes are tested from doc/recipes/ (the sh ones in the end-to-end
# suite, the cmd one under Wine; PowerShell does not run here) and the man
# page is made from them: the README must show each as it stands there.
#   readme-recipes.sh README RECIPE...
set -euo pipefail
readme=$(<"$1")
shift
status=0
for recipe in "$@"; do
  text=$(<"$recipe")
  if [[ $readme != *$'```'*$'\n'"$text"$'\n```'* ]]; then
    echo "FAIL: the README does not show $recipe as it stands:"
    echo "$text"
    status=1
  fi
done
[ $status -ne 0 ] || echo "README shows all $# recipes as tested"
exit $status
