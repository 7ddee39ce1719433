// The editor's reading of the input, against the evaluator's: the tables that the schema
// panel and the completions list must be the tables a run loads, on every end-to-end case;
// the query line's colours must say what the evaluator takes each piece for; and the query
// file's editor must flag what the evaluator refuses in a query file, and nothing else.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startengine } from './engine-node.mjs';
import { EditorState } from '@codemirror/state';
import { readtext } from '../src/schema.js';
import { querytokens, querycontext, tablesfield } from '../src/language.js';
import { readnotation, notationcontext, columnsinreach, unknownnames } from '../src/notation.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const casesfolder = path.join(here, '..', '..', 'tests', 'cases');

function inputs(folder) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const sub = path.join(folder, entry.name);
    if (fs.existsSync(path.join(sub, 'input.txt'))) found.push(path.join(sub, 'input.txt'));
    found.push(...inputs(sub));
  }
  return found.sort();
}

test('the tables read from the text are the tables a run loads, on every end-to-end case', async () => {
  const relquery = await startengine();
  after(() => relquery.stop());
  let compared = 0;
  for (const file of inputs(casesfolder)) {
    const bytes = fs.readFileSync(file);
    const answer = await relquery.run(new Uint8Array(bytes));
    if (!answer.inputs) continue;
    // One character per byte, as the answer's names are: the byte order of names is kept.
    const read = readtext(bytes.toString('latin1'));
    const what = path.relative(casesfolder, file);
    assert.deepEqual(read.map((table) => ({
      name: table.name,
      columns: table.ordered.map((column) => ({ name: column.name, type: column.type })),
      rows: table.rows,
    })), answer.inputs.map((table) => ({
      name: table.name,
      columns: table.columns.map((column) => ({ name: column.name, type: column.type })),
      rows: table.rows,
    })), what);
    for (const table of read) {
      assert.deepEqual([...table.columns].map((column) => column.name).sort(), table.ordered.map((column) => column.name).sort(), what);
    }
    compared++;
  }
  assert.ok(compared > 50, `${compared} cases compared`);
});

// Each case: a query line, and the style of named pieces of it ("piece@n" for the n-th one).
const colours = [
  ["project(select(R, AND(EQ(a, '1'), NOT(GT(b, c)))), a, b)", {
    project: 'keyword', select: 'keyword', R: 'tableName', AND: 'operatorKeyword', EQ: 'operatorKeyword',
    a: 'columnName', "'1'": 'string', NOT: 'operatorKeyword', GT: 'operatorKeyword', b: 'columnName',
    c: 'columnName', 'a@2': 'columnName', 'b@2': 'columnName',
  }],
  ['rename(R, S(x, y))', { rename: 'keyword', R: 'tableName', S: 'newTable', x: 'newColumn', y: 'newColumn' }],
  // A blank before "(" makes no command; a head holding a command word is taken for one.
  ['union (R, S)', { union: 'invalid' }],
  ['preselect(R, EQ(a, b))', { preselect: 'invalid' }],
  // A condition needs a condition word, upper case and right before its "(".
  ['select(R, a)', { a: 'invalid' }],
  ['select(R, eq(a, b))', { eq: 'invalid' }],
  ['select(R, ANDX(EQ(a, b)))', { ANDX: 'invalid' }],
  // A table with a parenthesized tail is the table; a ")" that closes nothing is wrong.
  ['R(x)', { R: 'tableName' }],
  ['union(R, S))', { ')@1': 'paren', ')@2': 'invalid' }],
];

