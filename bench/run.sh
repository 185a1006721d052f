#!/bin/sh
# Runs the benchmark: generates the inputs, times the tools beside `wc -l`,
# `cat` and (when installed) 64tass, and prints every figure beside its
# target with PASS or FAIL.
#
#   sh bench/run.sh BIN TOOLS WORK
#
# BIN holds orva, orvstow, orvbind and orvls; TOOLS orvbench-gen and orvbench-time;
# WORK is where the inputs are generated (it is emptied first).
# RUNS (default 5) sets the number of timed runs of each command.
set -eu

BIN=$(cd "$1" && pwd)
TOOLS=$(cd "$2" && pwd)
WORK=$3
RUNS=${RUNS:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
GEN=$TOOLS/orvbench-gen
TIME=$TOOLS/orvbench-time

case $WORK in "" | /) echo "bench: refusing to empty '$WORK'"; exit 2 ;; esac
rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
RESULTS=$WORK/results
: >"$RESULTS"
failures=0
broken=0

# Figures of the last timing, one line per command:
# median min max peak_kib status runs first_over_this minor_faults
timeit() {
    "$TIME" -n "$RUNS" "$@" >"$WORK/timing"
}
# field N of line L of the last timing
fig() { sed -n "${1}p" "$WORK/timing" | awk -v f="$2" '{ print $f }'; }
ms() { fig "$1" 1; }
peak_mib() { fig "$1" 4 | awk '{ printf "%.1f", $1 / 1024 }'; }
ratio() { fig "$1" 7; }

# The exit status of command L of the last timing must be the expected one.
expect_status() {
    st=$(fig "$1" 5)
    if [ "$st" != "$2" ]; then
        echo "   !! $3 ended with status $st, expected $2"
        broken=$((broken + 1))
    fi
}

row() { printf '   %-34s %10.1f ms%s\n' "$1" "$2" "${3:-}"; }

# check LABEL VALUE LIMIT UNIT: VALUE at most LIMIT passes.
check() {
    verdict=$(awk -v v="$2" -v l="$3" 'BEGIN { print (v + 0 <= l + 0) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || failures=$((failures + 1))
    printf '   %-34s %10.2f%-4s target <= %s%s  %s\n' "$1" "$2" "${4:-}" "$3" "${4:-}" "$verdict"
    echo "$verdict $1 $2 <= $3${4:-}" >>"$RESULTS"
}

div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0) ? a / b : 0 }'; }

have_tass=no
command -v 64tass >/dev/null 2>&1 && have_tass=yes

# Bytes orva's module gives when linked alone at 0x0400, without the header.
orva_image() {
    "$BIN/orva" -o "$WORK/$1.obj" "$WORK/$1.s" >/dev/null
    "$BIN/orvbind" -r -b400 -o "$WORK/$1.com" "$WORK/$1.obj" >/dev/null
    tail -c +11 "$WORK/$1.com" >"$WORK/$1.orva.bin"
}

same_bytes() {
    orva_image "$1"
    64tass -b -q -o "$WORK/$1.tass.bin" "$WORK/$1.asm" >/dev/null 2>&1 || true
    if cmp -s "$WORK/$1.orva.bin" "$WORK/$1.tass.bin"; then
        echo yes
    else
        echo NO
    fi
}

# time_orva NAME [SMALL]: orva on NAME.s beside wc -l of it and 64tass on
# NAME.asm, and orva on SMALL.s as the last command when SMALL is given.
time_orva() {
    name=$1
    small=${2:-}
    set --
    if [ -n "$small" ]; then set -- :: "$BIN/orva" -o "$small.obj" "$small.s"; fi
    if [ "$have_tass" = yes ]; then
        timeit "$BIN/orva" -o "$name.obj" "$name.s" :: wc -l "$name.s" :: 64tass -b -q -o "$name.tass.bin" "$name.asm" "$@"
    else
        timeit "$BIN/orva" -o "$name.obj" "$name.s" :: wc -l "$name.s" "$@"
    fi
    expect_status 1 0 "orva ($name.s)"
}

echo "orv benchmark: median of $RUNS runs each (quick commands up to 4 times as many), commands taken in turn; $(date -u '+%Y-%m-%d %H:%M UTC')"

