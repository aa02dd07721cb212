#!/usr/bin/env bash
# Tests of scripts/install-deps.sh against fake dpkg-query and apt-get: silent
# when every package is present, two lines around a successful install with
# apt's output kept in build/install-deps.log, and apt's tail when it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the script in a scratch project, so its log lands in $work/build.
mkdir -p "$work/project/scripts" "$work/bin"
cp "$here/install-deps.sh" "$work/project/scripts/"

# dpkg-query: every package is installed except those named in FAKE_MISSING.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
package=${!#}
for m in $FAKE_MISSING; do
  [ "$m" = "$package" ] && exit 1
done
printf 'install ok installed'
FAKE
# apt-get: records its arguments, talks a lot, exits with FAKE_APT_STATUS
# (install only).
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_CALLS"
for i in $(seq 1 300); do echo "apt line $i of $1"; done
[ "$1" = install ] && exit "${FAKE_APT_STATUS:-0}"
exit 0
FAKE
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

failures=0
fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}
# The first lines of what the script printed, for the failure messages.
shown() { printf '%s\n' "$out" | head -n 3; }

# run <missing packages> <apt status>: sets status, out (stdout and stderr).
run() {
  rm -rf "$work/project/build"
  : >"$work/calls"
  status=0
  out=$(PATH="$work/bin:$PATH" FAKE_MISSING=$1 FAKE_APT_STATUS=$2 FAKE_CALLS="$work/calls" \
    bash "$work/project/scripts/install-deps.sh" 2>&1) || status=$?
}

# Everything present: nothing printed, apt never called.
run "" 0
[ "$status" -eq 0 ] || fail "all present: status $status"
[ -z "$out" ] || fail "all present: printed: $(shown)"
[ ! -s "$work/calls" ] || fail "all present: apt-get called: $(cat "$work/calls")"

# Two packages missing: one line before, one after, apt's output in the log.
run "help2man cmake" 0
[ "$status" -eq 0 ] || fail "install: status $status"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 2 ] || fail "install: printed more than two lines: $(shown)"
printf '%s\n' "$out" | head -n 1 | grep -q 'cmake help2man' ||
  fail "install: first line does not name the missing packages: $(shown)"
grep -q '^apt line 300 of install$' "$work/project/build/install-deps.log" ||
  fail "install: apt's output is not in build/install-deps.log"
grep -qx 'install -y -qq --no-install-recommends cmake help2man' "$work/calls" ||
  fail "install: apt-get install was not asked for exactly the missing packages: $(cat "$work/calls")"

# apt fails: non-zero status, and the tail of its output (not all of it).
run "help2man" 100
[ "$status" -ne 0 ] || fail "failed install: status 0"
printf '%s\n' "$out" | grep -q '^apt line 300 of install$' || fail "failed install: no tail: $(shown)"
printf '%s\n' "$out" | grep -q '^apt line 1 of install$' && fail "failed install: printed all of apt's output"
[ "$(printf '%s\n' "$out" | wc -l)" -le 30 ] || fail "failed install: printed $(printf '%s\n' "$out" | wc -l) lines"

[ "$failures" -eq 0 ] || exit 1
echo "install-deps: 3 cases passed"