test('the tables kept up to date edit by edit are the tables read from the whole text', () => {
  const start = "project(R, a)\n\nR(a int, b char(4))\n1,'x'\n2,'y'\n\n  \nS(c int)\n3\n4\n5\n\nT(d int)\n";
  // Each edit as [from, to, text] of the text before it, or a list of them at once.
  const at = (text, line) => text.split('\n').slice(0, line - 1).join('\n').length + (line > 1 ? 1 : 0);
  const edits = [
    ['a character typed in a row', (text) => [at(text, 4) + 1, at(text, 4) + 1, '0']],
    ['a row added after the last', (text) => [at(text, 6) - 1, at(text, 6) - 1, "\n7,'z'"]],
    ['a blank line splits a table', (text) => [at(text, 10), at(text, 10), '\n']],
    ['a header renamed', (text) => [at(text, 3), at(text, 3) + 1, 'Q']],
    ['a blank line taken, joining two tables', (text) => [at(text, 10) - 1, at(text, 10), '']],
    ['the query line broken in two', (text) => [5, 5, '\n']],
    ['the query line joined again', (text) => [5, 6, '']],
    ['two places at once', (text) => [[at(text, 4), at(text, 4), '9'], [at(text, 9), at(text, 9), '8']]],
    ['a paste of two tables', (text) => [at(text, 8), at(text, 8), 'U(e int)\n1\n\nV(f int)\n\n']],
    ['blanks only on a line of a table', (text) => [at(text, 5), at(text, 6) - 1, '   ']],
    ['a header typed on a line between tables', (text) => [at(text, 7), at(text, 7), 'W(g int)']],
    ['everything after the query line taken', (text) => [at(text, 2) - 1, text.length, '']],
    ['everything replaced', (text) => [0, text.length, start]],
  ];
  let state = EditorState.create({ doc: start, extensions: [tablesfield] });
  for (const [what, edit] of edits) {
    const made = edit(state.doc.toString());
    const changes = (Array.isArray(made[0]) ? made : [made]).map(([from, to, insert]) => ({ from, to, insert }));
    state = state.update({ changes }).state;
    assert.deepEqual(state.field(tablesfield), readtext(state.doc.toString()), what);
  }
  // And a long run of edits anywhere, each a few characters of rows, blanks and line breaks.
  let seed = 7;
  const next = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const pieces = ['\n', '\n\n', ' ', '1', 'X(a int)', ',', ''];
  for (let i = 0; i < 400; i++) {
    const length = state.doc.length;
    const from = next(length + 1);
    const to = Math.min(length, from + next(4));
    state = state.update({ changes: { from, to, insert: pieces[next(pieces.length)] } }).state;
    assert.deepEqual(state.field(tablesfield), readtext(state.doc.toString()), `edit ${i}: ${JSON.stringify(state.doc.toString())}`);
  }
});

test('the query line\'s colours say what the evaluator takes each piece for', () => {
  for (const [query, want] of colours) {
    const tokens = querytokens(query).map((token) => ({ text: query.slice(token.from, token.to), style: token.style }));
    for (const [piece, style] of Object.entries(want)) {
      const [text, nth = '1'] = piece.split('@');
      const found = tokens.filter((token) => token.text === text)[Number(nth) - 1];
      assert.equal(found?.style, style, `${piece} in ${query}`);
    }
  }
});

test('the cursor\'s place in the query says what may be typed there', () => {
  const cases = [
    ['|', 'table'],
    ['project(|', 'table'],
    ['project(Students, |', 'column'],
    ['project(Students, na|', 'column'],
    ['select(R, |', 'condition'],
    ['select(R, AND(EQ(a, b), |', 'condition'],
    ['select(R, EQ(|', 'operand'],
    ['rename(R, |', 'newtable'],
    ['rename(R, S(a, |', 'newcolumn'],
    ['union(R, |', 'table'],
  ];
  for (const [text, role] of cases) {
    const pos = text.indexOf('|');
    assert.equal(querycontext(text.replace('|', ''), pos).role, role, text);
  }
});

// The query files of the end-to-end cases and the examples, each with its input and its args.
function queryfiles() {
  const found = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      if (!entry.isDirectory()) continue;
      const sub = path.join(folder, entry.name);
      const args = path.join(sub, 'args');
      if (fs.existsSync(path.join(sub, 'query.ra')) && fs.existsSync(args) && fs.readFileSync(args, 'utf8').split('\n').includes('--query=query.ra')) {
        found.push({ what: path.relative(casesfolder, sub), queryfile: path.join(sub, 'query.ra'), input: path.join(sub, 'input.txt') });
      }
      walk(sub);
    }
  };
  walk(casesfolder);
  const exercises = path.join(here, '..', '..', 'examples', 'queryfiles');
  for (const name of fs.readdirSync(exercises).filter((file) => file.endsWith('.ra')).sort()) {
    found.push({ what: name, queryfile: path.join(exercises, name), input: path.join(exercises, 'films.txt') });
  }
  return found;
}

// Errors about one name or value that the editor judges alone, before any run.
const judgedalone = /is not a condition word|is missing before this|is neither a table|is not a condition:|opens a value that no quote|is not a command|a column name goes here|has no column|as that command/;

test('the query file\'s editor flags what the evaluator refuses, where it refuses it, and nothing in a file it runs', async () => {
  const relquery = await startengine();
  after(() => relquery.stop());
  let ran = 0;
  let refused = 0;
  for (const { what, queryfile, input } of queryfiles()) {
    const text = fs.readFileSync(queryfile, 'utf8');
    const tables = readtext(fs.readFileSync(input, 'utf8'));
    const answer = await relquery.run(new Uint8Array(fs.readFileSync(input)), ['--query=query.ra'], false, new Uint8Array(fs.readFileSync(queryfile)));
    // Each piece flagged, as the evaluator places it: line, and column in bytes.
    const lines = text.split('\n');
    const placeof = (line, from) => `${line}:${Buffer.byteLength(lines[line - 1].slice(0, from)) + 1}`;
    const flagged = readnotation(text).tokens.filter((token) => token.style === 'invalid').map((token) => placeof(token.line, token.from));
    for (const mark of unknownnames(text, tables)) {
      const line = text.slice(0, mark.from).split('\n').length;
      flagged.push(placeof(line, mark.from - text.lastIndexOf('\n', mark.from - 1) - 1));
    }
    if (answer.status === 0) {
      assert.deepEqual(flagged, [], `${what}: flagged in a file that runs`);
      ran++;
      continue;
    }
    const error = answer.diagnostics.find((found) => found.level === 'error');
    if (!error?.inqueryfile || !judgedalone.test(error.message)) continue;
    assert.ok(flagged.includes(`${error.line}:${error.column}`), `${what}: ${error.line}:${error.column} ${error.message} is not flagged (${flagged})`);
    refused++;
  }
  assert.ok(ran >= 30 && refused >= 10, `${ran} files run, ${refused} refused`);
});

