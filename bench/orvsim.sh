#!/bin/sh
# Speed of orvsim's core: runs a loop of loads, stores, additions and taken
# branches (100.9 million instructions, cycles counted as always) five times
# and prints the median in millions of instructions per second: a plain run
# on each CPU, then on the 6502 a run under the monitor with ten breakpoints
# and a watchpoint that the loop never reaches, without the history and with
# it (at least 50), and a run with the profiler.
#
# usage: orvsim.sh BINDIR
set -e

if [ $# -ne 1 ]; then
    echo "usage: $0 BINDIR" >&2
    exit 1
fi
sim=$(cd "$1" && pwd)/orvsim
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# At $0400, loaded raw:
#   LDA #$30 / STA $23 / LDA #0 / STA $20
#   L1 LDX #0 / L2 LDY #0
#   L3 CLC / ADC #3 / STA ($22),Y / LDA $0300,Y / INY / BNE L3
#   INX / BNE L2 / DEC $20 / BNE L1 / JMP * (the run ends there)
printf '\251\060\205\043\251\000\205\040\242\000\240\000\030\151\003\221\042\271\000\003\310\320\365\350\320\360\306\040\320\352\114\036\004' >"$work/loop.bin"
instructions=100860677

: >"$work/commands"
for a in 0500 0510 0520 0530 0540 0550 0560 0570 0580 0590; do
    echo "break \$$a" >>"$work/commands"
done
printf 'watch $0200,16\ncontinue\n' >>"$work/commands"

# time LABEL EXPECTED-FILE COMMAND...: the median of five runs; the run's
# output and errors must show the loop's end.
time_runs() {
    label=$1
    shift
    for i in 1 2 3 4 5; do
        start=$(date +%s%N)
        "$@" <"$work/in" >"$work/out" 2>"$work/err"
        end=$(date +%s%N)
        if ! cat "$work/out" "$work/err" | grep -q 'jump to itself at \$041E'; then
            cat "$work/out" "$work/err" >&2
            echo "orvsim did not end the loop as expected ($label)" >&2
            exit 1
        fi
        echo $((end - start))
    done | sort -n | sed -n 3p | {
        read -r ns
        echo "orvsim$label: $((instructions * 1000 / ns)) M instructions/s (median of 5)"
    }
}

: >"$work/in"
for cpu in 6502 6502x 65c02; do
    time_runs " -c $cpu" "$sim" -c $cpu -b 400 -l 0 "$work/loop.bin"
done
cp "$work/commands" "$work/in"
time_runs " -i --history 0, 10 breakpoints and a watchpoint" "$sim" -i --history 0 -b 400 -l 0 "$work/loop.bin"
time_runs " -i with the history on (the last 8388608 instructions), 10 breakpoints and a watchpoint" \
    "$sim" -i -b 400 -l 0 "$work/loop.bin"
: >"$work/in"
time_runs " -p" "$sim" -p -b 400 -l 0 "$work/loop.bin"