# ---------------------------------------------------------------- orva
echo
echo "== orva"
cd "$WORK"
"$GEN" program 50000 small.s small.asm >/dev/null
big_desc=$("$GEN" program 500000 big.s big.asm)
code_desc=$("$GEN" code 10000 code.s code.asm)
big_mb=$(wc -c <big.s | awk '{ printf "%.1f", $1 / 1e6 }')
echo "   500,000-line program: $big_desc, $big_mb MB"
echo "   10,000-line program: $code_desc"

time_orva big small
row "orva, 500,000 lines" "$(ms 1)" "   peak $(peak_mib 1) MiB"
row "wc -l, same file" "$(ms 2)"
check "orva / wc -l" "$(ratio 2)" 10
# The tools' peak on this program before the work on their speed.
check "orva peak memory" "$(peak_mib 1)" 12.4 " MiB"
if [ "$have_tass" = yes ]; then
    row "64tass, same program" "$(ms 3)" "   peak $(peak_mib 3) MiB, same bytes: $(same_bytes big)"
    check "orva / 64tass" "$(ratio 3)" 0.5
fi
# The 50,000 lines ran last in the same turns.
last=$(wc -l <"$WORK/timing" | tr -d ' ')
expect_status "$last" 0 "orva (small.s)"
row "orva, 50,000 lines" "$(ms "$last")"
check "orva growth, 10x the lines" "$(ratio "$last")" 11 x

time_orva code
row "orva, 10,000 lines of code" "$(ms 1)" "   peak $(peak_mib 1) MiB"
row "wc -l, same file" "$(ms 2)"
if [ "$have_tass" = yes ]; then
    row "64tass, same program" "$(ms 3)" "   same bytes: $(same_bytes code)"
    check "orva / 64tass" "$(ratio 3)" 0.75
else
    echo "   64tass is not installed: the comparisons with it are left out"
fi

# The listing and the debug file beside a plain run of the same program,
# in the same turns: ratios to the plain run, and the listing's peak memory
# against three times the plain run's and a quarter of the listing's size.
side_outputs() {
    name=$1
    lines=$2
    timeit "$BIN/orva" -o "$name.obj" "$name.s" :: "$BIN/orva" -l -o "${name}_l" "$name.s" \
        :: "$BIN/orva" -g -o "${name}_g" "$name.s"
    expect_status 1 0 "orva ($name.s)"
    expect_status 2 0 "orva -l ($name.s)"
    expect_status 3 0 "orva -g ($name.s)"
    lst_mib=$(wc -c <"${name}_l.lst" | awk '{ printf "%.1f", $1 / 1048576 }')
    row "orva -l, $lines lines" "$(ms 2)" "   peak $(peak_mib 2) MiB, listing $lst_mib MiB"
    row "orva -g, $lines lines" "$(ms 3)" "   peak $(peak_mib 3) MiB"
    check "orva -l / plain, $lines" "$(div 1 "$(ratio 2)")" 3 x
    check "orva -l peak memory, $lines" "$(peak_mib 2)" \
        "$(awk -v p="$(peak_mib 1)" -v l="$lst_mib" 'BEGIN { printf "%.1f", 3 * p + l / 4 }')" " MiB"
    check "orva -g / plain, $lines" "$(div 1 "$(ratio 3)")" 2 x
}

"$GEN" program 2000000 large.s large.asm >/dev/null
side_outputs big 500,000
side_outputs large 2,000,000
rm -f large.s large.asm large.obj large_l.* large_g.*

# What a start costs: orva and 64tass on a file of one line.
if [ "$have_tass" = yes ]; then
    printf '        nop\n' >one.s
    printf '        nop\n' >one.asm
    timeit "$BIN/orva" -o one.obj one.s :: 64tass -b -q -o one.bin one.asm
    expect_status 1 0 "orva (one.s)"
    row "orva, one line" "$(ms 1)" "   $(fig 1 8) minor page faults"
    row "64tass, one line" "$(ms 2)" "   $(fig 2 8) minor page faults"
    check "orva / 64tass, one line" "$(div 1 "$(ratio 2)")" 1 x
    check "orva / 64tass minor page faults" "$(div "$(fig 1 8)" "$(fig 2 8)")" 1 x
fi

