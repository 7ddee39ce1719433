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
import { readtext } from '../src/schema.js';
import { querytokens, querycontext } from '../src/language.js';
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
