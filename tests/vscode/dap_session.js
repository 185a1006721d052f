// orvsim --dap driven by @vscode/debugadapter-testsupport's DebugClient, as
// VS Code drives it, and by a raw client that sends broken messages and
// goes away mid-run.
//
// usage: node dap_session.js ORVSIM WORKDIR
// WORKDIR holds hello.bin (with hello.dbg), the example linked with -g, its
// sources as assembled, loop.bin (an endless loop) and echo.bin (copies its
// input to the output, then ends with status 3).
'use strict';
const assert = require('assert');
const cp = require('child_process');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const [orvsim, work] = process.argv.slice(2);
const file = name => path.join(work, name);
const hello = { program: file('hello.bin') };

async function withClient(body) {
  const dc = new DebugClient(orvsim, '--dap', 'orv');
  dc.defaultTimeout = 60000;  // generous: the suite may run on a loaded machine, under the sanitizers
  await dc.start();
  try {
    await body(dc);
  } finally {
    await dc.stop();
  }
}

// Sends a request and waits for the stop it leads to (listening before the
// request goes out, as the event may come with its response).
async function stoppedAt(dc, reason, send) {
  const [event] = await Promise.all([dc.waitForEvent('stopped'), send()]);
  assert.strictEqual(event.body.reason, reason);
  return (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
}

// [basename, line] of each frame.
const places = frames => frames.map(f => [f.source ? path.basename(f.source.path) : null, f.line]);

const tests = {
  async 'a session on the example: line breakpoint, stack, registers, steps, memory, output, exit'() {
    await withClient(async dc => {
      const output = [];
      dc.on('output', e => { if (e.body.category === 'stdout') output.push(e.body.output); });
      const init = await dc.initializeRequest();
      assert.ok(init.body.supportsConfigurationDoneRequest);
      assert.ok(init.body.supportsReadMemoryRequest);
      // Line 3 of hello.s puts no bytes: the breakpoint moves to line 4.
      const [bps] = await Promise.all([
        dc.waitForEvent('initialized').then(() =>
          dc.setBreakpointsRequest({ source: { path: file('hello.s') }, breakpoints: [{ line: 3 }, { line: 7 }] })),
        dc.launchRequest(hello),
      ]);
      assert.deepStrictEqual(bps.body.breakpoints.map(b => [b.verified, b.line]), [[true, 4], [true, 7]]);
      let frames = await stoppedAt(dc, 'breakpoint', () => dc.configurationDoneRequest());
      assert.deepStrictEqual(places(frames), [['hello.s', 4], ['runtime.s', 17]]);
      assert.strictEqual(frames[0].name, 'START');
      frames = await stoppedAt(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 }));
      assert.deepStrictEqual(places(frames), [['hello.s', 7], ['runtime.s', 17]]);

      const scopes = (await dc.scopesRequest({ frameId: frames[0].id })).body.scopes;
      const regs = (await dc.variablesRequest({ variablesReference: scopes[0].variablesReference })).body.variables;
      const value = name => regs.find(v => v.name === name).value;
      assert.strictEqual(value('A'), '$48');  // 'H'
      assert.strictEqual(value('X'), '$00');
      assert.strictEqual(value('PC'), '$' + frames[0].instructionPointerReference.slice(2));
      // The routine's data: what LOOP's instructions read (not its jumps' targets).
      const data = (await dc.variablesRequest({ variablesReference: scopes[2].variablesReference })).body.variables;
      assert.deepStrictEqual(data.map(v => [v.name, v.value]), [['MSG', '$48 (word $6548)']]);
      const set = await dc.setVariableRequest({ variablesReference: scopes[0].variablesReference, name: 'X', value: '$01' });
      assert.strictEqual(set.body.value, '$01');
      await dc.setVariableRequest({ variablesReference: scopes[0].variablesReference, name: 'X', value: '0' });

      // Into putc (a library member with its own lines), out, then over.
      frames = await stoppedAt(dc, 'step', () => dc.stepInRequest({ threadId: 1 }));
      assert.deepStrictEqual(places(frames), [['putc.s', 7], ['hello.s', 7], ['runtime.s', 17]]);
      frames = await stoppedAt(dc, 'step', () => dc.stepOutRequest({ threadId: 1 }));
      assert.deepStrictEqual(places(frames), [['hello.s', 8], ['runtime.s', 17]]);
      frames = await stoppedAt(dc, 'step', () => dc.nextRequest({ threadId: 1 }));
      assert.deepStrictEqual(places(frames), [['hello.s', 9], ['runtime.s', 17]]);

      const msg = await dc.evaluateRequest({ expression: 'MSG' });
      const mem = await dc.customRequest('readMemory', { memoryReference: msg.body.memoryReference, count: 5 });
      assert.strictEqual(Buffer.from(mem.body.data, 'base64').toString(), 'Hello');
      await dc.customRequest('writeMemory', { memoryReference: msg.body.memoryReference, offset: 1,
                                              data: Buffer.from('EY').toString('base64') });
      assert.strictEqual((await dc.evaluateRequest({ expression: 'X' })).body.result, '$01');

      const dis = await dc.customRequest('disassemble', { memoryReference: frames[0].instructionPointerReference,
                                                          instructionCount: 2 });
      assert.strictEqual(dis.body.instructions.length, 2);

      await dc.setBreakpointsRequest({ source: { path: file('hello.s') }, breakpoints: [] });
      const fbp = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'putc' }, { name: 'nosuch' }] });
      assert.deepStrictEqual(fbp.body.breakpoints.map(b => b.verified), [true, false]);
      frames = await stoppedAt(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 }));
      assert.deepStrictEqual(places(frames)[0], ['putc.s', 7]);
      await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
      const [exited] = await Promise.all([dc.waitForEvent('exited'), dc.waitForEvent('terminated'),
                                          dc.continueRequest({ threadId: 1 })]);
      assert.strictEqual(exited.body.exitCode, 0);
      // The H went out before "EY" was written over "el".
      assert.strictEqual(output.join(''), 'HEYlo, world!\n');
    });
  },

  async 'conditional and hit-counted breakpoints, a reverse-continue to the previous hit, logpoints'() {
    await withClient(async dc => {
      const logged = [];
      dc.on('output', e => { if (e.body.category === 'console') logged.push(e.body.output); });
      const init = await dc.initializeRequest();
      for (const c of ['supportsConditionalBreakpoints', 'supportsHitConditionalBreakpoints', 'supportsLogPoints',
                       'supportsStepBack'])
        assert.ok(init.body[c], c);
      // The second time A holds an 'o' at the call of putc: "world"'s.
      const [bps] = await Promise.all([
        dc.waitForEvent('initialized').then(() => dc.setBreakpointsRequest({
          source: { path: file('hello.s') },
          breakpoints: [{ line: 7, condition: "A == 'o'", hitCondition: '2' }, { line: 8, condition: 'X ==' }] })),
        dc.launchRequest(hello),
      ]);
      assert.deepStrictEqual(bps.body.breakpoints.map(b => b.verified), [true, false]);
      assert.strictEqual(bps.body.breakpoints[1].message, 'an expression ends too soon: X ==');
      const reg = async name => (await dc.evaluateRequest({ expression: name })).body.result;
      let frames = await stoppedAt(dc, 'breakpoint', () => dc.configurationDoneRequest());
      assert.deepStrictEqual(places(frames)[0], ['hello.s', 7]);
      assert.deepStrictEqual([await reg('A'), await reg('X')], ['$6F', '$08']);
      // Back to the hit before, the first 'o', with the registers of then.
      frames = await stoppedAt(dc, 'breakpoint', () => dc.customRequest('reverseContinue', { threadId: 1 }));
      assert.deepStrictEqual(places(frames)[0], ['hello.s', 7]);
      assert.deepStrictEqual([await reg('A'), await reg('X')], ['$6F', '$04']);
      frames = await stoppedAt(dc, 'step', () => dc.customRequest('stepBack', { threadId: 1 }));
      assert.deepStrictEqual(places(frames)[0], ['hello.s', 6]);
      // A logpoint prints and goes on to the end.
      await dc.setBreakpointsRequest({ source: { path: file('hello.s') },
                                       breakpoints: [{ line: 8, logMessage: 'x={X} a={A}' }] });
      await Promise.all([dc.waitForEvent('terminated'), dc.continueRequest({ threadId: 1 })]);
      assert.deepStrictEqual(logged.filter(t => t.startsWith('x=')).slice(0, 2), ['x=$04 a=$6F\n', 'x=$05 a=$2C\n']);
    });
  },

  async 'data breakpoints, hover and watch values, setExpression, loaded sources'() {
    await withClient(async dc => {
      const init = await dc.initializeRequest();
      for (const c of ['supportsDataBreakpoints', 'supportsSetExpression', 'supportsLoadedSourcesRequest'])
        assert.ok(init.body[c], c);
      await stoppedAt(dc, 'entry', () => Promise.all([
        dc.configurationSequence(), dc.launch({ program: file('hello.bin'), stopOnEntry: true })]));
      // A label's bytes, up to the next label.
      const info = await dc.customRequest('dataBreakpointInfo', { name: 'MSG' });
      assert.strictEqual(info.body.dataId, '$041D,15');
      // The first JSR PUTC writes its return address at $01FC-$01FD.
      const stack = await dc.customRequest('dataBreakpointInfo', { name: '$01FC' });
      const set = await dc.customRequest('setDataBreakpoints', { breakpoints: [{ dataId: stack.body.dataId },
                                                                              { dataId: 'nosuch,1' }] });
      assert.deepStrictEqual(set.body.breakpoints.map(b => b.verified), [true, false]);
      const [stopped] = await Promise.all([dc.waitForEvent('stopped'), dc.continueRequest({ threadId: 1 })]);
      assert.strictEqual(stopped.body.reason, 'data breakpoint');
      assert.deepStrictEqual(stopped.body.hitBreakpointIds, [set.body.breakpoints[0].id]);
      const frames = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
      assert.deepStrictEqual(places(frames)[0], ['putc.s', 7]);
      const value = async (expression, context) => (await dc.evaluateRequest({ expression, context })).body.result;
      assert.strictEqual(await value('[$01FC].w', 'hover'), '$0418');
      assert.strictEqual(await value('MSG', 'watch'), '$041D: $48 (bytes 48 65 6C 6C 6F 2C 20 77)');
      assert.strictEqual((await dc.customRequest('setExpression', { expression: 'A', value: '+74' })).body.value, '$4A');
      assert.strictEqual((await dc.customRequest('setExpression', { expression: '[MSG+1]', value: "'a" })).body.value, '$61');
      assert.strictEqual(await value('[MSG+1] + A', 'watch'), '$AB');
      await assert.rejects(dc.customRequest('setExpression', { expression: 'X', value: '100' }), /does not fit/);
      const sources = (await dc.customRequest('loadedSources')).body.sources.map(src => path.basename(src.path));
      assert.ok(sources.includes('hello.s') && sources.includes('putc.s'), sources.join(' '));
    });
  },

  async 'restart runs the program again from its start, with its breakpoints'() {
    await withClient(async dc => {
      const output = [];
      dc.on('output', e => { if (e.body.category === 'stdout') output.push(e.body.output); });
      const init = await dc.initializeRequest();
      assert.ok(init.body.supportsRestartRequest);
      await Promise.all([
        dc.waitForEvent('initialized').then(() => dc.setBreakpointsRequest({
          source: { path: file('hello.s') }, breakpoints: [{ line: 7, condition: "A == 'l'" }] })),
        dc.launchRequest(hello),
      ]);
      const x = async () => (await dc.evaluateRequest({ expression: 'X' })).body.result;
      await stoppedAt(dc, 'breakpoint', () => dc.configurationDoneRequest());
      assert.strictEqual(await x(), '$02');
      await stoppedAt(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 }));
      assert.strictEqual(await x(), '$03');
      await stoppedAt(dc, 'breakpoint', () => dc.customRequest('restart', {}));
      assert.strictEqual(await x(), '$02');
      assert.strictEqual(output.join(''), 'HelHe');
    });
  },

  async 'history 0 keeps none: stepBack is refused'() {
    await withClient(async dc => {
      await stoppedAt(dc, 'entry', () => Promise.all([
        dc.configurationSequence(), dc.launch({ program: file('hello.bin'), stopOnEntry: true, history: 0 })]));
      await assert.rejects(dc.customRequest('stepBack', { threadId: 1 }), /no history is kept/);
    });
  },

  async 'input from args, output events and the exit status'() {
    await withClient(async dc => {
      const output = [];
      dc.on('output', e => { if (e.body.category === 'stdout') output.push(e.body.output); });
      const [, exited] = await Promise.all([
        dc.configurationSequence(),
        dc.waitForEvent('exited'),
        dc.launch({ program: file('echo.bin'), args: ['one', 'two'] }),
      ]);
      assert.strictEqual(exited.body.exitCode, 3);
      assert.strictEqual(output.join(''), 'one\ntwo\n');
    });
  },

  async 'a program in another of the formats orvbind writes runs as the image does'() {
    for (const name of ['hello.prg', 'hello.hex']) {
      await withClient(async dc => {
        const output = [];
        dc.on('output', e => { if (e.body.category === 'stdout') output.push(e.body.output); });
        const [, exited] = await Promise.all([
          dc.configurationSequence(), dc.waitForEvent('exited'), dc.launch({ program: file(name) })]);
        assert.strictEqual(exited.body.exitCode, 0, name);
        assert.strictEqual(output.join(''), 'Hello, world!\n', name);
      });
    }
  },

  async 'pause in an endless loop, instruction breakpoints, stop on entry'() {
    await withClient(async dc => {
      let frames = await stoppedAt(dc, 'entry', () => Promise.all([
        dc.configurationSequence(), dc.launch({ program: file('loop.bin'), stopOnEntry: true })]));
      const ibp = await dc.customRequest('setInstructionBreakpoints',
                                         { breakpoints: [{ instructionReference: frames[0].instructionPointerReference,
                                                           offset: 3 }] });
      assert.ok(ibp.body.breakpoints[0].verified);
      frames = await stoppedAt(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 }));
      await dc.customRequest('setInstructionBreakpoints', { breakpoints: [] });
      await dc.continueRequest({ threadId: 1 });
      await new Promise(r => setTimeout(r, 300));
      frames = await stoppedAt(dc, 'pause', () => dc.pauseRequest({ threadId: 1 }));
      assert.deepStrictEqual(places(frames), [['loop.s', frames[0].line], ['runtime.s', 17]]);
      const threads = await dc.threadsRequest();
      assert.strictEqual(threads.body.threads.length, 1);
    });
  },

  async 'malformed messages get error responses, and the server goes on'() {
    const replies = await rawSession(Buffer.concat([
      frame('{"seq":1,"type":"request",'),                 // not JSON
      Buffer.from('Content-Length: x\r\n\r\n'),            // no usable length
      frame('[1,2]'),                                      // not a request
      frame('{"seq":2,"type":"request"}'),                  // no command
      frame('{"seq":3,"type":"request","command":"fly"}'),
      frame('{"seq":4,"type":"request","command":"stackTrace","arguments":{"threadId":1}}'),
      frame('{"seq":5,"type":"request","command":"launch","arguments":{"program":7}}'),
      frame('{"seq":6,"type":"request","command":"launch","arguments":{"program":"' + file('nosuch.bin') + '"}}'),
      frame('{"seq":66,"type":"request","command":"launch","arguments":{"program":"' + file('hello.bin') +
            '","dbg":"' + file('nosuch.dbg') + '"}}'),
      frame('{"seq":7,"type":"request","command":"launch","arguments":{"program":"' + file('hello.bin') + '"}}'),
      frame('{"seq":8,"type":"request","command":"readMemory","arguments":{"memoryReference":[]}}'),
      frame('{"seq":9,"type":"request","command":"setBreakpoints","arguments":{}}'),
      frame('{"seq":10,"type":"request","command":"threads"}'),
    ]), true);
    const responses = replies.filter(r => r.type === 'response');
    const failed = responses.filter(r => !r.success);
    assert.deepStrictEqual(failed.map(r => r.request_seq), [0, 0, 0, 2, 3, 4, 5, 6, 66, 8, 9]);
    for (const r of failed) assert.ok(r.message.length > 0);
    assert.deepStrictEqual(responses.filter(r => r.success).map(r => r.command), ['launch', 'threads']);
  },

  async 'a client that goes away mid-run'() {
    // A disconnect request while the loop runs, then the end of the input
    // without one: both end the server at once, status 0.
    const launch = frame('{"seq":1,"type":"request","command":"launch","arguments":{"program":"' + file('loop.bin') + '"}}');
    const done = frame('{"seq":2,"type":"request","command":"configurationDone"}');
    const bye = frame('{"seq":3,"type":"request","command":"disconnect"}');
    const replies = await rawSession(Buffer.concat([launch, done]), false, bye);
    assert.ok(replies.some(r => r.command === 'disconnect' && r.success));
    await rawSession(Buffer.concat([launch, done]), false, null);
  },
};

