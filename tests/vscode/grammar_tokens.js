// The grammar run by vscode-textmate, the tokenizer VS Code uses, on lines
// of orva: what is a comment and what is not. A blank after the operands
// starts a comment as ';' does; an operand's strings and the blanks after
// its commas do not.
// usage: node grammar_tokens.js GRAMMAR (NODE_PATH holds vscode-textmate and vscode-oniguruma)
const fs = require('fs');
const path = require('path');
const tm = require('vscode-textmate');
const onig = require('vscode-oniguruma');
const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
const cases = [
  // line, the text taken as comment ('' for none), a part that must not be comment
  ['start\tlda\t#1\tload one', 'load one', 'lda'],
  ['\t.byte\t"a b", 1\tbytes here', 'bytes here', '1'],
  ["\tcmp\t#' '\ta blank", 'a blank', "' '"],
  ['K\t=\t5\tfive', 'five', '5'],
  ['.byte 1 x', 'x', '1'],
  ['\tlda\tmsg,x\t; the next byte', '; the next byte', 'msg'],
  ['\tlda\t#1', '', '#1'],
  ['\trts', '', 'rts'],
  ['\t.byte\t"a b c"', '', 'a b c'],
];
onig.loadWASM(wasm.buffer).then(() => {
  const registry = new tm.Registry({
    onigLib: Promise.resolve({ createOnigScanner: (p) => new onig.OnigScanner(p), createOnigString: (s) => new onig.OnigString(s) }),
    loadGrammar: async () => tm.parseRawGrammar(fs.readFileSync(process.argv[2], 'utf8'), process.argv[2]),
  });
  return registry.loadGrammar('source.orva');
}).then((grammar) => {
  let failed = 0;
  for (const [line, comment, other] of cases) {
    const { tokens } = grammar.tokenizeLine(line, tm.INITIAL);
    let got = '';
    let otherComment = false;
    for (const t of tokens) {
      const text = line.slice(t.startIndex, t.endIndex);
      const isComment = t.scopes.some((s) => s.startsWith('comment.'));
      if (isComment) got += text;
      if (isComment && text.includes(other)) otherComment = true;
    }
    if (got.trim() !== comment || otherComment || !line.includes(other)) {
      console.log(`'${line}': comment '${got}' where '${comment}' is wanted` + (otherComment ? `, '${other}' taken as comment` : ''));
      failed++;
    }
  }
  // Outside comments, the usual scopes still apply.
  const line = 'start\tlda\t#$10\tload';
  const { tokens } = grammar.tokenizeLine(line, tm.INITIAL);
  const scopes = (s) => tokens.filter((t) => line.slice(t.startIndex, t.endIndex) === s).flatMap((t) => t.scopes);
  for (const [text, scope] of [['start', 'entity.name.function.label.orva'], ['lda', 'keyword.mnemonic.orva'], ['$10', 'constant.numeric.hex.orva']]) {
    if (!scopes(text).includes(scope)) {
      console.log(`'${text}' is not ${scope}: ${JSON.stringify(tokens)}`);
      failed++;
    }
  }
  process.exit(failed ? 1 : 0);
});
