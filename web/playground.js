// The playground page: an editor of several files, the build commands run
// by the WebAssembly tools (ORV.run), and the simulator as a debugger
// (ORV.simulator). Everything stays in the page; a shared link carries the
// files compressed in its fragment.
(function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const hex = (v, n) => v.toString(16).toUpperCase().padStart(n, '0');

  const SRC = window.ORV_SOURCES;
  const MACHINES = window.ORV_MACHINES;

  const EXAMPLES = {
    hello: {
      cpu: '6502',
      files: { 'hello.s': SRC['examples/hello.s'] },
      commands: 'orva -g -l hello.s\norvbind -g -m -o hello.bin hello.obj',
    },
    calc: {
      cpu: '6502',
      files: {
        'calc.s': SRC['examples/calc.s'], 'calcout.s': SRC['examples/calcout.s'],
        'data.s': SRC['examples/data.s'], 'lib/args.inc': SRC['examples/lib/args.inc'],
      },
      commands: 'orva -g -l -o calc calc.s calcout.s\norva -g -l data.s\norvbind -g -m -o calc.bin calc.obj data.obj',
    },
    sum65c02: {
      cpu: '65c02',
      files: { 'sum65c02.s': SRC['web/examples/sum65c02.s'] },
      commands: 'orva --cpu 65c02 -g -l sum65c02.s\norvbind -g -m -o sum65c02.bin sum65c02.obj',
    },
    c64: {
      machine: 'c64',
      files: { 'hello.s': SRC['examples/c64/hello.s'] },
      commands: 'orva -g -l hello.s\norvbind -t c64 -g -m -o hello.prg hello.obj',
    },
    nes: {
      machine: 'nes',
      files: { 'hello.s': SRC['examples/nes/hello.s'], 'font.s': SRC['examples/nes/font.s'] },
      commands: 'orva -g -l font.s\norvbind -r -f raw -b 0 -o font.chr font.obj\norva -g -l hello.s\n' +
                'orvbind -t nes -g -m --chr font.chr -o hello.nes hello.obj',
    },
    rom: {
      machine: 'rom',
      files: { 'hello.s': SRC['examples/rom/hello.s'] },
      commands: 'orva -g -l hello.s\norvbind -t rom -g -m -o hello.bin hello.obj',
    },
  };

  // What the page holds.
  const state = {
    files: {},          // name -> text: the project's sources
    order: [],          // the tabs' order
    current: null,      // the file in the editor
    commands: '',
    cpu: '6502',
    machine: 'example', // the machine linked for and run on
    runMachine: 'example',  // the one the last link was for
    outputs: {},        // name -> Uint8Array: what the tools wrote
    system: {},         // each machine's runtime.run and c.olb (in its folder), built from their sources
    built: {},          // the machines whose files are in system
    diagnostics: [],    // {file, line, col, severity, text}
    breakpoints: {},    // file -> Set of lines
    sim: null,          // the debugger, once an image is loaded
    simState: null,     // its last state
    running: false,
    pauseAsked: false,
    image: null,        // the image's name, from the last link
    memBefore: null,    // memory at the previous stop, to mark changes
  };

  // ---------------------------------------------------------------- status
  function setStatus(text) { $('status').textContent = text; }
  function log(text) {
    const el = $('log');
    el.textContent += text;
    el.scrollTop = el.scrollHeight;
  }

  // ---------------------------------------------------------- highlighting
  const MNEMONICS = new Set(('ADC AND ASL BCC BCS BEQ BIT BMI BNE BPL BRK BVC BVS CLC CLD CLI CLV CMP CPX CPY ' +
    'DEC DEX DEY EOR INC INX INY JMP JSR LDA LDX LDY LSR NOP ORA PHA PHP PLA PLP ROL ROR RTI RTS SBC SEC SED ' +
    'SEI STA STX STY TAX TAY TSX TXA TXS TYA ' +
    'BRA PHX PHY PLX PLY STZ TRB TSB WAI STP ' +
    'BBR0 BBR1 BBR2 BBR3 BBR4 BBR5 BBR6 BBR7 BBS0 BBS1 BBS2 BBS3 BBS4 BBS5 BBS6 BBS7 ' +
    'RMB0 RMB1 RMB2 RMB3 RMB4 RMB5 RMB6 RMB7 SMB0 SMB1 SMB2 SMB3 SMB4 SMB5 SMB6 SMB7 ' +
    'SLO RLA SRE RRA SAX LAX DCP ISC ANC ALR ARR SBX LAS SHA SHX SHY TAS SKB SKW JAM XAA ANE LXA ' +
    'LBCC LBCS LBEQ LBMI LBNE LBPL LBVC LBVS LBRA LDAX').split(' '));

  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const span = (cls, text) => (text ? '<span class="' + cls + '">' + esc(text) + '</span>' : '');

  // The end of the operand field: a blank outside a string or a character
  // constant, or a ';'.
  function operandEnd(line, from) {
    let i = from;
    while (i < line.length) {
      const c = line[i];
      if (c === '"') {
        const close = line.indexOf('"', i + 1);
        i = close < 0 ? line.length : close + 1;
      } else if (c === "'") {
        i += line[i + 2] === "'" ? 3 : 2;
      } else if (c === ' ' || c === '\t' || c === ';') {
        return i;
      } else {
        i++;
      }
    }
    return line.length;
  }

  function operandHtml(text) {
    return esc(text).replace(/("[^"]*"?|'.'?)|(\$[0-9A-Fa-f]+|%[01]+|@[0-7]+|\^[odxODX][0-9A-Fa-f]+|\b[0-9]+\b)/g,
      (m, str, num) => (str ? '<span class="t-string">' + str + '</span>' : '<span class="t-number">' + num + '</span>'));
  }

  // One line as HTML: label, operation, operands and comment, as orva reads
  // the fields.
  function lineHtml(line) {
    let html = '';
    let i = 0;
    if (line[0] === ';' || line[0] === '*') return span('t-comment', line);
    if (line.length && line[0] !== ' ' && line[0] !== '\t' && line[0] !== '.') {
      while (i < line.length && line[i] !== ' ' && line[i] !== '\t' && line[i] !== ';') i++;
      html += span(line[0] === '@' ? 't-local' : 't-label', line.slice(0, i));
    }
    let j = i;
    while (j < line.length && (line[j] === ' ' || line[j] === '\t')) j++;
    html += esc(line.slice(i, j));
    if (j >= line.length) return html;
    if (line[j] === ';') return html + span('t-comment', line.slice(j));
    let k = j;
    while (k < line.length && line[k] !== ' ' && line[k] !== '\t' && line[k] !== ';') k++;
    const op = line.slice(j, k);
    const upper = op.toUpperCase();
    html += span(op[0] === '.' ? 't-directive' : MNEMONICS.has(upper) ? 't-mnemonic' : 't-macro', op);
    let m = k;
    while (m < line.length && (line[m] === ' ' || line[m] === '\t')) m++;
    html += esc(line.slice(k, m));
    if (m >= line.length) return html;
    if (line[m] === ';') return html + span('t-comment', line.slice(m));
    const end = operandEnd(line, m);
    html += operandHtml(line.slice(m, end));
    return html + span('t-comment', line.slice(end));
  }

  // The editor's colours, error columns and current line, behind the
  // transparent text area.
  function renderHighlight() {
    const text = $('source').value;
    const lines = text.split('\n');
    const marks = diagnosticsOf(state.current);
    const curLine = currentLineOf(state.current);
    const html = lines.map((line, n) => {
      let h = lineHtml(line);
      const d = marks.find((x) => x.line === n + 1 && x.col);
      if (d) {
        // Underline from the column to the end of the word there.
        const col = Math.min(d.col - 1, line.length);
        let end = col;
        while (end < line.length && !/[\s,]/.test(line[end])) end++;
        if (end === col) end = Math.min(col + 1, line.length);
        h = lineHtml(line.slice(0, col)) + '<span class="t-errcol">' + esc(line.slice(col, end) || ' ') + '</span>' +
            esc(line.slice(end));
      }
      return n + 1 === curLine ? '<span class="cur-line">' + (h || ' ') + '</span>' : h;
    }).join('\n');
    $('highlight').innerHTML = html + '\n';
    renderGutter(lines.length, marks, curLine);
  }

  function renderGutter(count, marks, curLine) {
    const bps = state.breakpoints[state.current] || new Set();
    const g = $('gutter');
    const parts = [];
    for (let n = 1; n <= count; n++) {
      const d = marks.find((x) => x.line === n);
      const cls = [bps.has(n) ? 'bp' : '', d ? (d.severity === 'warning' ? 'warn' : 'err') : '', n === curLine ? 'cur' : '']
        .filter(Boolean).join(' ');
      const title = d ? ' title="' + esc(d.text).replace(/"/g, '&quot;') + '"' : '';
      parts.push('<div data-line="' + n + '"' + (cls ? ' class="' + cls + '"' : '') + title + '>' + n + '</div>');
    }
    g.innerHTML = parts.join('');
  }

  function diagnosticsOf(file) { return state.diagnostics.filter((d) => d.file === file); }

  function currentLineOf(file) {
    const s = state.simState;
    return s && !s.ended && s.file === file ? s.line : 0;
  }

  // ------------------------------------------------------------- the tabs
  function renderTabs() {
    const tabs = $('tabs');
    tabs.innerHTML = '';
    for (const name of state.order) {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'tab');
      b.setAttribute('aria-selected', String(name === state.current));
      b.setAttribute('aria-controls', 'source');
      b.tabIndex = name === state.current ? 0 : -1;
      b.textContent = name;
      b.dataset.file = name;
      b.addEventListener('click', () => openFile(name));
      b.addEventListener('keydown', (e) => {
        const i = state.order.indexOf(name);
        if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
          const next = state.order[(i + (e.key === 'ArrowRight' ? 1 : state.order.length - 1)) % state.order.length];
          openFile(next);
          tabs.querySelector('[data-file="' + CSS.escape(next) + '"]').focus();
        }
      });
      tabs.appendChild(b);
    }
  }

  function openFile(name) {
    if (state.current !== null) state.files[state.current] = $('source').value;
    state.current = name;
    $('source').value = state.files[name] || '';
    $('source').setAttribute('aria-label', 'Source of ' + name);
    renderTabs();
    renderHighlight();
    sizeEditor();
  }

  function sizeEditor() {
    const lines = $('source').value.split('\n').length;
    $('source').style.height = (lines * 18 + 12) + 'px';
    $('source').style.width = Math.max(...$('source').value.split('\n').map((l) => l.length), 40) + 8 + 'ch';
  }

  function loadProject(p) {
    state.files = Object.assign({}, p.files);
    state.order = Object.keys(p.files);
    state.commands = p.commands;
    state.cpu = p.cpu || '6502';
    state.machine = p.machine || 'example';
    state.current = null;
    state.outputs = {};
    state.diagnostics = [];
    state.breakpoints = {};
    state.sim = null;
    state.simState = null;
    $('commands').value = p.commands;
    $('cpu').value = state.cpu;
    $('machine').value = state.machine;
    $('output').textContent = '';
    $('messages').innerHTML = '';
    $('log').textContent = '';
    openFile(state.order[0]);
    renderMachine();
  }

  // ---------------------------------------------------------- the building
  // A command line split at blanks; "..." keeps blanks.
  function splitCommand(line) {
    const args = [];
    const re = /"([^"]*)"|(\S+)/g;
    let m;
    while ((m = re.exec(line)) !== null) args.push(m[1] !== undefined ? m[1] : m[2]);
    return args;
  }

  function inputFiles() {
    state.files[state.current] = $('source').value;
    return Object.assign({}, state.system, state.outputs, state.files);
  }

  // A machine's start-up module and default library, from their sources,
  // as the build makes them (examples/machines.cmake), with their debug
  // information so that their lines show too: in the machine's folder,
  // where orvbind -t looks for them.
  async function buildSystem(machine) {
    if (state.built[machine]) return;
    const folder = machine === 'example' ? '' : machine;
    const entry = MACHINES.find((m) => m.folder === folder);
    if (!entry) throw new Error('no start-up module for the machine ' + machine);
    const sources = {};
    for (const [name, text] of Object.entries(SRC)) if (name.startsWith('examples/')) sources[name] = text;
    const into = folder ? folder + '/' : '';
    const rt = await ORV.run('orva', ['-q', '-g', '-o', 'runtime', entry.runtime], sources);
    if (rt.status !== 0) throw new Error('the start-up module did not assemble: ' + rt.stderr);
    state.system[into + 'runtime.run'] = rt.files['runtime.obj'].data;
    state.system[into + 'runtime.dbg'] = rt.files['runtime.dbg'].data;
    const objects = {};
    const names = [];
    for (const source of entry.modules) {
      const name = source.replace(/^.*\//, '').replace(/\.s$/, '');
      const r = await ORV.run('orva', ['-q', '-g', '-o', name, source], sources);
      if (r.status !== 0) throw new Error(name + ' did not assemble: ' + r.stderr);
      objects[name + '.obj'] = r.files[name + '.obj'].data;
      state.system[into + name + '.dbg'] = r.files[name + '.dbg'].data;
      names.push(name + '.obj');
    }
    const lib = await ORV.run('orvstow', ['a', 'c.olb', ...names], objects);
    if (lib.status !== 0) throw new Error('the library was not made: ' + lib.stderr);
    state.system[into + 'c.olb'] = lib.files['c.olb'].data;
    state.built[machine] = true;
  }

  const DIAG = /^(.+?):(\d+)(?::(\d+))?: (error|warning): (.*)$/;

  function takeDiagnostics(stderr) {
    for (const line of stderr.split('\n')) {
      const m = DIAG.exec(line);
      if (m) state.diagnostics.push({ file: m[1], line: +m[2], col: m[3] ? +m[3] : 0, severity: m[4], text: m[5] });
    }
  }

  function renderMessages(extra) {
    const ul = $('messages');
    ul.innerHTML = '';
    for (const d of state.diagnostics) {
      const li = document.createElement('li');
      li.className = d.severity;
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = d.file + ':' + d.line + (d.col ? ':' + d.col : '') + ': ' + d.severity + ': ' + d.text;
      b.addEventListener('click', () => goToLine(d.file, d.line, d.col));
      li.appendChild(b);
      ul.appendChild(li);
    }
    for (const text of extra || []) {
      const li = document.createElement('li');
      li.className = text.ok ? 'ok' : 'error';
      li.textContent = text.text;
      ul.appendChild(li);
    }
  }

  function goToLine(file, line, col) {
    if (!(file in state.files)) return;
    openFile(file);
    const ta = $('source');
    const lines = ta.value.split('\n');
    let pos = 0;
    for (let i = 0; i < line - 1 && i < lines.length; i++) pos += lines[i].length + 1;
    pos += Math.max(0, (col || 1) - 1);
    ta.focus();
    ta.setSelectionRange(pos, pos);
    const editor = $('editor');
    editor.scrollTop = Math.max(0, (line - 5) * 18);
  }

  // Runs the command lines whose tool is in TOOLS, in order; false when one
  // failed.
  async function runCommands(tools) {
    state.commands = $('commands').value;
    const lines = state.commands.split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
    const notes = [];
    let ok = true;
    for (const line of lines) {
      const args = splitCommand(line);
      const tool = args.shift();
      if (!['orva', 'orvstow', 'orvbind', 'orvdump'].includes(tool)) {
        notes.push({ text: 'not a command of the page: ' + line });
        ok = false;
        break;
      }
      if (!tools.includes(tool)) continue;
      if (tool === 'orva' && state.cpu !== '6502' && !args.includes('--cpu')) args.unshift('--cpu', state.cpu);
      let machine = 'example';
      if (tool === 'orvbind') {
        // The machine of the page, unless the line names its own or links
        // bytes of its own (no start-up module, or a format of its own).
        const t = args.findIndex((a) => a === '-t' || a === '--target');
        const own = args.some((a) => a === '-r' || /^-f/.test(a));
        if (t >= 0) machine = args[t + 1];
        else if (state.machine !== 'example' && !own) args.unshift('-t', (machine = state.machine));
        if (!args.includes('-r') && MACHINES.some((m) => (m.folder || 'example') === machine)) await buildSystem(machine);
      }
      const before = inputFiles();
      const r = await ORV.run(tool, args, before);
      log('$ ' + tool + ' ' + args.join(' ') + '\n' + r.stdout + r.stderr + (r.status ? '(status ' + r.status + ')\n' : ''));
      takeDiagnostics(r.stderr);
      for (const [name, f] of Object.entries(r.files)) {
        if (name in state.files) continue;
        const old = before[name];
        if (!old || typeof old === 'string' || old.length !== f.data.length || old.some((b, i) => b !== f.data[i]))
          state.outputs[name] = f.data;
      }
      if (tool === 'orvbind') {
        const o = args.indexOf('-o');
        state.image = o >= 0 ? args[o + 1] : 'foo.com';
        state.linkArgs = args;
        state.runMachine = machine;
      }
      if (r.status !== 0) {
        const first = r.stderr.split('\n').find((l) => l) || 'status ' + r.status;
        notes.push({ text: tool + ' failed: ' + first });
        ok = false;
        break;
      }
    }
    if (ok) notes.push({ ok: true, text: tools.includes('orvbind') ? 'built ' + (state.image || '') : 'assembled' });
    renderMessages(notes);
    renderOutputs();
    renderHighlight();
    return ok;
  }

  async function assemble() {
    state.diagnostics = [];
    $('log').textContent = '';
    return runCommands(['orva']);
  }

  async function link() {
    state.diagnostics = [];
    return runCommands(['orvstow', 'orvbind', 'orvdump']);
  }

  async function build() {
    state.diagnostics = [];
    $('log').textContent = '';
    return runCommands(['orva', 'orvstow', 'orvbind', 'orvdump']);
  }

  function renderOutputs() {
    const sel = $('listing-file');
    const lists = Object.keys(state.outputs).filter((f) => f.endsWith('.lst'));
    const keep = sel.value;
    sel.innerHTML = lists.map((f) => '<option>' + esc(f) + '</option>').join('');
    if (lists.includes(keep)) sel.value = keep;
    showListing();
    const map = Object.keys(state.outputs).find((f) => f.endsWith('.map'));
    $('map').textContent = map ? new TextDecoder().decode(state.outputs[map]) : '';
  }

  function showListing() {
    const f = $('listing-file').value;
    $('listing').textContent = f && state.outputs[f] ? new TextDecoder().decode(state.outputs[f]) : '';
  }

  // ---------------------------------------------------------- the machine
  function breakpointList() {
    const list = [];
    for (const [file, lines] of Object.entries(state.breakpoints))
      for (const line of lines) list.push(file + ':' + line);
    return list;
  }

  async function loadImage() {
    if (!state.image || !state.outputs[state.image]) {
      setStatus('Nothing to run: build the program first.');
      return false;
    }
    // Every file the build wrote: orvsim finds the image's .dbg among them
    // (IMAGE.dbg, or IMAGE.bin.dbg where IMAGE.dbg is an object's).
    const files = Object.assign({}, state.outputs);
    state.sim = await ORV.simulator();
    const s = state.sim.open(files, state.image, state.cpu, $('input').value, state.runMachine);
    if (s.error) {
      setStatus('orvsim: ' + s.error);
      state.sim = null;
      return false;
    }
    state.sim.breakpoints(breakpointList());
    state.simState = s;
    state.memBefore = state.sim.memory().slice();
    $('output').textContent = '';
    renderMachine();
    setStatus('Loaded ' + state.image + ': stopped before its first instruction.');
    return true;
  }

  // Runs in MODE in slices, so that the page answers (and Pause works)
  // while the program runs.
  async function go(mode) {
    if (!state.sim || (state.simState && state.simState.ended)) {
      if (!(await loadImage())) return;
    }
    if (state.running) return;
    state.running = true;
    state.pauseAsked = false;
    updateButtons();
    state.memBefore = state.sim.memory().slice();
    let fresh = true;
    let s;
    const started = performance.now();
    for (;;) {
      s = state.sim.resume(mode, 2000000, fresh);
      fresh = false;
      if (!s.running || state.pauseAsked) break;
      $('output').textContent = s.output;
      $('counts').textContent = 'instructions ' + s.instructions + ', cycles ' + s.cycles;
      await new Promise((r) => setTimeout(r, 0));
    }
    state.running = false;
    state.simState = s;
    if (s.running && state.pauseAsked) s.note = 'paused at ' + s.where;
    renderMachine();
    updateButtons();
    const ms = Math.round(performance.now() - started);
    setStatus(s.ended ? 'The program ended with status ' + s.status + (s.note ? ' (' + s.note + ')' : '') + '.'
                      : (s.note || 'stopped') + ' after ' + ms + ' ms.');
    if (s.file && !s.ended && s.file in state.files && s.file !== state.current) openFile(s.file);
    else renderHighlight();
  }

  async function runProgram() {
    if (!(await loadImage())) return;
    await go(0);
  }

  async function buildAndRun() {
    if (!(await build())) {
      setStatus('The build failed: see Messages.');
      return;
    }
    await runProgram();
  }

  function renderMachine() {
    const s = state.simState;
    const set = (id, v) => { $(id).textContent = v; };
    if (!s) {
      for (const r of ['pc', 'a', 'x', 'y', 's', 'p', 'flags']) set('reg-' + r, '-');
      set('counts', 'instructions 0, cycles 0');
      set('where', '');
      $('disassembly').innerHTML = '';
      $('memory').textContent = '';
      return;
    }
    set('reg-pc', hex(s.pc, 4)); set('reg-a', hex(s.a, 2)); set('reg-x', hex(s.x, 2)); set('reg-y', hex(s.y, 2));
    set('reg-s', hex(s.s, 2)); set('reg-p', hex(s.p, 2)); set('reg-flags', s.flags);
    set('counts', 'instructions ' + s.instructions + ', cycles ' + s.cycles);
    set('where', s.ended ? 'ended, status ' + s.status : s.where);
    $('output').textContent = s.output;
    renderDisassembly(s);
    renderMemory();
  }

  function renderDisassembly(s) {
    const ol = $('disassembly');
    ol.innerHTML = '';
    if (!state.sim) return;
    for (const row of state.sim.disassemble(s.pc, 12)) {
      const li = document.createElement('li');
      if (row.addr === s.pc) {
        li.className = 'cur';
        li.setAttribute('aria-current', 'step');
      }
      li.textContent = '$' + hex(row.addr, 4) + '  ' + row.bytes.padEnd(9) + ' ' + row.text.padEnd(16) +
                       (row.label ? ' ' + row.label : '') + (row.where ? '  ' + row.where : '');
      ol.appendChild(li);
    }
  }

  function renderMemory() {
    if (!state.sim) return;
    const mem = state.sim.memory();
    const from = (parseInt($('mem-addr').value, 16) || 0) & 0xFFF0;
    const before = state.memBefore;
    const rows = [];
    for (let r = 0; r < 16; r++) {
      const at = (from + r * 16) & 0xFFFF;
      let line = hex(at, 4) + ' ';
      let text = '';
      for (let i = 0; i < 16; i++) {
        const a = (at + i) & 0xFFFF;
        const b = hex(mem[a], 2);
        line += ' ' + (before && before[a] !== mem[a] ? '<span class="changed" title="was ' + hex(before[a], 2) + '">' + b + '</span>' : b);
        text += mem[a] >= 32 && mem[a] < 127 ? String.fromCharCode(mem[a]) : '.';
      }
      rows.push(line + '  ' + esc(text));
    }
    $('memory').innerHTML = rows.join('\n');
  }

  function updateButtons() {
    for (const id of ['build-run', 'assemble', 'link', 'run', 'load', 'step', 'stepi', 'next', 'finish', 'continue'])
      $(id).disabled = state.running;
    $('pause').disabled = !state.running;
  }

  function toggleBreakpoint(file, line) {
    const set = state.breakpoints[file] || (state.breakpoints[file] = new Set());
    if (set.has(line)) set.delete(line);
    else set.add(line);
    if (!set.size) delete state.breakpoints[file];
    if (state.sim) state.sim.breakpoints(breakpointList());
    renderHighlight();
  }

  // ------------------------------------------------------ sharing, saving
  const toBase64Url = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  };
  const fromBase64Url = (text) => {
    const raw = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(raw, (c) => c.charCodeAt(0));
  };

  async function squeeze(bytes, how) {
    const stream = new Blob([bytes]).stream().pipeThrough(how);
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  async function shareLink() {
    state.files[state.current] = $('source').value;
    const project = { files: state.files, order: state.order, commands: $('commands').value, cpu: state.cpu,
      machine: state.machine };
    const packed = await squeeze(new TextEncoder().encode(JSON.stringify(project)), new CompressionStream('deflate-raw'));
    const url = location.href.replace(/#.*$/, '') + '#p=' + toBase64Url(packed);
    history.replaceState(null, '', url);
    $('share-url').value = url;
    $('share-url').select();
    if (navigator.clipboard && window.isSecureContext) navigator.clipboard.writeText(url).catch(() => {});
    setStatus('The link to this program is in the Link field (and the address bar).');
    return url;
  }

  async function projectFromLink() {
    const m = /#p=([A-Za-z0-9_-]+)/.exec(location.hash);
    if (!m) return null;
    const bytes = await squeeze(fromBase64Url(m[1]), new DecompressionStream('deflate-raw'));
    const p = JSON.parse(new TextDecoder().decode(bytes));
    const files = {};
    for (const name of p.order || Object.keys(p.files)) files[name] = String(p.files[name]);
    return { files, commands: String(p.commands || ''), cpu: p.cpu, machine: p.machine };
  }

  function download(name, bytes) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    a.download = name.replace(/^.*\//, '');
    document.body.appendChild(a);
    a.click();
    setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  }

  async function downloadPrg() {
    if (!state.linkArgs) {
      setStatus('Build the program first.');
      return;
    }
    if (state.runMachine === 'c64') {
      download(state.image, state.outputs[state.image]);  // a C64 program is a PRG already
      return;
    }
    if (state.runMachine !== 'example') {
      setStatus('A PRG file is for the example machine or the C64.');
      return;
    }
    // The last link again, as a PRG file.
    const args = [];
    for (let i = 0; i < state.linkArgs.length; i++) {
      const a = state.linkArgs[i];
      if (a === '-o' || a === '-L' || a === '-f' || a === '-t' || a === '--target' || a === '--chr') { i++; continue; }
      if (a === '-g' || a === '-m' || /^-f./.test(a)) continue;
      args.push(a);
    }
    const name = state.image.replace(/\.[^./]*$/, '') + '.prg';
    const r = await ORV.run('orvbind', ['-f', 'prg', '-o', name, ...args], inputFiles());
    if (r.status !== 0) {
      setStatus('orvbind -f prg failed: ' + r.stderr);
      return;
    }
    download(name, r.files[name].data);
  }

  // ------------------------------------------------------------ the wiring
  function wire() {
    const ta = $('source');
    ta.addEventListener('input', () => {
      state.files[state.current] = ta.value;
      renderHighlight();
      sizeEditor();
    });
    ta.addEventListener('keydown', (e) => {
      if (e.key === 'Tab' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
        // A tab character, as assembly is written; Escape then Tab leaves.
        if (ta.dataset.escaped === '1') { ta.dataset.escaped = ''; return; }
        e.preventDefault();
        ta.setRangeText('\t', ta.selectionStart, ta.selectionEnd, 'end');
        ta.dispatchEvent(new Event('input'));
      } else if (e.key === 'Escape') {
        ta.dataset.escaped = '1';
      } else if (e.key === 'F9') {
        e.preventDefault();
        toggleBreakpoint(state.current, ta.value.slice(0, ta.selectionStart).split('\n').length);
      }
    });
    $('gutter').addEventListener('click', (e) => {
      const div = e.target.closest('[data-line]');
      if (div) toggleBreakpoint(state.current, +div.dataset.line);
    });
    const busy = (f) => async () => {
      try {
        await f();
      } catch (err) {
        state.running = false;
        updateButtons();
        setStatus('Error: ' + (err && err.message ? err.message : err));
      }
    };
    $('build-run').addEventListener('click', busy(buildAndRun));
    $('assemble').addEventListener('click', busy(async () => setStatus((await assemble()) ? 'Assembled.' : 'Assembly failed: see Messages.')));
    $('link').addEventListener('click', busy(async () => setStatus((await link()) ? 'Linked ' + state.image + '.' : 'The link failed: see Messages.')));
    $('run').addEventListener('click', busy(runProgram));
    $('load').addEventListener('click', busy(loadImage));
    $('continue').addEventListener('click', busy(() => go(0)));
    $('stepi').addEventListener('click', busy(() => go(1)));
    $('step').addEventListener('click', busy(() => go(3)));
    $('next').addEventListener('click', busy(() => go(4)));
    $('finish').addEventListener('click', busy(() => go(5)));
    $('pause').addEventListener('click', () => { state.pauseAsked = true; });
    $('share').addEventListener('click', busy(shareLink));
    $('download-image').addEventListener('click', () => state.image && state.outputs[state.image]
      ? download(state.image, state.outputs[state.image]) : setStatus('Build the program first.'));
    $('download-dbg').addEventListener('click', () => {
      const whole = state.image + '.dbg', short = state.image && state.image.replace(/\.[^./]*$/, '') + '.dbg';
      const dbg = state.image && (state.outputs[whole] ? whole : short);
      if (dbg && state.outputs[dbg]) download(dbg, state.outputs[dbg]);
      else setStatus('Build the program with orvbind -g first.');
    });
    $('download-prg').addEventListener('click', busy(downloadPrg));
    $('example').addEventListener('change', () => {
      loadProject(EXAMPLES[$('example').value]);
      setStatus('Loaded the example ' + $('example').value + '.');
    });
    $('cpu').addEventListener('change', () => { state.cpu = $('cpu').value; });
    $('machine').addEventListener('change', () => { state.machine = $('machine').value; });
    $('mem-addr').addEventListener('change', renderMemory);
    $('listing-file').addEventListener('change', showListing);
    $('add-file').addEventListener('click', () => {
      const name = prompt('Name of the new file (for example util.s or defs.inc)');
      if (!name || name in state.files) return;
      state.files[name] = '';
      state.order.push(name);
      openFile(name);
    });
    $('remove-file').addEventListener('click', () => {
      if (state.order.length < 2 || !confirm('Remove ' + state.current + '?')) return;
      delete state.files[state.current];
      state.order = state.order.filter((f) => f !== state.current);
      state.current = null;
      openFile(state.order[0]);
    });
    document.addEventListener('keydown', (e) => {
      if (e.key === 'F5') { e.preventDefault(); busy(() => go(0))(); }
      if (e.key === 'F10') { e.preventDefault(); busy(() => go(3))(); }
      if (e.key === 'F11') { e.preventDefault(); busy(() => go(1))(); }
    });
  }

  async function start() {
    wire();
    let project = null;
    try {
      project = await projectFromLink();
    } catch (e) {
      setStatus('The link could not be read: ' + e.message);
    }
    loadProject(project || EXAMPLES.hello);
    updateButtons();
    try {
      await buildSystem('example');
      if (!project || $('status').textContent === 'Loading the tools...')
        setStatus(project ? 'Loaded the program of the link.' : 'Ready: press Build and run.');
      document.body.dataset.ready = '1';
    } catch (e) {
      setStatus('The tools could not start: ' + e.message);
    }
  }

  // For the page's tests and the console.
  window.playground = { state, build, assemble, runProgram, go, shareLink, toggleBreakpoint, loadProject, EXAMPLES };
  start();
})();
