#!/bin/sh
# Runs lsp_session.js against orvls over a workspace of three modules and
# an include. vscode-languageserver-protocol is installed with npm into
# NPMDIR (once); without node and npm, or when npm cannot install it, the
# test is skipped (status 77).
#
# usage: lsp_test.sh BINDIR SRCDIR NPMDIR
set -e
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
npmdir=$3

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "SKIPPED: node and npm are needed to drive orvls with a language client"
    exit 77
fi
mkdir -p "$npmdir"
if [ ! -d "$npmdir/node_modules/vscode-languageserver-protocol" ]; then
    if ! npm install --prefix "$npmdir" --no-audit --no-fund vscode-languageserver-protocol vscode-jsonrpc \
        >"$npmdir/npm.log" 2>&1; then
        cat "$npmdir/npm.log"
        echo "SKIPPED: npm could not install vscode-languageserver-protocol"
        exit 77
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$src/tests/langserver/workspace.sh" "$work/ws"
# What orva says of each module, run where the server runs it.
(cd "$work/ws" && for m in main.s lib/putc.s cpu.s; do "$bin/orva" -l "$m" >/dev/null 2>"$m.err" || true; done)
NODE_PATH=$npmdir/node_modules node "$src/tests/langserver/lsp_session.js" "$bin" "$work"
