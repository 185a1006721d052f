// The WebAssembly tools write what the native ones write: the example
// machine's start-up module and library, hello, calc (two modules, one of
// two files, and library members) and the 65C02 example, each step run by
// both in folders of the same absolute path (the debug information names
// it), and every file, the standard output and error and the status
// compared.
//
// usage: node --test same_files.test.js, with ORV_BIN (the native tools),
// ORV_WEB (build/web) and ORV_SRC (the source tree) set.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const bin = process.env.ORV_BIN, web = process.env.ORV_WEB, src = process.env.ORV_SRC;
require(path.join(web, 'orv-tools.js'));
const ORV = require(path.join(web, 'orv-runtime.js'));
const { machines } = require(path.join(web, 'orv-sources.js'));

// Every file under dir, relative to it.
function filesOf(dir, prefix = '', into = {}) {
  for (const e of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const rel = prefix ? prefix + '/' + e.name : e.name;
    if (e.isDirectory()) filesOf(dir, rel, into);
    else into[rel] = fs.readFileSync(path.join(dir, rel));
  }
  return into;
}

const lib = fs.readdirSync(path.join(src, 'examples', 'lib')).filter((f) => f.endsWith('.s')).sort();
function copy(from, to) {
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to);
}
// orva's trace line shows an address of the tool's own memory.
const unpointed = (text) => text.replace(/gen-output-open\([0-9a-f]+,/g, 'gen-output-open(P,');

// The steps, as command lines run in one folder that holds the sources
// under examples/ and web/examples/.
const steps = [
  ['orva', '-g', '-l', '-M', '-o', 'runtime', 'examples/runtime.s'],
  ...lib.map((f) => ['orva', '-g', '-l', '-o', f.replace(/\.s$/, ''), 'examples/lib/' + f]),
  ['orvstow', 'a', 'c.olb', ...lib.map((f) => f.replace(/\.s$/, '.obj'))],
  ['orvstow', 'l', 'c.olb'],
  ['orva', '-g', '-l', '-o', 'hello', 'examples/hello.s'],
  ['orvbind', '-g', '-m', '-L', 'hello.lbl', '-o', 'hello.bin', 'hello.obj'],
  ['orvbind', '-f', 'prg', '-o', 'hello.prg', 'hello.obj'],
  ['orva', '-g', '-l', '-o', 'calc', 'examples/calc.s', 'examples/calcout.s'],
  ['orva', '-g', '-l', '-o', 'data', 'examples/data.s'],
  ['orvbind', '-g', '-m', '-o', 'calc.bin', 'calc.obj', 'data.obj'],
  ['orva', '--cpu', '65c02', '-g', '-l', '-o', 'sum', 'web/examples/sum65c02.s'],
  ['orvbind', '-g', '-m', '-f', 'ihex', '-o', 'sumprog.hex', 'sum.obj'],
  ['orvdump', '-S', 'calc.bin'],
  ['orvdump', '-a', 'hello.obj'],
  ['orvsim', 'hello.bin'],
  ['orvsim', '-r', 'calc.bin'],
  ['orvsim', '-c', '65c02', 'sumprog.hex'],
  // Each real machine's start-up module and library in its folder, and
  // its hello linked for it and run.
  ...machines.filter((m) => m.folder).flatMap((m) => {
    const obj = (f) => m.folder + '/' + f.replace(/^.*\//, '').replace(/\.s$/, '');
    return [
      ['orva', '-g', '-o', m.folder + '/runtime', m.runtime],
      ...m.modules.map((f) => ['orva', '-g', '-o', obj(f), f]),
      ['orvstow', 'a', m.folder + '/c.olb', ...m.modules.map((f) => obj(f) + '.obj')],
      ['orva', '-g', '-l', '-o', m.folder + 'hello', 'examples/' + m.folder + '/hello.s'],
    ];
  }),
  ['orva', '-g', '-o', 'font', 'examples/nes/font.s'],
  ['orvbind', '-r', '-f', 'raw', '-b', '0', '-o', 'font.chr', 'font.obj'],
  ['orvbind', '-t', 'c64', '-g', '-m', '-o', 'c64prog.prg', 'c64hello.obj'],
  ['orvbind', '-t', 'nes', '-g', '-m', '--chr', 'font.chr', '-o', 'nesprog.nes', 'neshello.obj'],
  ['orvbind', '-t', 'rom', '-g', '-m', '-o', 'romprog.bin', 'romhello.obj'],
  ['orvsim', '--target', 'c64', 'c64prog.prg'],
  ['orvsim', '--target', 'rom', 'romprog.bin'],
];
// And one that fails: the message and the status must agree too.
const failing = ['orva', 'examples/missing.s'];

test('the WebAssembly tools write the native tools\' bytes', async () => {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-web-'));
  const dir = path.join(top, 'work');
  fs.cpSync(path.join(src, 'examples'), path.join(dir, 'examples'), { recursive: true });
  copy(path.join(src, 'web', 'examples', 'sum65c02.s'), path.join(dir, 'web', 'examples', 'sum65c02.s'));

  const folders = machines.filter((m) => m.folder).map((m) => m.folder);
  for (const f of folders) fs.mkdirSync(path.join(dir, f));
  let files = filesOf(dir);
  try {
    for (const [tool, ...args] of [...steps, failing]) {
      const native = spawnSync(path.join(bin, tool), args, { cwd: dir, env: { PATH: process.env.PATH } });
      const wasm = await ORV.run(tool, args, files, { cwd: dir, dirs: folders });
      const what = [tool, ...args].join(' ');
      assert.strictEqual(native.status === 0, tool !== 'orva' || args[0] !== 'examples/missing.s',
        what + ': the native status ' + native.status + '\n' + native.stderr);
      assert.strictEqual(wasm.status, native.status, what + ': status\n' + wasm.stderr);
      assert.strictEqual(unpointed(wasm.stdout), unpointed(native.stdout.toString()), what + ': stdout');
      assert.strictEqual(wasm.stderr, native.stderr.toString(), what + ': stderr');
      const after = filesOf(dir);
      assert.deepStrictEqual(Object.keys(wasm.files).sort(), Object.keys(after).sort(), what + ': the files');
      for (const [name, data] of Object.entries(after)) {
        assert.ok(Buffer.from(wasm.files[name].data).equals(data), what + ': ' + name + ' differs');
        // The permission bits of what the step wrote.
        if (files[name] && files[name].equals(data)) continue;
        const mode = fs.statSync(path.join(dir, name)).mode & 0o777;
        assert.strictEqual(wasm.files[name].mode, mode, what + ': mode of ' + name);
      }
      // The next step starts from the same files on both sides.
      const o = args.indexOf('-o');
      if (tool === 'orva' && /(^|\/)runtime$/.test(args[o + 1]))
        fs.renameSync(path.join(dir, args[o + 1] + '.obj'), path.join(dir, args[o + 1] + '.run'));
      files = filesOf(dir);
    }
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
});
