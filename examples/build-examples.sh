#!/bin/sh
# Builds the start-up module, the default library and the example programs
# with the tools in BINDIR. Everything lands in OUTDIR:
#
#   OUTDIR/runtime.run   the start-up module
#   OUTDIR/c.olb         the default library, one member per routine
#   OUTDIR/hello/        hello.obj, hello.bin and hello.map
#   OUTDIR/calc/         calc.obj, data.obj, calc.bin and calc.map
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
