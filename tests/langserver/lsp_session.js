// Drives orvls with the vscode-languageserver-protocol client over a
// workspace (workspace.sh) and checks what it answers against orva's own
// messages, listing and objects for the same files.
//
// usage: node lsp_session.js BINDIR WORK   (WORK/ws holds the workspace)
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const lsp = require('vscode-languageserver-protocol/node');

const [bin, work] = process.argv.slice(2);
const ws = path.join(work, 'ws');
const uri = (f) => 'file://' + path.join(ws, f);
const text = (f) => fs.readFileSync(path.join(ws, f), 'utf8');
const lines = (f) => text(f).split('\n');

const server = cp.spawn(path.join(bin, 'orvls'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
const conn = lsp.createProtocolConnection(new lsp.StreamMessageReader(server.stdout), new lsp.StreamMessageWriter(server.stdin));
const diagnostics = new Map(), publications = new Map();
const waiting = [];
conn.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => {
    diagnostics.set(p.uri, p.diagnostics);
    publications.set(p.uri, (publications.get(p.uri) || 0) + 1);
    waiting.splice(0).forEach((w) => w());
});
conn.listen();

function until(check, what) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('timed out waiting for ' + what)), 60000);
        const look = () => (check() ? (clearTimeout(timer), resolve()) : waiting.push(look));
        look();
    });
}

// orva's FILE:LINE[:COL]: error|warning: TEXT lines as [line, column, severity, text] from 0.
function orvaMessages(file) {
    return fs.readFileSync(path.join(ws, file + '.err'), 'utf8').split('\n').filter((l) => l).map((l) => {
        const m = /^[^:]+:(\d+)(?::(\d+))?: (error|warning): (.*)$/.exec(l);
        assert(m, 'not a message: ' + l);
        return [Number(m[1]) - 1, m[2] ? Number(m[2]) - 1 : 0, m[3], m[4]];
    });
}
const published = (file) => (diagnostics.get(uri(file)) || []).map((d) =>
    [d.range.start.line, d.range.start.character, d.severity === 1 ? 'error' : 'warning', d.message]);

const at = (file, line, character) => ({ textDocument: { uri: uri(file) }, position: { line, character } });
const col = (file, line, word) => lines(file)[line].indexOf(word);

// The bytes field of orva's listing row for a line of main.s.
function listingBytes(line) {
    let file = '';
    for (const r of fs.readFileSync(path.join(ws, 'main.lst'), 'utf8').split('\n')) {
        if (r.startsWith('File ')) file = r.slice(5);
        else if (file === 'main.s' && Number(r.slice(0, 6)) === line + 1 && r[6] === ' ') return r.slice(14, 38).trim();
    }
    return '';
}

// A WorkspaceEdit applied to the files, in a copy of the workspace.
function applyEdit(edit, into) {
    fs.cpSync(ws, into, { recursive: true });
    for (const [u, edits] of Object.entries(edit.changes)) {
        const file = path.join(into, path.relative(ws, new URL(u).pathname));
        const ls = fs.readFileSync(file, 'utf8').split('\n');
        edits.sort((a, b) => b.range.start.line - a.range.start.line || b.range.start.character - a.range.start.character);
        for (const e of edits) {
            const l = ls[e.range.start.line];
            ls[e.range.start.line] = l.slice(0, e.range.start.character) + e.newText + l.slice(e.range.end.character);
        }
        fs.writeFileSync(file, ls.join('\n'));
    }
}
function assemble(dir, file) {
    const r = cp.spawnSync(path.join(bin, 'orva'), ['-k', '-o', 'out', file], { cwd: dir });
    return fs.readFileSync(path.join(dir, 'out.obj'));
}

