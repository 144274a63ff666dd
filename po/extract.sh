#!/usr/bin/env bash
# Writes the template of the program's translatable strings (a .pot file) from
# every C++ source under src/: extract.sh <source-dir> <domain> <out.pot> [bugs-address]
set -euo pipefail
src=${1:?source dir}
domain=${2:?text domain}
out=${3:?output .pot}
bugs=${4:-translations}
mapfile -t files < <(cd "$src" && find src -name '*.cpp' -o -name '*.hpp' | LC_ALL=C sort)
cd "$src"
xgettext --language=C++ --from-code=UTF-8 --add-comments=Translators: \
  --keyword=_ --keyword=N_ --keyword=C_:1c,2 \
  --add-location=file --package-name="$domain" --msgid-bugs-address="$bugs" --sort-by-file \
  --output="$out" "${files[@]}"
# xgettext writes nothing when there is nothing to translate; an empty
# template still lets the catalogues be checked.
if [[ ! -f $out ]]; then
  printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n' >"$out"
fi
