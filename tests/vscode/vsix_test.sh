#!/bin/sh
# Packages editors/vscode with @vscode/vsce (installed with npm into NPMDIR,
# once, with vscode-textmate and vscode-oniguruma) as its README says, with
# no question asked, and checks the .vsix: it holds vscode-languageclient,
# which starts orvls; that the extension's problem matcher reads orva's
# messages; and the grammar's comments under VS Code's tokenizer. Skipped
# (status 77) without node and npm, or when npm cannot install them.
#
# usage: vsix_test.sh BINDIR SRCDIR NPMDIR
set -e
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
npmdir=$3

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "SKIPPED: node and npm are needed to package the VS Code extension"
    exit 77
fi
mkdir -p "$npmdir"
if [ ! -x "$npmdir/node_modules/.bin/vsce" ] || [ ! -d "$npmdir/node_modules/vscode-textmate" ]; then
    if ! npm install --prefix "$npmdir" --no-audit --no-fund @vscode/vsce vscode-textmate vscode-oniguruma \
        >"$npmdir/npm.log" 2>&1; then
        cat "$npmdir/npm.log"
        echo "SKIPPED: npm could not install @vscode/vsce, vscode-textmate and vscode-oniguruma"
        exit 77
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src/editors/vscode" "$work/ext"
# The extension's own dependencies go into the package.
(cd "$work/ext" && npm install --omit=dev --no-audit --no-fund >"$work/npm.log" 2>&1) ||
    { cat "$work/npm.log"; echo "SKIPPED: npm could not install vscode-languageclient"; exit 77; }
# As the README packages it, in a terminal (script's pseudo-terminal), where
# vsce asks its questions (a missing repository, a missing licence file):
# one would wait for an answer until the timeout.
(cd "$work/ext" && timeout 120 script -qec "'$npmdir/node_modules/.bin/vsce' package --skip-license --out '$work/orv.vsix'" \
    /dev/null </dev/null >"$work/vsce.log" 2>&1) || { cat "$work/vsce.log"; echo "vsce package failed or asked a question"; exit 1; }
NODE_PATH=$npmdir/node_modules node "$src/tests/vscode/grammar_tokens.js" "$src/editors/vscode/syntaxes/orva.tmLanguage.json" ||
    { echo "the grammar's comments are wrong"; exit 1; }
for f in extension/package.json extension/extension.js extension/syntaxes/orva.tmLanguage.json \
    extension/node_modules/vscode-languageclient/package.json; do
    if ! grep -aq "$f" "$work/orv.vsix"; then
        echo "$f is not in the .vsix"
        exit 1
    fi
done

# The problem matcher against what orva says about a wrong line.
printf '\tlda\t#1\n\tjmp\tnowhere+\n' >"$work/bad.s"
(cd "$work" && "$bin/orva" -q bad.s 2>messages) || true
node -e '
const fs = require("fs");
const m = JSON.parse(fs.readFileSync(process.argv[1])).contributes.problemMatchers[0].pattern;
const line = fs.readFileSync(process.argv[2], "utf8").split("\n").find(l => / error: /.test(l));
const got = new RegExp(m.regexp).exec(line || "");
if (!got || got[m.file] !== "bad.s" || got[m.line] !== "2" || !/^\d+$/.test(got[m.column]) || got[m.severity] !== "error") {
  console.log("the problem matcher does not read: " + line);
  process.exit(1);
}
' "$work/ext/package.json" "$work/messages"
# The extension starts orvls through the client, with the orv.* settings.
NODE_PATH=$work/ext/node_modules node -e '
const Module = require("module");
const started = [];
const settings = { orvlsPath: process.argv[2], cpu: "65c02", defines: ["FAST=1"], includeDirs: [], strict: false,
                   inlayHints: true, debugFile: "" };
const vscode = {
  workspace: { getConfiguration: () => ({ get: (k) => settings[k] }), createFileSystemWatcher: (glob) => ({ glob }) },
  debug: { registerDebugAdapterDescriptorFactory: () => ({}) },
  DebugAdapterExecutable: function () {},
};
const load = Module._load;
Module._load = function (name, ...rest) {
  if (name === "vscode") return vscode;
  if (name === "vscode-languageclient/node")
    return { LanguageClient: function (id, label, server, client) { started.push({ server, client }); this.start = () => {}; } };
  return load.call(this, name, ...rest);
};
require(process.argv[1]).activate({ subscriptions: [] });
const s = started[0];
if (!s || s.server.command !== process.argv[2] || s.client.initializationOptions.cpu !== "65c02" ||
    s.client.documentSelector[0].language !== "orva" || s.client.synchronize.configurationSection !== "orv" ||
    s.client.synchronize.fileEvents.glob !== "**/*.{s,inc}") {
  console.log("the extension does not start orvls as set: " + JSON.stringify(s));
  process.exit(1);
}
require.resolve("vscode-languageclient/node");
' "$work/ext/extension.js" "$bin/orvls"
echo "packaged orv.vsix with the language client; the problem matcher reads orva's errors"