# ---------------------------------------------------------------- orvls
# The language server's diagnostics for the 10,000-line module: a session
# that opens the workspace (the module checks once) and ends, beside orva
# on the same file. Both start through sh, which reads orvls's session.
echo
echo "== orvls"
mkdir -p "$WORK/ls"
cp "$WORK/code.s" "$WORK/ls/code.s"
frame() { printf 'Content-Length: %d\r\n\r\n%s' "$(printf '%s' "$1" | wc -c)" "$1"; }
{
    frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file://'"$WORK"'/ls","capabilities":{}}}'
    frame '{"jsonrpc":"2.0","method":"initialized","params":{}}'
    frame '{"jsonrpc":"2.0","id":2,"method":"shutdown"}'
    frame '{"jsonrpc":"2.0","method":"exit"}'
} >"$WORK/ls.session"
cd "$WORK/ls"
timeit sh -c "exec \"\$0\" <\"\$1\"" "$BIN/orvls" "$WORK/ls.session" :: sh -c "exec \"\$0\" -o code.obj code.s" "$BIN/orva"
expect_status 1 0 "orvls"
row "orvls, diagnostics of 10,000 lines" "$(ms 1)" "   peak $(peak_mib 1) MiB"
row "orva, same file" "$(ms 2)" "   peak $(peak_mib 2) MiB"
check "orvls / orva" "$(ratio 2)" 1.5 x
check "orvls / orva peak memory" "$(div "$(fig 1 4)" "$(fig 2 4)")" 3 x
cd "$WORK"

# ---------------------------------------------------------------- orvstow
echo
echo "== orvstow"
for n in 1000 10000; do
    mkdir -p "$WORK/stow$n"
    cd "$WORK/stow$n"
    "$GEN" stow . "$n" $((n / 10)) >/dev/null
    # every tenth member
    seq 0 10 $((n - 1)) | awk '{ printf "m%05d.obj\n", $1 }' >delete.list
done
for n in 1000 10000; do
    cd "$WORK/stow$n"
    rm -f orvstow.tmp
    # shellcheck disable=SC2046
    timeit -s "cp base.olb lib.olb" "$BIN/orvstow" a lib.olb n*.obj :: cat base.olb n*.obj
    expect_status 1 0 "orvstow a ($n members)"
    eval "add_$n=$(ms 1)"
    if [ "$n" = 10000 ]; then
        row "orvstow: add 1,000 to 10,000" "$(ms 1)" "   peak $(peak_mib 1) MiB"
        row "cat of the library and new files" "$(ms 2)"
        check "add / cat" "$(ratio 2)" 3
    fi
    # shellcheck disable=SC2046
    timeit -s "cp base.olb lib.olb" "$BIN/orvstow" d lib.olb $(cat delete.list) :: cat base.olb
    expect_status 1 0 "orvstow d ($n members)"
    eval "del_$n=$(ms 1)"
    if [ "$n" = 10000 ]; then
        row "orvstow: delete 1,000 of 10,000" "$(ms 1)" "   peak $(peak_mib 1) MiB"
        row "cat of the library" "$(ms 2)"
        check "delete / cat" "$(ratio 2)" 15
    fi
done
# shellcheck disable=SC2154
check "add growth, 10x the library" "$(div "$add_10000" "$add_1000")" 11 x
# shellcheck disable=SC2154
check "delete growth, 10x the library" "$(div "$del_10000" "$del_1000")" 11 x

# ---------------------------------------------------------------- orvbind
echo
echo "== orvbind"
# link_case KIND N GEN_ARGS BIND_ARGS: generates into $WORK/KIND$N, times
# orvbind there (BIND_ARGS may add ":: command" yardsticks) and keeps its
# median in KIND_N.
link_case() {
    mkdir -p "$WORK/$1$2"
    cd "$WORK/$1$2"
    eval "\"\$GEN\" $3" >/dev/null
    eval "timeit \"\$BIN/orvbind\" -r -o out.com $4"
    expect_status 1 0 "orvbind ($1, $2)"
    eval "$1_$2=$(ms 1)"
}
libs="lib0.olb lib1.olb lib2.olb lib3.olb"
link_case link 100 "link . 100 500 100" "p*.obj $libs :: cat p*.obj $libs"
link_case link 1000 "link . 1000 5000 1000" "p*.obj $libs :: cat p*.obj $libs"
row "1,000 modules + 4 x 5,000 members" "$(ms 1)" "   peak $(peak_mib 1) MiB"
row "cat of all inputs" "$(ms 2)"
check "link / cat" "$(ratio 2)" 2
# shellcheck disable=SC2154
check "link growth, 10x the inputs" "$(div "$link_1000" "$link_100")" 11 x

