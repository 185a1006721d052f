// Gathers the playground into OUT: the page and its script and style, and
// orv-tools.js, which holds each tool's module loader and its WebAssembly
// as base64, so that the page opens from disk (file://), where a page may
// fetch nothing, as well as from any static server.
//
// usage: node bundle.js OUT BINDIR SRCDIR MACHINES (the machines' start-up
// modules and libraries, as web/CMakeLists.txt lists them)
'use strict';
const fs = require('fs');
const path = require('path');

const [out, bin, src, machines] = process.argv.slice(2);
if (!out || !bin || !src || !machines) {
  console.error('usage: node bundle.js OUT BINDIR SRCDIR MACHINES');
  process.exit(1);
}
const tools = ['orva', 'orvstow', 'orvbind', 'orvdump', 'orvsim'];
fs.mkdirSync(out, { recursive: true });

let js = '// The orv tools as WebAssembly modules (made by make web).\n';
js += 'var ORV_TOOLS = {}, ORV_WASM = {};\n';
for (const tool of tools) {
  const glue = fs.readFileSync(path.join(bin, tool + '.js'), 'utf8');
  const wasm = fs.readFileSync(path.join(bin, tool + '.wasm'));
  // Each loader is kept in a scope of its own; it names its factory orv_TOOL.
  js += '(function () {\nvar module = undefined, exports = undefined, define = undefined;\n' + glue +
        '\nORV_TOOLS.' + tool + ' = orv_' + tool + ';\n})();\n';
  js += 'ORV_WASM.' + tool + ' = "' + wasm.toString('base64') + '";\n';
}
js += "if (typeof globalThis !== 'undefined') { globalThis.ORV_TOOLS = ORV_TOOLS; globalThis.ORV_WASM = ORV_WASM; }\n";
fs.writeFileSync(path.join(out, 'orv-tools.js'), js);

// Every source under examples/ (the machines' start-up modules and
// libraries, the example programs) and the page's own examples, with the
// list of the machines' files, as one script.
const files = {};
function readTree(rel) {
  for (const e of fs.readdirSync(path.join(src, rel), { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const name = rel + '/' + e.name;
    if (e.isDirectory()) readTree(name);
    else if (/\.(s|inc)$/.test(e.name)) files[name] = fs.readFileSync(path.join(src, name), 'utf8');
  }
}
readTree('examples');
readTree('web/examples');
const list = JSON.parse(fs.readFileSync(machines, 'utf8'));
fs.writeFileSync(path.join(out, 'orv-sources.js'),
  '// Sources the page starts from (made by make web).\nvar ORV_SOURCES = ' + JSON.stringify(files) + ';\n' +
  'var ORV_MACHINES = ' + JSON.stringify(list) + ';\n' +
  "if (typeof module === 'object' && module.exports) module.exports = { sources: ORV_SOURCES, machines: ORV_MACHINES };\n");

for (const f of ['index.html', 'playground.js', 'playground.css', 'orv-runtime.js'])
  fs.copyFileSync(path.join(src, 'web', f), path.join(out, f));
