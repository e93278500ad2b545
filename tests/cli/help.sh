#!/usr/bin/env bash
# The verbs and options of tarnel-cli as its help shows them: each option is taken by its verb, an
# option the help does not show is refused, and the README's command-line block names the same
# verbs with the same options.
set -u
cli=$1
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

work=$(mktemp -d)
export TARNEL_HOME=$work/home
trap 'rm -rf "$work"' EXIT
readme="$(dirname "$0")/../../README.md"

help=$("$cli" --help); rc=$?
check "help exits 0" test $rc -eq 0

# "VERB OPTION" lines (and "VERB" alone) from the help: a verb's lines start with two blanks and
# its name; deeper lines go on with the verb above.
awk '
  /^verbs:/ { on = 1; next }
  /^exit status:/ { on = 0 }
  !on { next }
  /^  [a-z]/ { verb = $1; print verb }
  { line = $0; while (match(line, /--[a-z][a-z0-9-]*/)) { print verb, substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH) } }
' <<<"$help" | sort -u >"$work/help"

# The same from the README's block: each "tarnel-cli VERB" starts a command (VERB may be
# "mark|unmark"; " | other" names a further verb); lines without one go on with the command above.
awk '
  /^## Command line/ { on = 1; next }
  /^## / { on = 0 }
  !on || !/^    / { next }
  {
    n = split($0, parts, /tarnel-cli /)
    for (i = 1; i <= n; i++) {
      text = parts[i]
      if (i > 1) {
        split(text, words, " ")
        if (words[1] ~ /^-/ || words[1] == "DEBUG") { verbs = ""; continue }
        verbs = words[1]
        gsub(/\|/, " ", verbs)
      }
      # " | VERB ..." names another verb of the same line, unless it is one already named.
      while (match(text, / \| [a-z]+/)) {
        w = substr(text, RSTART + 3, RLENGTH - 3)
        if ((" " verbs " ") !~ (" " w " ")) verbs = verbs " " w
        text = substr(text, RSTART + RLENGTH)
      }
      text = parts[i]
      nv = split(verbs, vs, " ")
      for (v = 1; v <= nv; v++) print vs[v]
      while (match(text, /--[a-z][a-z0-9-]*/)) {
        for (v = 1; v <= nv; v++) print vs[v], substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
      }
    }
  }
' "$readme" | sort -u >"$work/readme"

check "the help names verbs with options" test "$(grep -c ' ' "$work/help")" -gt 40
check "the README names the verbs and options of the help" diff "$work/help" "$work/readme"

# Every option the help shows is one its verb takes: given alone it may lack its value or the
# verb's arguments, but it is never unknown.
while read -r verb option; do
  [ -n "$option" ] || continue
  "$cli" "$verb" "$option" </dev/null >/dev/null 2>"$work/err"
  check "$verb takes $option" bash -c "! grep -q 'unknown option' '$work/err'"
done <"$work/help"

# An option the help does not show is refused, before anything is done.
"$cli" threads 127.0.0.1 alt.test --descending >/dev/null 2>"$work/err"; rc=$?
check "threads --descending is bad usage" test $rc -eq 2
check "and says so" grep -q '^tarnel-cli threads: unknown option --descending$' "$work/err"
check "threads takes --reverse" grep -qx 'threads --reverse' "$work/help"
"$cli" subscribe 127.0.0.1 alt.test --fresh >/dev/null 2>"$work/err"; rc=$?
check "an option of another verb is refused" test $rc -eq 2
check "nothing was stored" test ! -e "$TARNEL_HOME/tarnel.db"

[ $fail -eq 0 ] && echo "help: all checks passed"
exit $fail
