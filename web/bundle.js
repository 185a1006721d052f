// Gathers the playground into OUT: the page and its script and style, and
// orv-tools.js, which holds each tool's module loader and its WebAssembly
// as base64, so that the page opens from disk (file://), where a page may
// fetch nothing, as well as from any static server.
//
// usage: node bundle.js OUT BINDIR SRCDIR
'use strict';
const fs = require('fs');
const path = require('path');

const [out, bin, src] = process.argv.slice(2);
if (!out || !bin || !src) {
  console.error('usage: node bundle.js OUT BINDIR SRCDIR');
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

// The example machine's start-up module and library sources, and the
// page's starting programs, as one script.
const files = {};
const read = (rel) => { files[rel] = fs.readFileSync(path.join(src, rel), 'utf8'); };
for (const f of ['runtime.s', 'hello.s', 'calc.s', 'calcout.s', 'data.s']) read(path.join('examples', f));
const lib = fs.readdirSync(path.join(src, 'examples', 'lib')).filter((f) => /\.(s|inc)$/.test(f)).sort();
for (const f of lib) read(path.join('examples', 'lib', f));
for (const f of fs.readdirSync(path.join(src, 'web', 'examples')).sort()) read(path.join('web', 'examples', f));
fs.writeFileSync(path.join(out, 'orv-sources.js'),
  '// Sources the page starts from (made by make web).\nvar ORV_SOURCES = ' + JSON.stringify(files) + ';\n' +
  "if (typeof module === 'object' && module.exports) module.exports = ORV_SOURCES;\n");

for (const f of ['index.html', 'playground.js', 'playground.css', 'orv-runtime.js'])
  fs.copyFileSync(path.join(src, 'web', f), path.join(out, f));
