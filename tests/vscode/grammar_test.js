// The grammar's number patterns and the problem matcher against orva's
// numbers and messages. The grammar's number patterns against orva's numbers: each sample is
// taken whole by the pattern of its kind, and text that is no number of a
// kind is not. Run by node; the patterns are plain enough that JavaScript's
// regular expressions read them as the editor's do.
const fs = require('fs');
const grammar = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const patterns = {};
for (const p of grammar.repository.number.patterns) patterns[p.name.split('.')[2]] = new RegExp(p.match);
const cases = [
  ['radix', '^x1F', '^x1F'], ['radix', '^o17', '^o17'], ['radix', '^d99', '^d99'],
  ['radix', '1F^x', null], ['radix', 'msg^', null],
  ['hex', '$1F', '$1F'], ['binary', '%101', '%101'], ['octal', '@17', '@17'], ['decimal', '42', '42'],
];
let failed = 0;
for (const [kind, text, want] of cases) {
  const m = text.match(patterns[kind]);
  const got = m ? m[0] : null;
  if (got !== want) {
    console.log(`${kind} on '${text}': ${got} where ${want} is wanted`);
    failed++;
  }
}
// The problem matcher: orva's lines with a line and column, a line only,
// or neither (a file it cannot read).
const m = JSON.parse(fs.readFileSync(process.argv[3], 'utf8')).contributes.problemMatchers[0].pattern;
const lines = [
  ['bad.s:2:11: error: no such name', 'bad.s', '2', '11', 'error'],
  ['defs.inc:5: warning: a habit', 'defs.inc', '5', undefined, 'warning'],
  ["prog.s: error: can't read input file: No such file", 'prog.s', undefined, undefined, 'error'],
];
for (const [line, file, lineNo, col, severity] of lines) {
  const got = new RegExp(m.regexp).exec(line);
  if (!got || got[m.file] !== file || got[m.line] !== lineNo || got[m.column] !== col || got[m.severity] !== severity) {
    console.log(`the problem matcher reads '${line}' as ${JSON.stringify(got)}`);
    failed++;
  }
}
process.exit(failed ? 1 : 0);
