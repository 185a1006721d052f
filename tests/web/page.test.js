// The playground in headless Chromium: build and run the examples, debug
// hello with a breakpoint, registers, memory and stepping, see orva's own
// message for a mistake at its line, and get the same files back from a
// shared link; the page at a laptop's and a phone's width, and its controls
// named for a screen reader. Native tools judge what the page shows.
//
// usage: node --test page.test.js, with ORV_WEB (build/web), ORV_BIN (the
// native tools), ORV_SRC (the source tree), NODE_PATH holding
// puppeteer-core, and ORV_SCREENSHOT (where to write the page after a run).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');
const { launch } = require('./browser.js');

const web = process.env.ORV_WEB, bin = process.env.ORV_BIN, src = process.env.ORV_SRC;
const pageUrl = 'file://' + path.resolve(web, 'index.html');

// What the native tools print for a program built as the page's example is.
function nativeRun(files, commands) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-page-'));
  try {
    for (const [name, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), text);
    }
    const results = [];
    for (const line of commands) {
      const [tool, ...args] = line;
      results.push(spawnSync(path.join(bin, tool), args, { cwd: dir }));
    }
    return results;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

let browser;
test.before(async () => { browser = await launch(puppeteer); });
test.after(async () => { if (browser) await browser.close(); });

async function openPage(url, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport || { width: 1280, height: 720 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url || pageUrl);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 60000 });
  page.errors = errors;
  return page;
}

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const statusIs = (page, re) => page.waitForFunction(
  (source) => new RegExp(source).test(document.getElementById('status').textContent), { timeout: 60000 }, re.source);