// Each case: a query file, and the style of named pieces of it ("piece@n" for the n-th one).
const notationcolours = [
  ["-- the newest\nYears = project(Film, year);\nproject(natjoin(Film, minus(Years, Older)), title);", {
    '-- the newest': 'comment', Years: 'newTable', '=': 'definitionOperator', project: 'keyword', Film: 'tableName',
    year: 'columnName', natjoin: 'keyword', minus: 'keyword', 'Years@2': 'tableName', title: 'columnName',
  }],
  ["join(R, rename(S, a -> x, b -> y), AND(EQ(x, 'O'Neil'), NOT(LT(y, c))));", {
    join: 'keyword', rename: 'keyword', a: 'columnName', '->': 'operator', x: 'newColumn', AND: 'operatorKeyword',
    'x@2': 'columnName', "'O'Neil'": 'string', NOT: 'operatorKeyword', c: 'columnName',
  }],
  ['rename(R, S(x, y))', { S: 'newTable', x: 'newColumn', y: 'newColumn' }],
  ['divide(R,\n  intersect(S, T)) -- over two lines', { divide: 'keyword', intersect: 'keyword', T: 'tableName', '-- over two lines': 'comment' }],
  // What the evaluator refuses: a word that is no command, a bare name where a condition or
  // a new name goes, a value where a column goes, a quote that nothing closes, "=" and "->"
  // out of place, a statement after the query without ";".
  ['Natjoin(R, S)', { Natjoin: 'invalid' }],
  ['select(R, a)', { a: 'invalid' }],
  ['select(R, eq(a, b))', { eq: 'invalid' }],
  ['rename(R, a)', { a: 'invalid' }],
  ["project(R, 'a')", { "'a'": 'invalid' }],
  ["select(R, EQ(a, 'x))", { "'x))": 'invalid' }],
  ['project(R = S, a)', { '=': 'invalid' }],
  ['project(R, a -> b)', { '->': 'invalid' }],
  ['R\nS', { S: 'invalid' }],
  ['union(R, S));', { ')@2': 'invalid' }],
];

test('the query file\'s colours say what each piece is', () => {
  for (const [text, want] of notationcolours) {
    const tokens = readnotation(text).tokens.map((token) => ({ text: text.slice(token.offset, token.offset + token.to - token.from), style: token.style }));
    for (const [piece, style] of Object.entries(want)) {
      const [pieceText, nth = '1'] = piece.split('@');
      const found = tokens.filter((token) => token.text === pieceText)[Number(nth) - 1];
      assert.equal(found?.style, style, `${piece} in ${JSON.stringify(text)}`);
    }
  }
});

test('the cursor\'s place in a query file says what may be typed there, with the columns at hand', () => {
  const tables = readtext("\nR(a int, b char(5))\n1,'x'\n\nS(b char(5), c int)\n'x',2\n");
  const cases = [
    ['|', 'table', null],
    ['Both = |', 'table', null],
    ['Bo|', 'table', null],
    ['Both| = R;', 'binding', null],
    ['project(R, |', 'column', ['a', 'b']],
    ['select(natjoin(R, S), EQ(|', 'operand', ['a', 'b', 'c']],
    ['join(R, rename(S, b -> d), OR(EQ(a, d), |', 'condition', null],
    ['join(R, rename(S, b -> d), LT(|', 'operand', ['a', 'b', 'd', 'c']],
    ['rename(S, |', 'renamed', ['b', 'c']],
    ['rename(S, b -> |', 'newcolumn', null],
    ['Both = natjoin(R, S);\n-- the rows\nproject(Both, |', 'column', ['a', 'b', 'c']],
    ['X = project(R, a);\nselect(divide(natjoin(R, S), X), EQ(|', 'operand', ['b', 'c']],
    ["select(R, EQ(a, 'x, y'), |", 'other', null],
    ['-- project(R, |', null, null],
  ];
  for (const [text, role, columns] of cases) {
    const pos = text.indexOf('|');
    const context = notationcontext(text.replace('|', ''), pos, tables);
    assert.equal(context.role, role, text);
    if (columns) assert.deepEqual(columnsinreach(context.state, tables), { names: columns, known: true }, text);
  }
});