async function main() {
    const init = await conn.sendRequest(lsp.InitializeRequest.type,
        { processId: process.pid, rootUri: 'file://' + ws, capabilities: {}, workspaceFolders: null });
    assert.strictEqual(init.capabilities.hoverProvider, true);
    assert.strictEqual(init.capabilities.renameProvider.prepareProvider, true);
    conn.sendNotification(lsp.InitializedNotification.type, {});

    // Diagnostics: orva's messages, lines and columns, for every module.
    await until(() => ['main.s', 'lib/putc.s', 'cpu.s'].every((f) => diagnostics.has(uri(f))), 'the diagnostics');
    const mainMessages = orvaMessages('main.s');
    assert(mainMessages.length >= 2, 'main.s has a warning and an error');
    assert.deepStrictEqual(published('main.s'), mainMessages);
    assert.deepStrictEqual(published('cpu.s'), orvaMessages('cpu.s'));
    // What only a link would find: nothing in the workspace defines flush.
    assert.deepStrictEqual(published('lib/putc.s'), orvaMessages('lib/putc.s').concat(
        [[2, 5, 'warning', "undefined name 'FLUSH': no module of the workspace defines it"]]));

    // Hover on an instruction: the listing's bytes, relocation marks and all.
    const h = await conn.sendRequest(lsp.HoverRequest.type, at('main.s', 4, col('main.s', 4, 'lda')));
    const shown = /```\n([^\n]*)\n```/.exec(h.contents.value)[1];
    assert(shown.includes("'"), shown);
    assert.strictEqual(listingBytes(4).slice(0, shown.length), shown);

    // Definition across modules, into an include, of a macro.
    const putcDef = await conn.sendRequest(lsp.DefinitionRequest.type, at('main.s', 6, col('main.s', 6, 'putc') + 1));
    assert.deepStrictEqual(putcDef.map((l) => [l.uri, l.range.start.line, l.range.start.character]), [[uri('lib/putc.s'), 1, 0]]);
    const countDef = await conn.sendRequest(lsp.DefinitionRequest.type, at('main.s', 10, col('main.s', 10, 'count')));
    assert.deepStrictEqual(countDef.map((l) => [l.uri, l.range.start.line]), [[uri('defs.inc'), 0]]);
    const macroDef = await conn.sendRequest(lsp.DefinitionRequest.type, at('main.s', 9, col('main.s', 9, 'setptr')));
    assert.deepStrictEqual(macroDef.map((l) => [l.uri, l.range.start.line]), [[uri('defs.inc'), 2]]);
    const localDef = await conn.sendRequest(lsp.DefinitionRequest.type, at('main.s', 8, col('main.s', 8, '@loop')));
    assert.deepStrictEqual(localDef.map((l) => [l.uri, l.range.start.line]), [[uri('main.s'), 4]]);

    // References: the .globl lines, the use and the definition.
    const refs = await conn.sendRequest(lsp.ReferencesRequest.type,
        Object.assign(at('lib/putc.s', 1, 1), { context: { includeDeclaration: true } }));
    assert.deepStrictEqual(refs.map((l) => [path.relative(ws, new URL(l.uri).pathname), l.range.start.line]).sort(),
        [['lib/putc.s', 0], ['lib/putc.s', 1], ['main.s', 1], ['main.s', 6]]);

    // Rename across the modules: the objects are those of the sources with
    // the new name written by hand.
    const edit = await conn.sendRequest(lsp.RenameRequest.type, Object.assign(at('main.s', 6, col('main.s', 6, 'putc')), { newName: 'emit' }));
    const renamed = path.join(work, 'renamed'), byHand = path.join(work, 'byhand');
    applyEdit(edit, renamed);
    fs.cpSync(ws, byHand, { recursive: true });
    for (const f of ['main.s', 'lib/putc.s']) fs.writeFileSync(path.join(byHand, f), text(f).replace(/putc/g, 'emit'));
    for (const f of ['main.s', 'lib/putc.s']) {
        const code = fs.readFileSync(path.join(renamed, f), 'utf8').split('\n').map((l) => l.split(';')[0]);
        assert(!code.some((l) => l.includes('putc')), f + ' still names putc');
        assert.deepStrictEqual(assemble(renamed, f), assemble(byHand, f), f);
    }
    for (const [to, why] of [['lda', 'is a mnemonic'], ['.byte', 'is a directive'], ['1x', 'is not a name'], ['a-b', 'is not a name'], ['start', 'is already a name']]) {
        await assert.rejects(conn.sendRequest(lsp.RenameRequest.type, Object.assign(at('main.s', 6, col('main.s', 6, 'putc')), { newName: to })),
            (e) => e.message.includes(why), to);
    }

    // Completion of the operation field: the line's CPU's mnemonics.
    const items = async (file, line) => (await conn.sendRequest(lsp.CompletionRequest.type, at(file, line, 1))).items.map((i) => i.label);
    const c02 = await items('cpu.s', 3), nmos = await items('main.s', 7);
    for (const m of ['stz', 'bra', 'lda', '.macro']) assert(c02.includes(m), m);
    assert(!nmos.includes('stz') && nmos.includes('lda'));
    assert(nmos.includes('setptr'), 'macro names are offered');

    // An unsaved edit is checked as typed: the buffer, not the file.
    conn.sendNotification(lsp.DidOpenTextDocumentNotification.type,
        { textDocument: { uri: uri('cpu.s'), languageId: 'orv', version: 1, text: text('cpu.s') + '\tbogus\n' } });
    await until(() => published('cpu.s').some((d) => d[3].includes("'bogus'")), 'the diagnostics of the buffer');

    // An edit of an include checks again the module that reads it, and no
    // other: lib/putc.s, given a wrong last line on the disk meanwhile,
    // would say so.
    const putcSeen = publications.get(uri('lib/putc.s'));
    const putcText = text('lib/putc.s');
    fs.appendFileSync(path.join(ws, 'lib/putc.s'), '\tbogus\n');
    conn.sendNotification(lsp.DidOpenTextDocumentNotification.type,
        { textDocument: { uri: uri('defs.inc'), languageId: 'orv', version: 1, text: text('defs.inc').replace('count = 3', 'count = 3+') } });
    await until(() => published('defs.inc').some((d) => d[0] === 0 && d[2] === 'error'), 'the diagnostics of the include');
    await conn.sendRequest(lsp.HoverRequest.type, at('main.s', 4, 1));  // every notification before it has been handled
    assert.strictEqual(publications.get(uri('lib/putc.s')), putcSeen);
    // Told of the change on the disk, the server checks the file again.
    conn.sendNotification(lsp.DidChangeWatchedFilesNotification.type, { changes: [{ uri: uri('lib/putc.s'), type: 2 }] });
    await until(() => published('lib/putc.s').some((d) => d[0] === 4 && d[3].includes("'bogus'")), 'the file changed on the disk');
    fs.writeFileSync(path.join(ws, 'lib/putc.s'), putcText);

    // A method the server does not know is an error, and the server goes on.
    await assert.rejects(conn.sendRequest('orv/nothing', {}), (e) => e.code === -32601);
    await conn.sendRequest(lsp.ShutdownRequest.type);
    conn.sendNotification(lsp.ExitNotification.type);
    const status = await new Promise((resolve) => server.on('exit', resolve));
    assert.strictEqual(status, 0);
    console.log('orvls answered the language client as orva assembles');
}

main().catch((e) => {
    console.error(e);
    server.kill();
    process.exit(1);
});
