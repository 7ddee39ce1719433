// The editor's reading of the input, against the evaluator's: the tables that the schema
// panel and the completions list must be the tables a run loads, on every end-to-end case;
// the query line's colours must say what the evaluator takes each piece for.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startengine } from './engine-node.mjs';
import { readtext } from '../src/schema.js';
import { querytokens, querycontext } from '../src/language.js';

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
