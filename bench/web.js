// The playground's figures beside their targets: orvsim's speed in headless
// Chromium against the native orvsim in the same run (the command line's
// plain run, and the page's debugger run in slices), the time the page
// takes to build the examples, and the size of the page compressed.
//
// usage: node bench/web.js BIN WEB, with NODE_PATH holding puppeteer-core.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');
const { launch } = require('../tests/web/browser.js');

const [bin, web] = process.argv.slice(2).map((p) => path.resolve(p));
const runs = +(process.env.RUNS || 5);

// The loop of bench/orvsim.sh: loads, stores, additions and taken branches
// at $0400, 100,860,677 instructions, ending in a jump to itself at $041E.
const loop = Buffer.from([0xa9, 0x30, 0x85, 0x23, 0xa9, 0x00, 0x85, 0x20, 0xa2, 0x00, 0xa0, 0x00, 0x18, 0x69, 0x03,
  0x91, 0x22, 0xb9, 0x00, 0x03, 0xc8, 0xd0, 0xf5, 0xe8, 0xd0, 0xf0, 0xc6, 0x20, 0xd0, 0xea, 0x4c, 0x1e, 0x04]);
const instructions = 100860677;
// The same bytes as an image at $0400 (its length counts the 10-byte
// header), for the page's debugger.
const image = Buffer.concat([Buffer.from([0x80, 0x08, 0x04, 0x00, 0x00, 10 + loop.length]), Buffer.from('QK47'), loop]);

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
let failed = 0;
function report(label, value, unit, target, ok) {
  if (!ok) failed++;
  console.log('   ' + label.padEnd(44) + value.toFixed(2).padStart(10) + unit.padEnd(12) + 'target ' + target +
              '  ' + (ok ? 'PASS' : 'FAIL'));
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-web-bench-'));
  fs.writeFileSync(path.join(work, 'loop.bin'), loop);
  const native = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    const r = spawnSync(path.join(bin, 'orvsim'), ['-b', '400', '-l', '0', 'loop.bin'], { cwd: work });
    native.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (!/jump to itself at \$041E/.test(r.stderr)) throw new Error('native orvsim did not end the loop');
  }
  fs.rmSync(work, { recursive: true, force: true });

  const browser = await launch(puppeteer);
  const page = await browser.newPage();
  await page.goto('file://' + path.join(web, 'index.html'));
  await page.waitForSelector('body[data-ready="1"]', { timeout: 60000 });
  const inPage = await page.evaluate(async (loopBytes, imageBytes, runs) => {
    const plain = [], debug = [];
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      const r = await ORV.run('orvsim', ['-b', '400', '-l', '0', 'loop.bin'], { 'loop.bin': new Uint8Array(loopBytes) });
      plain.push(performance.now() - t);
      if (!/jump to itself at \$041E/.test(r.stderr)) throw new Error('orvsim in the page did not end the loop');
    }
    for (let i = 0; i < runs; i++) {
      const sim = await ORV.simulator();
      const o = sim.open({ 'loop.bin': new Uint8Array(imageBytes) }, 'loop.bin', '6502', '');
      if (o.error) throw new Error('the page\'s debugger cannot load the loop: ' + o.error);
      const t = performance.now();
      let s;
      for (let fresh = true; ; fresh = false) {
        s = sim.resume(0, 2000000, fresh);
        if (!s.running) break;
      }
      debug.push(performance.now() - t);
      if (s.pc !== 0x041e) throw new Error('the page\'s debugger did not end the loop: ' + JSON.stringify(s).slice(0, 300));
    }
    const build = [];
    for (const example of ['hello', 'calc', 'sum65c02']) {
      window.playground.loadProject(window.playground.EXAMPLES[example]);
      const t = performance.now();
      if (!(await window.playground.build())) throw new Error(example + ' did not build');
      build.push(performance.now() - t);
    }
    return { plain, debug, build };
  }, [...loop], [...image], runs);
  await browser.close();

  const rate = (ms) => instructions / ms / 1000;
  const nativeRate = rate(median(native));
  console.log('== the playground (orvsim native: ' + nativeRate.toFixed(0) + ' M instructions/s, median of ' + runs + ')');
  const plainRate = rate(median(inPage.plain)), debugRate = rate(median(inPage.debug));
  console.log('   orvsim in Chromium: ' + plainRate.toFixed(0) + ' M instructions/s; the page\'s debugger run: ' +
              debugRate.toFixed(0) + ' M instructions/s');
  report('orvsim in Chromium / native', plainRate / nativeRate, 'x', '>= 0.25', plainRate / nativeRate >= 0.25);
  report('the page\'s debugger run / native', debugRate / nativeRate, 'x', '>= 0.25', debugRate / nativeRate >= 0.25);
  const slowest = Math.max(...inPage.build);
  report('building an example in the page (slowest)', slowest, ' ms', '<= 500 ms', slowest <= 500);
  let size = 0;
  for (const f of fs.readdirSync(web)) {
    const p = path.join(web, f);
    if (fs.statSync(p).isFile()) size += zlib.gzipSync(fs.readFileSync(p), { level: 9 }).length;
  }
  report('the page and its WebAssembly, gzip -9', size / 1048576, ' MiB', '<= 3 MiB', size <= 3 * 1048576);
  if (failed) process.exitCode = 1;
}

main().catch((e) => {
  console.error('bench/web.js: ' + e.message);
  process.exitCode = 2;
});
