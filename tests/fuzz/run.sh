#!/bin/sh
# Runs every fuzz harness for a bounded time.
#
# usage: run.sh FUZZDIR BINDIR SECONDS JOBS [HARNESS...]
#
# FUZZDIR holds the harnesses (FUZZDIR/fuzz/NAME); BINDIR the normal tools,
# used to build the examples whose files seed the corpora. Each harness
# keeps its corpus in FUZZDIR/corpus/NAME across runs, its log in
# FUZZDIR/logs/NAME.log and what it found in FUZZDIR/artifacts/NAME/. At
# most JOBS harnesses run at once, at low priority. The status is 1 when
# any harness found something.
set -e

if [ $# -lt 4 ]; then
    echo "usage: $0 FUZZDIR BINDIR SECONDS JOBS [HARNESS...]" >&2
    exit 1
fi
fuzz=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
seconds=$3
jobs=$4
shift 4
src=$(cd "$(dirname "$0")/../.." && pwd)
# Every harness that was built, unless some are named.
harnesses=$*
if [ -z "$harnesses" ]; then
    for f in "$fuzz"/fuzz/fuzz_*; do
        [ -x "$f" ] && harnesses="$harnesses $(basename "$f")"
    done
fi

# The example programs, built with the normal tools.
ex="$fuzz/seeds/examples"
mkdir -p "$fuzz/seeds"
sh "$src/examples/build-examples.sh" "$bin" "$ex" >"$fuzz/seeds/examples.log" 2>&1 || {
    cat "$fuzz/seeds/examples.log"
    exit 1
}

sep() { printf '=====\n'; }
# seed HARNESS NAME OPTION-BYTE-IN-OCTAL FILE...: one seed input.
seed() {
    dir="$fuzz/seeds/$1"
    name=$2
    opt=$3
    shift 3
    mkdir -p "$dir"
    {
        printf "\\$opt"
        first=1
        for f in "$@"; do
            [ $first = 1 ] || sep
            first=0
            cat "$f"
        done
    } >"$dir/$name"
}

for s in "$src"/examples/*.s "$src"/examples/lib/*.s; do
    n=$(basename "$s" .s)
    seed fuzz_orva "$n" 000 "$s"
    seed fuzz_orva "$n-l" 001 "$s"
done
# The source lines that the assembler's tests hold in string literals.
mkdir -p "$fuzz/seeds/fuzz_orva"
n=0
grep -ho '"[^"]*\\n[^"]*"' "$src"/tests/assembler/*.cpp | sed 's/^"//; s/"$//' | while IFS= read -r text; do
    n=$((n + 1))
    { printf '\000'; printf '%b' "$text"; } >"$fuzz/seeds/fuzz_orva/test-$n"
done
seed fuzz_orva hello-runtime 010 "$src/examples/hello.s" "$src/examples/runtime.s"
seed fuzz_orva calc-data 013 "$src/examples/calc.s" "$src/examples/data.s" "$src/examples/calcout.s"

seed fuzz_orvbind hello 011 "$ex/runtime.run" "$ex/hello/hello.obj" "$ex/c.olb"
seed fuzz_orvbind hello-default 031 "$ex/runtime.run" "$ex/hello/hello.obj" "$ex/c.olb"
seed fuzz_orvbind calc 001 "$ex/calc/calc.obj" "$ex/calc/data.obj" "$ex/c.olb"
seed fuzz_orvbind calc-indirect 107 "$ex/calc/calc.obj" "$ex/calc/data.obj" "$ex/c.olb"

seed fuzz_orvstow lib 000 "$ex/c.olb" "$ex/hello/hello.obj" "$ex/calc/calc.obj"
seed fuzz_orvstow lib-add 002 "$ex/c.olb" "$ex/calc/data.obj"
seed fuzz_orvstow empty 000 /dev/null "$ex/hello/hello.obj"

seed fuzz_orvsim hello 000 "$ex/hello/hello.bin" "$ex/hello/hello.map"
seed fuzz_orvsim calc 006 "$ex/calc/calc.bin"
seed fuzz_orvsim raw 011 "$ex/hello/hello.bin"

seed fuzz_orvdump hello-obj 001 "$ex/hello/hello.obj"
seed fuzz_orvdump lib 006 "$ex/c.olb"
seed fuzz_orvdump image 030 "$ex/hello/hello.bin" "$ex/hello/hello.map"
seed fuzz_orvdump calc-source 010 "$ex/calc/calc.obj"

# The harnesses' working folders, in memory where possible; libFuzzer does
# not always leave them the chance to remove their own.
work=$(mktemp -d /dev/shm/orvfuzz-run.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

mkdir -p "$fuzz/logs"
running=0
for h in $harnesses; do
    mkdir -p "$fuzz/corpus/$h" "$fuzz/artifacts/$h"
    echo "fuzzing $h for $seconds s"
    nice -n 10 "$fuzz/fuzz/$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -close_fd_mask=2 -print_final_stats=1 \
        -artifact_prefix="$fuzz/artifacts/$h/" "$fuzz/corpus/$h" "$fuzz/seeds/$h" \
        </dev/null >"$fuzz/logs/$h.log" 2>&1 &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n 2>/dev/null || wait
        running=$((running - 1))
    fi
done
wait

status=0
for h in $harnesses; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz/logs/$h.log")
    found=$(ls "$fuzz/artifacts/$h" | wc -l)
    echo "$h: ${runs:-?} executions, $found finding(s)"
    if [ "$found" -ne 0 ] || ! grep -q '^Done' "$fuzz/logs/$h.log"; then
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$fuzz/logs/$h.log" | head -5
        ls "$fuzz/artifacts/$h" | sed "s|^|  $fuzz/artifacts/$h/|"
        status=1
    fi
done
exit $status