test('hello builds, runs and prints what orvsim prints', async () => {
  const page = await openPage();
  await page.click('#build-run');
  await statusIs(page, /ended with status/);
  const native = nativeRun({ 'hello.s': fs.readFileSync(path.join(src, 'examples/hello.s')) },
    [['orva', 'hello.s'], ['orvbind', '-o', 'hello.bin', 'hello.obj'], ['orvsim', 'hello.bin']]);
  assert.strictEqual(await text(page, '#output'), native[2].stdout.toString());
  assert.strictEqual(await text(page, '#output'), 'Hello, world!\n');
  assert.match(await text(page, '#status'), /status 0/);
  // The listing and the map are the tools' own.
  assert.match(await text(page, '#map'), /HELLO/i);
  assert.match(await text(page, '#listing'), /jsr\s+putc/);
  if (process.env.ORV_SCREENSHOT) await page.screenshot({ path: process.env.ORV_SCREENSHOT });
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a breakpoint on a line stops there; registers, memory and steps show the machine', async () => {
  const page = await openPage();
  await page.click('#build-run');
  await statusIs(page, /ended with status/);
  // hello.s line 7 is "jsr putc": the first stop has 'H' in A and X 0.
  await page.click('#gutter [data-line="7"]');
  assert.ok(await page.$('#gutter [data-line="7"].bp'), 'the breakpoint is shown');
  await page.click('#load');
  await statusIs(page, /Loaded hello\.bin/);
  await page.click('#continue');
  await statusIs(page, /breakpoint/);
  assert.strictEqual(await text(page, '#reg-a'), '48');
  assert.strictEqual(await text(page, '#reg-x'), '00');
  assert.match(await text(page, '#where'), /hello\.s:7/);
  assert.ok(await page.$('#gutter [data-line="7"].cur'), 'the current line is marked');
  assert.match(await text(page, '#disassembly li.cur'), /JSR PUTC/);
  // The image's first bytes, at $0400, are the start-up module's LDX #$FF / TXS.
  const memory = await text(page, '#memory');
  assert.match(memory.split('\n')[0], /^0400  A2 FF 9A/);
  // One instruction: into putc.
  await page.click('#stepi');
  await statusIs(page, /step/);
  assert.match(await text(page, '#where'), /PUTC/);
  assert.match(await text(page, '#counts'), /instructions \d+, cycles \d+/);
  // Continue: the breakpoint again, for 'e'.
  await page.click('#continue');
  await statusIs(page, /breakpoint/);
  assert.strictEqual(await text(page, '#reg-a'), '65');
  assert.strictEqual(await text(page, '#output'), 'H');
  // Without the breakpoint the program runs to its end.
  await page.click('#gutter [data-line="7"]');
  await page.click('#continue');
  await statusIs(page, /ended with status 0/);
  assert.strictEqual(await text(page, '#output'), 'Hello, world!\n');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a mistake shows orva\'s own message at its line and column', async () => {
  const page = await openPage();
  const wrong = '\t.globl\tstart\nstart\tlda\t#<msg\n\trts\nmsg\t.byte\t0\n';
  await page.click('#source', { clickCount: 3 });
  await page.$eval('#source', (ta, v) => { ta.value = v; ta.dispatchEvent(new Event('input')); }, wrong);
  await page.click('#assemble');
  await statusIs(page, /Assembly failed/);
  const native = nativeRun({ 'hello.s': wrong }, [['orva', '-g', '-l', 'hello.s']])[0];
  const expected = native.stderr.toString().split('\n').filter((l) => /^hello\.s:\d+/.test(l));
  assert.ok(expected.length > 0, 'orva reports the mistake');
  const shown = await page.$$eval('#messages li button', (bs) => bs.map((b) => b.textContent));
  assert.deepStrictEqual(shown, expected);
  const line = +/^hello\.s:(\d+)/.exec(expected[0])[1];
  const mark = await page.$('#gutter [data-line="' + line + '"].err');
  assert.ok(mark, 'the line is marked');
  assert.ok(await page.$('#highlight .t-errcol'), 'the column is marked');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('calc and the 65C02 example print what the native tools print', async () => {
  const page = await openPage();
  await page.select('#example', 'calc');
  await page.click('#build-run');
  await statusIs(page, /ended with status/);
  const read = (f) => fs.readFileSync(path.join(src, f));
  const calc = nativeRun({ 'calc.s': read('examples/calc.s'), 'calcout.s': read('examples/calcout.s'),
    'data.s': read('examples/data.s'), 'lib/args.inc': read('examples/lib/args.inc') },
  [['orva', '-o', 'calc', 'calc.s', 'calcout.s'], ['orva', 'data.s'], ['orvbind', '-o', 'calc.bin', 'calc.obj', 'data.obj'],
    ['orvsim', 'calc.bin']]);
  assert.strictEqual(calc[3].status, 0);
  assert.strictEqual(await text(page, '#output'), calc[3].stdout.toString());

  await page.select('#example', 'sum65c02');
  assert.strictEqual(await page.$eval('#cpu', (s) => s.value), '65c02');
  await page.click('#build-run');
  await statusIs(page, /ended with status/);
  assert.strictEqual(await text(page, '#output'), '37\n');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('hello on the C64, the ROM board and the NES runs as orvsim --target runs it', async () => {
  const page = await openPage();
  for (const [machine, image] of [['c64', 'prog.prg'], ['rom', 'prog.bin']]) {
    await page.select('#example', machine);
    assert.strictEqual(await page.$eval('#machine', (s) => s.value), machine);
    await page.click('#build-run');
    await statusIs(page, /ended with status|stopped|Error|failed/);
    assert.match(await text(page, '#status'), /ended with status 0/);
    const native = nativeRun({ 'hello.s': fs.readFileSync(path.join(src, 'examples', machine, 'hello.s')) },
      [['orva', 'hello.s'], ['orvbind', '-t', machine, '-o', image, 'hello.obj'], ['orvsim', '--target', machine, image]]);
    assert.strictEqual(native[2].status, 0, native[2].stderr.toString());
    assert.strictEqual(await text(page, '#output'), native[2].stdout.toString(), machine);
  }
  // The NES's hello, with its font as the CHR-ROM, reaches its end.
  await page.select('#example', 'nes');
  await page.click('#build-run');
  await statusIs(page, /ended with status|stopped|Error|failed/);
  assert.match(await text(page, '#status'), /ended with status 0/);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('a shared link gives the same files back', async () => {
  const page = await openPage();
  await page.select('#example', 'calc');
  await page.$eval('#source', (ta) => { ta.value = '; changed here\n' + ta.value; ta.dispatchEvent(new Event('input')); });
  await page.click('#share');
  await statusIs(page, /link to this program/);
  const url = await page.$eval('#share-url', (i) => i.value);
  assert.match(url, /#p=[A-Za-z0-9_-]+$/);
  const files = await page.evaluate(() => window.playground.state.files);
  const commands = await page.$eval('#commands', (t) => t.value);
  await page.close();

  const again = await openPage(url);
  assert.deepStrictEqual(await again.evaluate(() => window.playground.state.files), files);
  assert.strictEqual(await again.$eval('#commands', (t) => t.value), commands);
  assert.match(await again.$eval('#source', (t) => t.value), /^; changed here\n/);
  await again.click('#build-run');
  await statusIs(again, /ended with status 0/);
  assert.deepStrictEqual(again.errors, []);
  await again.close();
});

test('the page fits a laptop and a phone, and every control has a name', async () => {
  for (const viewport of [{ width: 1280, height: 720 }, { width: 390, height: 844, isMobile: true }]) {
    const page = await openPage(pageUrl, viewport);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, viewport.width + ' wide: the page is ' + overflow + ' px too wide');
    const unnamed = await page.evaluate(() => [...document.querySelectorAll('button, select, input, textarea')]
      .filter((e) => {
        const byLabel = e.labels && [...e.labels].some((l) => l.textContent.trim());
        return !(byLabel || e.getAttribute('aria-label') || e.textContent.trim() || e.title);
      }).map((e) => e.id || e.outerHTML.slice(0, 60)));
    assert.deepStrictEqual(unnamed, []);
    await page.close();
  }
  // The keyboard reaches the build button, then the editor, in that order.
  const page = await openPage();
  const order = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.ok(order.includes('build-run') && order.includes('source'), order.join(' '));
  assert.ok(order.indexOf('build-run') < order.indexOf('source'));
  await page.close();
});
