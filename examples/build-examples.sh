#!/bin/sh
# Builds the start-up module, the default library and the example programs
# with the tools in BINDIR. Everything lands in OUTDIR:
#
#   OUTDIR/runtime.run   the start-up module
#   OUTDIR/c.olb         the default library, one member per routine
#   OUTDIR/hello/        hello.obj, hello.bin and hello.map
#   OUTDIR/calc/         calc.obj, data.obj, calc.bin and calc.map
#   OUTDIR/c64/, nes/, rom/  each machine's runtime.run and c.olb, and its
#                        hello: hello.prg, hello.nes (with font.chr) and
#                        hello.bin, linked with orvbind -t
#
# The programs are linked in their own folders with ORVCLIB naming OUTDIR,
# so orvbind finds runtime.run and c.olb there.
#
# usage: build-examples.sh BINDIR OUTDIR
set -e

if [ $# -ne 2 ]; then
    echo "usage: $0 BINDIR OUTDIR" >&2
    exit 1
fi
bin=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
lib_modules="putc puts puthex puthexw mul16 div16 memcpy"

# assemble DIR NAME SOURCE...: orva -o NAME SOURCE... in DIR, giving
# DIR/NAME.obj. orva's progress lines go to DIR/NAME.log, shown on failure.
assemble() {
    dir=$1
    name=$2
    shift 2
    echo "orva -o $name $*" | sed "s|$src/||g"
    if ! (cd "$dir" && "$bin/orva" -o "$name" "$@" >"$name.log"); then
        cat "$dir/$name.log"
        echo "assembling $name failed" >&2
        exit 1
    fi
}

# The start-up module and the default library.
rm -f "$out/runtime.run" "$out/c.olb"
assemble "$out" runtime "$src/runtime.s"
mv "$out/runtime.obj" "$out/runtime.run"
objects=""
for m in $lib_modules; do
    assemble "$out" "$m" "$src/lib/$m.s"
    objects="$objects $m.obj"
done
echo "orvstow a c.olb$objects"
(cd "$out" && "$bin/orvstow" a c.olb $objects)

# hello: one module and putc from the default library.
mkdir -p "$out/hello"
rm -f "$out/hello/hello.bin" "$out/hello/hello.map"
assemble "$out/hello" hello "$src/hello.s"
echo "ORVCLIB=$out orvbind -m -o hello.bin hello.obj"
(cd "$out/hello" && ORVCLIB="$out" "$bin/orvbind" -m -o hello.bin hello.obj)

# calc: two modules, one of them from two source files, and most of the
# library.
mkdir -p "$out/calc"
rm -f "$out/calc/calc.bin" "$out/calc/calc.map"
assemble "$out/calc" calc "$src/calc.s" "$src/calcout.s"
assemble "$out/calc" data "$src/data.s"
echo "ORVCLIB=$out orvbind -m -o calc.bin calc.obj data.obj"
(cd "$out/calc" && ORVCLIB="$out" "$bin/orvbind" -m -o calc.bin calc.obj data.obj)

# The machines: each one's start-up module and library in OUTDIR/TARGET
# (where orvbind -t TARGET looks, under ORVCLIB), and its hello.
# machine TARGET MODULE...: TARGET/runtime.run and TARGET/c.olb of the
# modules, each MODULE a source under examples/ without its .s.
machine() {
    t=$1
    shift
    mkdir -p "$out/$t"
    rm -f "$out/$t/runtime.run" "$out/$t/c.olb"
    assemble "$out/$t" runtime "$src/$t/runtime.s"
    mv "$out/$t/runtime.obj" "$out/$t/runtime.run"
    objects=""
    for m in "$@"; do
        assemble "$out/$t" "$(basename "$m")" "$src/$m.s"
        objects="$objects $(basename "$m").obj"
    done
    echo "orvstow a $t/c.olb$objects"
    (cd "$out/$t" && "$bin/orvstow" a c.olb $objects)
}
shared="lib/puthex lib/puthexw lib/mul16 lib/div16 lib/memcpy lib/nmi lib/irq"
machine c64 c64/lib/putc c64/lib/getc c64/lib/puts lib/puthex lib/puthexw
machine nes nes/lib/putc nes/lib/puts $shared
machine rom rom/lib/putc rom/lib/getc rom/lib/puts $shared

mkdir -p "$out/c64/hello" "$out/nes/hello" "$out/rom/hello"
assemble "$out/c64/hello" hello "$src/c64/hello.s"
echo "ORVCLIB=$out orvbind -t c64 -o hello.prg hello.obj"
(cd "$out/c64/hello" && ORVCLIB="$out" "$bin/orvbind" -t c64 -o hello.prg hello.obj)
assemble "$out/nes/hello" font "$src/nes/font.s"
echo "orvbind -r -f raw -b 0 -o font.chr font.obj"
(cd "$out/nes/hello" && "$bin/orvbind" -r -f raw -b 0 -o font.chr font.obj)
assemble "$out/nes/hello" hello "$src/nes/hello.s"
echo "ORVCLIB=$out orvbind -t nes --chr font.chr -o hello.nes hello.obj"
(cd "$out/nes/hello" && ORVCLIB="$out" "$bin/orvbind" -t nes --chr font.chr -o hello.nes hello.obj)
assemble "$out/rom/hello" hello "$src/rom/hello.s"
echo "ORVCLIB=$out orvbind -t rom -o hello.bin hello.obj"
(cd "$out/rom/hello" && ORVCLIB="$out" "$bin/orvbind" -t rom -o hello.bin hello.obj)
