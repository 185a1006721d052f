#!/bin/sh
# Speed of orvsim's core: runs a loop of loads, stores, additions and taken
# branches (100.9 million instructions, cycles counted as always) five times
# on each CPU and prints the median in millions of instructions per second,
# one line per CPU.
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

for cpu in 6502 6502x 65c02; do
    for i in 1 2 3 4 5; do
        start=$(date +%s%N)
        "$sim" -c $cpu -b 400 -l 0 "$work/loop.bin" 2>"$work/err"
        end=$(date +%s%N)
        if ! grep -q 'jump to itself at \$041E' "$work/err"; then
            cat "$work/err" >&2
            echo "orvsim -c $cpu did not end the loop as expected" >&2
            exit 1
        fi
        echo $((end - start))
    done | sort -n | sed -n 3p | {
        read -r ns
        echo "orvsim -c $cpu: $((instructions * 1000 / ns)) M instructions/s (median of 5)"
    }
done
