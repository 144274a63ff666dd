#!/usr/bin/env bash
# Every string marked for translation in the sources has a finished
# translation in each catalogue of po/LINGUAS: check_catalogue.sh <source-dir> <domain>
set -euo pipefail
src=${1:?source dir}
domain=${2:?text domain}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bash "$src/po/extract.sh" "$src" "$domain" "$scratch/$domain.pot"
status=0
for lang in $(grep -v '^#' "$src/po/LINGUAS"); do
  po="$src/po/$lang.po"
  [[ -f $po ]] || { echo "FAIL: $lang is in LINGUAS but po/$lang.po is missing"; status=1; continue; }
  # msgcmp names each msgid of the sources the catalogue lacks or leaves
  # untranslated or fuzzy.
  if ! msgcmp "$po" "$scratch/$domain.pot"; then
    echo "FAIL: po/$lang.po lacks translations (run the update-po target, then translate)"
    status=1
  fi
  stats=$(LC_ALL=C msgfmt --check --statistics --output-file=/dev/null "$po" 2>&1) || {
    echo "$stats"; echo "FAIL: msgfmt rejects po/$lang.po"; status=1; continue; }
  echo "$lang: $stats"
  if grep -Eq 'fuzzy|untranslated' <<<"$stats"; then
    echo "FAIL: po/$lang.po holds fuzzy or untranslated entries"
    status=1
  fi
done
exit $status
