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
    seed fuzz_orva "$n-g" 020 "$s"
done
# The source lines that the assembler's tests hold in string literals.
mkdir -p "$fuzz/seeds/fuzz_orva"
n=0
grep -ho '"[^"]*\\n[^"]*"' "$src"/tests/assembler/*.cpp | sed 's/^"//; s/"$//' | while IFS= read -r text; do
    n=$((n + 1))
    # Every other one with -g and --cpu 65c02 (option bits 16 and 32).
    { if [ $((n % 2)) = 0 ]; then printf '\060'; else printf '\000'; fi; printf '%b' "$text"; } \
        >"$fuzz/seeds/fuzz_orva/test-$n"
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

# The default library's unit tests, linked with their debug information.
make -s -C "$src/examples/lib/test" ORV="$bin" OUT="$fuzz/seeds/libtest" >"$fuzz/seeds/libtest.log" 2>&1 || {
    cat "$fuzz/seeds/libtest.log"
    exit 1
}
seed fuzz_unit_tests lib-tests 014 "$fuzz/seeds/libtest/lib_tests.bin" "$fuzz/seeds/libtest/lib_tests.dbg"
seed fuzz_unit_tests lib-tests-65c02 016 "$fuzz/seeds/libtest/lib_tests.bin" "$fuzz/seeds/libtest/lib_tests.dbg"
seed fuzz_orvsim hello 000 "$ex/hello/hello.bin" "$ex/hello/hello.map"
seed fuzz_orvsim calc 006 "$ex/calc/calc.bin"
seed fuzz_orvsim raw 011 "$ex/hello/hello.bin"

seed fuzz_orvdump hello-obj 001 "$ex/hello/hello.obj"
seed fuzz_orvdump lib 006 "$ex/c.olb"
seed fuzz_orvdump image 030 "$ex/hello/hello.bin" "$ex/hello/hello.map"
seed fuzz_orvdump calc-source 010 "$ex/calc/calc.obj"

# Debug information and machine files of hello, for the harnesses of the
# .dbg reader, the formats, the monitor and the DAP server. The paths in the
# debug information become "-", as harnesses refuse paths outside their
# working folder.
dbg="$fuzz/seeds/debug"
h="$dbg/hello"
mkdir -p "$h"
(cd "$h" && "$bin/orva" -q -g -o hello "$src/examples/hello.s" &&
    ORVCLIB="$ex" "$bin/orvbind" -g -m -o prog.bin hello.obj &&
    for f in prg ihex srec xex; do ORVCLIB="$ex" "$bin/orvbind" -f $f -o prog.$f hello.obj || exit 1; done &&
    for d in hello prog; do
        awk 'BEGIN { FS = OFS = "\t" } $1 == "file" { $4 = "-" } { print }' $d.dbg >$d.dbg.seed || exit 1
    done
) >"$fuzz/seeds/debug.log" 2>&1 || {
    cat "$fuzz/seeds/debug.log"
    exit 1
}
seed fuzz_orvbind hello-debug 200 "$h/hello.obj" "$h/hello.dbg.seed" "$ex/c.olb"
seed fuzz_dbg object 000 "$h/hello.dbg.seed" "$h/hello.obj"
seed fuzz_dbg object-S 002 "$h/hello.dbg.seed" "$h/hello.obj"
seed fuzz_dbg image 001 "$h/prog.dbg.seed" "$h/prog.bin"
seed fuzz_dbg image-S 003 "$h/prog.dbg.seed" "$h/prog.bin"
for fmt in prg ihex srec xex; do
    seed fuzz_formats $fmt 010 "$h/prog.$fmt"
    seed fuzz_orvsim $fmt 000 "$h/prog.$fmt"
done
seed fuzz_orvsim prg-f 100 "$h/prog.prg"
seed fuzz_orvsim debug 002 "$h/prog.bin" "$h/prog.map" "$h/prog.dbg.seed"
seed fuzz_orvsim memory 200 "$h/prog.bin"
seed fuzz_monitor hello 000 "$h/prog.bin" "$src/tests/fuzz/seeds/monitor-commands" "$h/prog.dbg.seed"
seed fuzz_monitor hello-65c02 001 "$h/prog.bin" "$src/tests/fuzz/seeds/monitor-commands"
seed fuzz_dap hello 000 "$h/prog.bin" "$src/tests/fuzz/seeds/dap-session" "$h/prog.dbg.seed"
seed fuzz_dap no-debug 000 "$h/prog.bin" "$src/tests/fuzz/seeds/dap-session"
printf '\t.macro\tsetptr\tzp,addr\n\tlda\t#addr\\\n\tsta\tzp\n\t.endm\n\t.if\tFAST\n\tnop\n\t.endc\n' >"$fuzz/seeds/defs.inc"
seed fuzz_orvls session 000 "$src/tests/fuzz/seeds/lsp-session" "$src/examples/hello.s" "$fuzz/seeds/defs.inc"
seed fuzz_orvls calc 000 "$src/tests/fuzz/seeds/lsp-session" "$src/examples/calc.s" "$fuzz/seeds/defs.inc"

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
    dict=
    [ -f "$src/tests/fuzz/$h.dict" ] && dict="-dict=$src/tests/fuzz/$h.dict"
    nice -n 10 "$fuzz/fuzz/$h" $dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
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