link_case chain 1600 "chain . 1600" "start.obj chain.olb"
link_case chain 16000 "chain . 16000" "start.obj chain.olb"
row "chain of 16,000 members" "$(ms 1)" "   peak $(peak_mib 1) MiB"
check "chain of 16,000 members" "$(ms 1 | awk '{ printf "%.4f", $1 / 1000 }')" 2 " s"
# shellcheck disable=SC2154
check "chain growth, 10x the members" "$(div "$chain_16000" "$chain_1600")" 11 x

link_case globals 200 "globals . 100 200" "g*.obj"
link_case globals 2000 "globals . 100 2000" "g*.obj"
row "200,000 global names" "$(ms 1)" "   peak $(peak_mib 1) MiB"
check "200,000 global names" "$(ms 1 | awk '{ printf "%.4f", $1 / 1000 }')" 2 " s"
# shellcheck disable=SC2154
check "global names growth, 10x the names" "$(div "$globals_2000" "$globals_200")" 11 x

# 200 modules, each reserving zero page and BSS (shared names among them)
# and importing another's zero page: within the present link targets.
link_case layout 200 "layout . 200" "z*.obj :: cat z*.obj"
row "200 modules with zero page and BSS" "$(ms 1)" "   peak $(peak_mib 1) MiB"
check "layout link, 200 modules" "$(ms 1 | awk '{ printf "%.4f", $1 / 1000 }')" 2 " s"

# The image's debug file and VICE labels beside a plain link: 40 modules
# and a library of 120 members, each with its own .dbg.
mkdir -p "$WORK/debug40"
cd "$WORK/debug40"
"$GEN" debug . 40 120 300 >/dev/null
for src in m*.s l*.s; do "$BIN/orva" -g "$src" >/dev/null; done
"$BIN/orvstow" a lib.olb l*.obj >/dev/null 2>&1
timeit "$BIN/orvbind" -r -o out.com m*.obj lib.olb :: "$BIN/orvbind" -r -g -o out.com m*.obj lib.olb \
    :: "$BIN/orvbind" -r -L labels.txt -o out.com m*.obj lib.olb
expect_status 1 0 "orvbind (debug40)"
expect_status 2 0 "orvbind -g (debug40)"
expect_status 3 0 "orvbind -L (debug40)"
row "link of 40 modules + 120 members" "$(ms 1)"
row "the same with -g" "$(ms 2)" "   $(wc -c <out.dbg | awk '{ printf "%.0f KB", $1 / 1000 }') .dbg"
row "the same with -L" "$(ms 3)"
check "orvbind -g / plain" "$(div 1 "$(ratio 2)")" 2 x
check "orvbind -L / plain" "$(div 1 "$(ratio 3)")" 2 x

# ---------------------------------------------------------------- orvsim --test
# 1,000 small unit tests (a loop of 40 instructions and two assertions
# each), linked into one image with its .dbg, each run from a fresh copy
# of the image, on every core.
echo
echo "== orvsim --test"
awk 'BEGIN {
    print "\t.include \"test.inc\""
    for (i = 0; i < 1000; i++) {
        printf "\t.globl\tTEST_T%04d\nTEST_T%04d\n\tldx\t#%d\n@l\tdex\n\tbne\t@l\n", i, i, 20
        printf "\tassert_x #0\n\tassert_flag Z,1\n\trts\n"
    }
}' >"$WORK/unit.s"
"$BIN/orva" -q -g -o "$WORK/unit" "$WORK/unit.s" >/dev/null
"$BIN/orvbind" -r -g -o "$WORK/units.bin" "$WORK/unit.obj" >/dev/null
timeit "$BIN/orvsim" --test "$WORK/units.bin"
expect_status 1 0 "orvsim --test"
row "1,000 small tests" "$(ms 1)" "   $(awk -v t="$(ms 1)" 'BEGIN { printf "%.0f tests/s on %d cores", 1000 / (t / 1000), '"$(nproc)"' }')"
check "1,000 small tests" "$(ms 1 | awk '{ printf "%.4f", $1 / 1000 }')" 0.5 " s"

# ---------------------------------------------------------------- orvsim
if [ -f "$HERE/orvsim.sh" ]; then
    echo
    echo "== orvsim"
    sh "$HERE/orvsim.sh" "$BIN" || broken=$((broken + 1))
fi

echo
passed=$(grep -c '^PASS' "$RESULTS" || true)
total=$(wc -l <"$RESULTS" | tr -d ' ')
echo "targets met: $passed of $total"
if [ "$broken" -gt 0 ]; then
    echo "$broken run(s) did not end as expected"
    exit 1
fi
[ "$failures" -eq 0 ]
