#!/bin/sh
# Runs dap_session.js against orvsim --dap. @vscode/debugadapter-testsupport
# is installed with npm into NPMDIR (once); without node and npm, or when npm
# cannot install it, the test is skipped (status 77).
#
# usage: dap_test.sh BINDIR SRCDIR NPMDIR
set -e
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
npmdir=$3

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "SKIPPED: node and npm are needed to drive orvsim --dap with a DAP client"
    exit 77
fi
mkdir -p "$npmdir"
if [ ! -d "$npmdir/node_modules/@vscode/debugadapter-testsupport" ]; then
    if ! npm install --prefix "$npmdir" --no-audit --no-fund @vscode/debugadapter-testsupport \
        >"$npmdir/npm.log" 2>&1; then
        cat "$npmdir/npm.log"
        echo "SKIPPED: npm could not install @vscode/debugadapter-testsupport"
        exit 77
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex=$src/examples
cd "$work"
# asm DIR SOURCE...: orva -g in DIR, quietly unless it fails.
asm() {
    dir=$1
    shift
    (cd "$dir" && "$bin/orva" -g "$@" >asm.log) || { cat "$dir/asm.log"; exit 1; }
}
mkdir lib obj
cp "$ex/hello.s" "$ex/runtime.s" .
cp "$ex/lib/putc.s" lib/
# The modules' objects and .dbg files apart from the images' own .dbg.
asm lib -o runtime ../runtime.s
mv lib/runtime.obj lib/runtime.run
asm lib putc.s
(cd lib && "$bin/orvstow" a c.olb putc.obj 2>/dev/null)
rm lib/putc.obj
printf '\t.globl\tstart\nstart\tlda\t$F004\n\tbeq\tdone\n\tsta\t$F001\n\tjmp\tstart\ndone\tlda\t#3\n\tsta\t$F002\n' >echo.s
printf '\t.globl\tstart\nstart\tinc\t$10\n\tjmp\tstart\n' >loop.s
for p in hello echo loop; do
    asm obj -o $p ../$p.s
    ORVCLIB=$work/lib "$bin/orvbind" -g -o $p.bin obj/$p.obj >link.log 2>&1 || { cat link.log; exit 1; }
done
for f in prg ihex; do
    ORVCLIB=$work/lib "$bin/orvbind" -f $f -o hello.$([ $f = prg ] && echo prg || echo hex) obj/hello.obj >link.log 2>&1 ||
        { cat link.log; exit 1; }
done
NODE_PATH=$npmdir/node_modules node "$src/tests/vscode/dap_session.js" "$bin/orvsim" "$work"
