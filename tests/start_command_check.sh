#!/bin/sh
# Follows the README as a newcomer would on a machine without GoogleTest: in
# a copy of the tree, with GoogleTest made unfindable, the README's start
# command must build the program alone and start it, and the README's test
# command, run next in the same build folder, must fail, naming GoogleTest,
# with every other test passing. The commands are read from README.md, so the
# README and this check cannot drift apart; .ci/run must run the same test
# command.
#
# Two builds of the program and a run of the suite: minutes, so .ci/run
# calls it and ctest does not.
#
# usage: start_command_check.sh [REPOSITORY]
set -eu
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "start_command_check: $1" >&2
  if [ $# -gt 1 ]; then tail -n 40 "$2" >&2; fi
  exit 1
}

# The first indented line under a heading of the README.
command_under() {
  awk -v heading="## $1" '$0 == heading { found = 1; next }
    found && /^    / { sub(/^    /, ""); print; exit }' "$root/README.md"
}

start=$(command_under "Build and start")
tests=$(command_under "Build and run all tests")
[ -n "$start" ] || fail "no command under the README's heading \"Build and start\""
[ -n "$tests" ] || fail "no command under the README's heading \"Build and run all tests\""
grep -qxF "$tests" "$root/.ci/run" || fail ".ci/run does not run the README's test command: $tests"

# The start command with GoogleTest out of reach of its configure step.
configure='cmake -S . -B build'
case "$start" in
  "$configure "*) ;;
  *) fail "the start command does not begin with '$configure': $start" ;;
esac
start_without_gtest="$configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON${start#"$configure"}"

# The tree as it stands, without build folders or anything else git ignores.
tree="$work/tree"
mkdir "$tree"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$tree"

printf '%s\n' "CreateString(3, 'x');" quit | (cd "$tree" && sh -c "$start_without_gtest") \
  >"$work/start.log" 2>&1 || fail "the start command failed:" "$work/start.log"
grep -qx 'xxx' "$work/start.log" || fail "the started pelmar did not answer its statement:" "$work/start.log"
built=$(cd "$tree/build" && find . -name CMakeFiles -prune -o -type f -perm -u+x -print)
[ "$built" = "./pelmar" ] || fail "the start command built more than the program: $built"

if (cd "$tree" && sh -c "$tests") >"$work/tests.log" 2>&1; then
  fail "the test command passed without GoogleTest:" "$work/tests.log"
fi
grep -q "GoogleTest" "$work/tests.log" || fail "the test command failed without naming GoogleTest:" "$work/tests.log"
failed=$(sed -n '/The following tests FAILED:/,$p' "$work/tests.log" | grep -E '^[[:space:]]+[0-9]+ - ' || true)
case "$failed" in
  *" - googletest_missing "*) ;;
  *) fail "the test command did not fail on the missing GoogleTest:" "$work/tests.log" ;;
esac
[ "$(printf '%s\n' "$failed" | wc -l)" -eq 1 ] || fail "other tests failed without GoogleTest: $failed"
echo "start_command_check: the start command builds and starts pelmar without GoogleTest; the test command fails naming it"
