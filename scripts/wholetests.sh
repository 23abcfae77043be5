#!/usr/bin/env bash
# Runs every test program of a build whole: all its tests in one process, in a shuffled
# order, twice over (--gtest_shuffle --gtest_repeat=2), KR_JOBS programs at once. ctest
# gives each test a fresh process; here a test meets what the tests before it left (a
# class still registered, a key still tapped, a back end still chosen), in an order that
# changes from run to run, and the second round meets what the whole first one left.
#   scripts/wholetests.sh <build dir>    with the environment ./test.sh sets, which runs
#                                        it as KR_TEST_WHOLE=1 ./test.sh
# Each program's output goes to <build dir>/whole/<program>.log; a failing one prints the
# end of it and the command that repeats its order. Ends with a count of the programs.
set -uo pipefail
BUILD=${1:?usage: scripts/wholetests.sh <build dir>}
JOBS=${KR_JOBS:-$(nproc)}
# A program whole takes the time of all its tests; one that hangs fails after this.
LIMIT=${KR_WHOLE_TIMEOUT:-1800}

mapfile -t programs < <(find "$BUILD/tests" -maxdepth 1 -name 'test_*' -type f -perm -u+x | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "wholetests: no test programs under $BUILD/tests" >&2
  exit 1
fi
logs=$BUILD/whole
rm -rf "$logs"
mkdir -p "$logs"

run() {
  local program=$1 log="$logs/$(basename "$1").log" start=$SECONDS
  timeout -k 10 "$LIMIT" "$program" --gtest_shuffle --gtest_repeat=2 > "$log" 2>&1
  local status=$?
  echo "took $((SECONDS - start))" >> "$log"
  return $status
}

failed=()
finish() {
  local program=$1 status=$2 name log took
  name=$(basename "$program")
  log="$logs/$name.log"
  took=$(tail -n 1 "$log" | cut -d' ' -f2)
  if [ "$status" -eq 0 ]; then
    echo "wholetests: $name passed in $took s"
    return
  fi
  failed+=("$name")
  echo "wholetests: $name FAILED with status $status after $took s; the end of $log:"
  grep -E '^\[  FAILED  \]' "$log" | sort -u | sed 's/^/    /'
  tail -n 40 "$log" | sed 's/^/    /'
  local seed
  seed=$(grep -o 'with a seed of [0-9]*' "$log" | head -n 1 | grep -o '[0-9]*$')
  echo "    repeat: $program --gtest_shuffle --gtest_repeat=2 --gtest_random_seed=${seed:-?}"
}

. "$(dirname "$0")/pool.sh"
pool_run "$JOBS" run finish "${programs[@]}"

[ ${#failed[@]} -eq 0 ] || echo "wholetests: failed: ${failed[*]}"
echo "programs: $((${#programs[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