function frame(text) {
  return Buffer.concat([Buffer.from('Content-Length: ' + Buffer.byteLength(text) + '\r\n\r\n'), Buffer.from(text)]);
}

// Sends bytes to a fresh orvsim --dap; after a moment of running sends last
// (or, for null, just closes the input), and waits for the process to end
// with status 0 within a minute. Returns the messages it wrote.
function rawSession(bytes, closeAtOnce, last) {
  return new Promise((resolve, reject) => {
    const child = cp.spawn(orvsim, ['--dap'], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = Buffer.alloc(0);
    child.stdout.on('data', d => { out = Buffer.concat([out, d]); });
    const timer = setTimeout(() => { child.kill(); reject(new Error('orvsim --dap did not end')); }, 60000);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      if (code !== 0) return reject(new Error('orvsim --dap ended with ' + (signal || code)));
      const messages = [];
      for (let text = out.toString('latin1'); text.length;) {
        const m = /^Content-Length: (\d+)\r\n\r\n/.exec(text);
        if (!m) return reject(new Error('bad framing: ' + text.slice(0, 40)));
        messages.push(JSON.parse(text.substr(m[0].length, Number(m[1]))));
        text = text.slice(m[0].length + Number(m[1]));
      }
      resolve(messages);
    });
    child.stdin.write(bytes);
    if (closeAtOnce) return child.stdin.end();
    setTimeout(() => (last ? child.stdin.end(last) : child.stdin.end()), 300);
  });
}

(async () => {
  let failures = 0;
  for (const [name, test] of Object.entries(tests)) {
    try {
      await test();
      console.log('ok   ' + name);
    } catch (e) {
      failures++;
      console.log('FAIL ' + name + '\n' + (e.stack || e));
    }
  }
  process.exit(failures ? 1 : 0);
})();
