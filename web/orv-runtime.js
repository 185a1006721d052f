// Runs the toolchain's WebAssembly tools on files kept in memory, in a page
// or under node. Each run gets a fresh instance of the tool's module (the
// tools keep their state in globals, as on the command line), with the
// files copied into /playground, its current folder, and every file found there
// afterwards copied back out. The compiled modules are kept.
(function (root) {
  'use strict';
  const compiled = {};

  function base64ToBytes(text) {
    if (typeof Buffer !== 'undefined') return new Uint8Array(Buffer.from(text, 'base64'));
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  function compile(tool) {
    if (!root.ORV_WASM || !root.ORV_WASM[tool]) throw new Error('no such tool: ' + tool);
    if (!compiled[tool]) compiled[tool] = WebAssembly.compile(base64ToBytes(root.ORV_WASM[tool]));
    return compiled[tool];
  }

  // A tool's module, ready for callMain, reading stdin from io.stdin and
  // writing every byte of stdout and stderr to io.stdout and io.stderr.
  async function instantiate(tool, io) {
    const mod = await compile(tool);
    return root.ORV_TOOLS[tool]({
      noInitialRun: true,
      // Never process.exit under node: the exit becomes callMain's result.
      quit: (status, toThrow) => { throw toThrow; },
      instantiateWasm(info, receive) {
        WebAssembly.instantiate(mod, info).then((instance) => receive(instance));
        return {};
      },
      preRun: [(m) => m.FS.init(io.stdin, io.stdout, io.stderr)],
      print: () => {},
      printErr: () => {},
    });
  }

  function makeDirs(FS, path) {
    const parts = path.split('/');
    let dir = '';
    for (let i = 0; i < parts.length - 1; i++) {
      dir += (i ? '/' : '') + parts[i];
      if (parts[i] === '' || parts[i] === '.') continue;
      try { FS.mkdir(dir); } catch (e) { /* there already */ }
    }
  }

  function collect(FS, dir, prefix, into) {
    for (const name of FS.readdir(dir)) {
      if (name === '.' || name === '..') continue;
      const path = dir + '/' + name;
      const stat = FS.stat(path);
      if (FS.isDir(stat.mode)) collect(FS, path, prefix + name + '/', into);
      else into[prefix + name] = { data: FS.readFile(path), mode: stat.mode & 0o777 };
    }
  }

  function asBytes(data) {
    return typeof data === 'string' ? new TextEncoder().encode(data) : data;
  }

  // Runs TOOL with ARGS over FILES ({path: string or Uint8Array}, relative
  // to the folder it runs in, options.cwd; options.dirs names folders to
  // make there besides those of the files); returns {status, stdout, stderr
  // (strings), files: {path: {data, mode}}}.
  async function run(tool, args, files, options) {
    options = options || {};
    const input = asBytes(options.stdin || '');
    let pos = 0;
    const out = [], err = [];
    const m = await instantiate(tool, {
      stdin: () => (pos < input.length ? input[pos++] : null),
      stdout: (c) => { if (c !== null) out.push(c); },
      stderr: (c) => { if (c !== null) err.push(c); },
    });
    // The folder the tool runs in: /playground, or another (absolute) one, for
    // outputs that name it, as debug information does.
    const cwd = options.cwd || '/playground';
    makeDirs(m.FS, cwd + '/');
    m.FS.chdir(cwd);
    for (const dir of options.dirs || []) makeDirs(m.FS, dir + '/');
    for (const [path, data] of Object.entries(files || {})) {
      makeDirs(m.FS, path);
      m.FS.writeFile(path, asBytes(data));
    }
    if (options.env) Object.assign(m.ENV, options.env);
    let status;
    try {
      status = m.callMain(args);
    } catch (e) {
      if (e && typeof e.status === 'number') status = e.status;
      else throw e;
    }
    const after = {};
    collect(m.FS, cwd, '', after);
    const text = (codes) => new TextDecoder().decode(Uint8Array.from(codes));
    return { status, stdout: text(out), stderr: text(err), files: after };
  }

  // The simulator as a debugger: a module of orvsim kept between calls.
  async function simulator() {
    const m = await instantiate('orvsim', { stdin: () => null, stdout: () => {}, stderr: () => {} });
    const call = (name, types, args) => JSON.parse(m.ccall(name, 'string', types, args));
    return {
      module: m,
      // Loads the image (and its .dbg) from FILES, which hold both, for the
      // CPU and the machine (example, c64, nes or rom).
      open(files, image, cpu, input, machine) {
        try { m.FS.mkdir('/playground'); } catch (e) { /* there already */ }
        for (const [path, data] of Object.entries(files)) {
          makeDirs(m.FS, '/playground/' + path);
          m.FS.writeFile('/playground/' + path, asBytes(data));
        }
        m.FS.chdir('/playground');
        return call('web_sim_open', ['string', 'string', 'string', 'string'],
          [image, cpu || '6502', input || '', machine || 'example']);
      },
      breakpoints: (list) => call('web_sim_breakpoints', ['string'], [list.join('\n')]),
      resume: (mode, budget, fresh) => call('web_sim_resume', ['number', 'number', 'number'], [mode, budget, fresh ? 1 : 0]),
      state: () => call('web_sim_state', [], []),
      disassemble: (addr, count) => call('web_sim_disassemble', ['number', 'number'], [addr, count]),
      memory() {
        const at = m.ccall('web_sim_memory', 'number', [], []);
        return m.HEAPU8.subarray(at, at + 0x10000);
      },
    };
  }

  root.ORV = { run, simulator };
  if (typeof module === 'object' && module.exports) module.exports = root.ORV;
})(typeof globalThis !== 'undefined' ? globalThis : this);
