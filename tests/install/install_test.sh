#!/usr/bin/env bash
# `cmake --install` of a built tree into a temporary prefix lays out what a
# Linux user expects, and nothing else: the programs in bin/, a manual page
# per program in share/man/man1 that man renders without a warning and that
# says what the program's --help says, and USAGE.txt and the README in
# share/doc/textkit.
#   install_test.sh <cmake> <build folder> <source folder> <program>...
set -euo pipefail
cmake=$1 build=$2 source=$3
shift 3
programs=("$@")

if ! command -v man >/dev/null; then
  echo "FAILED: no man command (Debian package man-db)"
  exit 1
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() { echo "FAILED: $*"; status=1; }

expected=(share/doc/textkit/README.md share/doc/textkit/USAGE.txt)
for p in "${programs[@]}"; do expected+=("bin/$p" "share/man/man1/$p.1"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f -printf '%P\n' | sort) ||
  fail "the installed files differ from the expected ones (< expected, > installed)"
cmp -s "$source/docs/USAGE.txt" "$prefix/share/doc/textkit/USAGE.txt" || fail "USAGE.txt is not docs/USAGE.txt"
cmp -s "$source/README.md" "$prefix/share/doc/textkit/README.md" || fail "README.md is not the source's"

for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || { fail "bin/$p is not a program"; continue; }
  page=$prefix/share/man/man1/$p.1
  [ -f "$page" ] || continue
  # Rendered as a user sees it, with every warning groff has.
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" >"$prefix/page.txt" 2>"$prefix/warnings.txt" ||
    fail "man -l $p.1 failed"
  [ -s "$prefix/warnings.txt" ] && fail "man -l $p.1 warns: $(cat "$prefix/warnings.txt")"
  lexgrog "$page" >/dev/null || fail "$p.1 has no NAME line that whatis can read"
  # Every word of --help but "Usage:", in its order, among the words of the
  # page: the page says all the help says, as it says it.
  "$prefix/bin/$p" --help | tail -c +8 >"$prefix/help.txt"
  if ! awk 'BEGIN { n = 0; k = 0 }
            NR == FNR { for (i = 1; i <= NF; i++) want[n++] = $i; next }
            { for (i = 1; i <= NF && k < n; i++) if ($i == want[k]) k++ }
            END { if (k < n) { print "from \"" want[k] "\" (word " k + 1 " of " n ")"; exit 1 } }' \
       "$prefix/help.txt" "$prefix/page.txt" >"$prefix/missing.txt"; then
    fail "$p.1 lacks its --help text $(cat "$prefix/missing.txt")"
  fi
done
exit $status
