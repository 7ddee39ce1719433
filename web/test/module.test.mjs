// The WebAssembly module on inputs that the case folders do not hold: the deepest query
// allowed and one past it, bytes that are not text, and memory running out. Where a native
// binary is given (RELQUERY_BINARY), both must give the same bytes.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { startengine } from './engine-node.mjs';
import { bytesof, pageoptions, textof } from '../src/engine.js';
import { warmups } from '../src/warmup.js';

// The output file's bytes as a byte string (one character per byte), as the answer's texts are.
const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');

const relquery = await startengine();
after(() => relquery.stop());

const native = process.env.RELQUERY_BINARY;

// The command line's answer to the same input, run as `relquery input.txt output.txt`.
function runnative(input) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'relquery-web-'));
  try {
    fs.writeFileSync(path.join(dir, 'input.txt'), input);
    const ran = spawnSync(native, ['input.txt', 'output.txt'], { cwd: dir, maxBuffer: 1 << 30 });
    const outfile = path.join(dir, 'output.txt');
    return {
      status: ran.status,
      out: new Uint8Array(ran.stdout),
      err: new Uint8Array(ran.stderr),
      output: fs.existsSync(outfile) ? new Uint8Array(fs.readFileSync(outfile)) : new Uint8Array(),
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function nested(levels) {
  let query = 'R';
  for (let i = 0; i < levels; i++) query = `project(${query}, a)`;
  return `${query}\n\nR(a int, b char(4))\n1,'x'\n2,'y'\n`;
}

const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

// Enough rows for the paths that large tables take (work split over threads natively).
const manyrows = Array.from({ length: 150_000 }, (_, i) => `${i},'v${i % 1000}'`).join('\n');

const inputs = {
  '150,000 rows through a selection and a union': bytes(
    `union(select(T, GT(v, 'v5')), T)\n\nT(k int, v char(8))\n${manyrows}\n`),
  'the deepest query allowed': bytes(nested(19_999)),
  'a query one level too deep': bytes(nested(20_001)),
  'NUL, invalid UTF-8 and carriage returns in names and values': bytes(
    "select(T\x00\xff, NEQ(v, 'a\x00b'))\r\n\r\nT\x00\xff(v char(9), w int)\r\n'a\x00b',\xc3\x28\r\n'\xe2\x82',\x80\r\n"),
  'an unknown table named in bytes that are not UTF-8': bytes('union(A\xfe, A)\n\nA(x int)\n1\n'),
};

for (const [name, input] of Object.entries(inputs)) {
  test(name, async () => {
    const answer = await relquery.run(input);
    if (name === 'the deepest query allowed') assert.equal(answer.status, 0, answer.err);
    if (name === 'a query one level too deep') assert.equal(answer.status, 1);
    if (!native) return;
    const expected = runnative(input);
    assert.equal(answer.status, expected.status);
    assert.deepEqual(bytesof(answer.out), expected.out, 'standard output');
    assert.deepEqual(bytesof(answer.err), expected.err, 'standard error');
    assert.deepEqual(bytesof(answer.output), expected.output, 'output file');
  });
}

test('running out of memory ends the run with "Out of memory!" and the size of the table, and the next run works', async () => {
  const rows = Array.from({ length: 1500 }, (_, i) => String(i)).join('\n');
  const answer = await relquery.run(`product(A, product(B, C))\n\nA(a int)\n${rows}\n\nB(b int)\n${rows}\n\nC(c int)\n${rows}\n`);
  assert.deepEqual({ status: answer.status, out: answer.out, err: answer.err, output: latin1(answer.output) },
    { status: 1, out: '', err: 'Out of memory!', output: '' });
  // The product that did not fit is known before it is built: its size comes with the answer.
  assert.deepEqual(answer.memoryfor, { rows: 1500 * 1500 * 1500, columns: 3, thinning: false });
  const next = await relquery.run('R\n\nR(a int)\n1\n');
  assert.equal(latin1(next.output), 'R\n\nR(a int)\n1\n\nR(a int)\n1\n\n');
});

test('a join by hash too large for the memory names the size it counted, watched or not', async () => {
  // Every row of A meets every row of B on the key: 3,600,000,000 pairs, counted before they
  // are laid out, fewer than a table may hold but more than 4 GB of row maps.
  const side = (header) => `${header}\n${Array.from({ length: 60_000 }, (_, i) => `1,${i}`).join('\n')}\n`;
  const input = `select(product(A, B), EQ(k, j))\n\n${side('A(k int, x int)')}\n${side('B(j int, y int)')}`;
  const memoryfor = { rows: 60_000 * 60_000, columns: 4, thinning: false };
  const joined = await relquery.run(input);
  assert.deepEqual({ status: joined.status, err: joined.err, memoryfor: joined.memoryfor }, { status: 1, err: 'Out of memory!', memoryfor });
  // The page's runs keep their steps, which join through another path.
  assert.deepEqual((await relquery.run(input, [], true)).memoryfor, memoryfor);
});

test('the values of the result come back exactly, bytes and all', async () => {
  // The last column takes the rest of a line, commas and quotes included.
  const answer = await relquery.run(bytes("R\n\nR(a char(9), b int)\n' \x00\xff ',x','\xe2\x82\xac\n'q',\n"));
  assert.equal(answer.status, 0);
  assert.deepEqual(answer.result.columns, [{ name: 'a', type: 'char(9)', quoted: true }, { name: 'b', type: 'int', quoted: false }]);
  // Written back the way the output file writes a row, they give the result's lines.
  const lines = answer.result.values.map((row) => `'${row[0]}',${row[1]}`);
  const output = latin1(answer.output);
  assert.ok(output.endsWith(`R(a char(9), b int)\n${lines.join('\n')}\n\n`), output);
  assert.ok(answer.result.values[0][0].includes('\x00\xff'));
  assert.ok(answer.result.values[0][1].includes(','));
});

// The step tables of the last run, asked for one at a time as the page does.
async function steptables(answer) {
  return Promise.all(answer.steps.map((_, i) => relquery.steptable(i)));
}

test('every step\'s table is there on demand as values, commas and quotes in them included', async () => {
  // A value that holds "','" cannot be split back out of its printed row: "'p','x','y'"
  // reads as 'p' and 'x','y' or as 'p','x' and 'y'.
  const input = bytes("project(select(R, NEQ(a, 'q')), b)\n\nR(a char(9), b char(9))\n'p','x','y'\n'q','1'\n'\x00\xff','2'\n");
  const answer = await relquery.run(input, [], true);
  assert.equal(answer.status, 0, answer.err);
  // The answer holds the tree, not the tables.
  assert.ok(answer.steps.every((step) => !('table' in step)));
  const tables = await steptables(answer);
  const byop = Object.fromEntries(answer.steps.map((step, i) => [step.op, tables[i]]));
  assert.deepEqual(Object.keys(byop).sort(), ['NEQ', 'project', 'select', 'table']);
  const cases = [
    ['table', ['a', 'b'], [['p', "x','y"], ['q', '1'], ['\x00\xff', '2']]],
    ['NEQ', ['a', 'b'], [['p', "x','y"], ['\x00\xff', '2']]],
    ['select', ['a', 'b'], [['p', "x','y"], ['\x00\xff', '2']]],
    ['project', ['b'], [["x','y"], ['2']]],
  ];
  for (const [op, columns, values] of cases) {
    assert.deepEqual(byop[op].columns.map((column) => column.name), columns, op);
    assert.deepEqual(byop[op].values, values, op);
  }
  answer.steps.forEach((step, i) => {
    // The table agrees with the step's own line in the tree.
    const table = tables[i];
    assert.equal(table.rows, step.rows, step.op);
    assert.deepEqual(table.columns.map((column) => `${column.name} ${column.type}`), step.columns, step.op);
    assert.deepEqual(table.columns.map((column) => column.quoted), table.columns.map((column) => !column.type.includes('int')), step.op);
  });
  assert.deepEqual(byop.table, answer.inputs[0]);
  assert.deepEqual(byop.project.values, answer.result.values);
  // Past the last step, and after a run that kept none, there is no table.
  assert.equal(await relquery.steptable(answer.steps.length), null);
  await relquery.run(input);
  assert.equal(await relquery.steptable(0), null);
});

test('tables keep the values of their first 1,000 rows and count them all', async () => {
  const rows = Array.from({ length: 1500 }, (_, i) => `${i},'v${i}'`).join('\n');
  const answer = await relquery.run(`select(T, GT(k, '0'))\n\nT(k int, v char(8))\n${rows}\n`, [], true);
  assert.equal(answer.status, 0, answer.err);
  const kept = await steptables(answer);
  const tables = [['input', answer.inputs[0], 1500], ['result', answer.result, 1499],
    ...answer.steps.map((step, i) => [`step ${step.op}`, kept[i], step.rows])];
  for (const [what, table, rows] of tables) {
    assert.equal(table.rows, rows, what);
    assert.equal(table.values.length, 1000, what);
    const first = Number(table.values[0][0]);
    assert.deepEqual(table.values.at(-1), [String(first + 999), `v${first + 999}`], what);
  }
});

test('a run that fails and a run without steps answer no tables', async () => {
  const cases = [
    ['an unknown table', 'project(S, a)\n\nR(a int)\n1\n', [], { status: 1, tables: false }],
    ['a bad option', 'R\n\nR(a int)\n1\n', ['--nonsense'], { status: 2, tables: false }],
    ['--help', '', ['--help'], { status: 0, tables: false }],
    ['a run without steps', 'R\n\nR(a int)\n1\n', [], { status: 0, tables: true }],
  ];
  for (const [what, input, options, expected] of cases) {
    const answer = await relquery.run(input, options);
    assert.equal(answer.status, expected.status, what);
    assert.deepEqual(answer.steps, [], what);
    assert.equal('inputs' in answer && 'result' in answer, expected.tables, what);
  }
});

test('a query file: the answer holds its expansion, and its places are in the query file', async () => {
  const input = "\n\nR(a int, b char(4))\n1,'x'\n2,'y'\n\nS(b char(4), c int)\n'x',7\n";
  const queryfile = "-- R and S on b\nBoth = natjoin(R, S);\nproject(Both, a, c);\n";
  const answer = await relquery.run(input, ['--query=query.ra'], true, queryfile);
  assert.equal(answer.status, 0, answer.err);
  const expanded = 'project(project(select(product(R, rename(S, S(b_2,c))), EQ(b, b_2)), a, b, c), a, c)';
  assert.equal(answer.expanded, expanded);
  assert.equal(latin1(answer.output).split('\n')[0], expanded);
  // Every step stands on a line of the query file, the pieces the natjoin made at its word.
  const lines = queryfile.split('\n');
  for (const step of answer.steps) {
    assert.ok(step.line === 2 || step.line === 3, `${step.op} at ${step.line}:${step.column}`);
    assert.ok(step.column + step.length - 1 <= lines[step.line - 1].length, `${step.op} inside its line`);
  }
  const select = answer.steps.find((step) => step.op === 'select');
  assert.equal(lines[select.line - 1].substr(select.column - 1, select.length), 'natjoin');

  // An error of the query file and one of the expanded query are both placed in it, notes
  // too; a one-line run's are not, and its answer has no expansion.
  const cases = [
    ['an unbound name', 'project(Bth, a);', { expanded: '', line: 1, column: 9 }],
    ['a missing column', 'Both = natjoin(R, S);\nproject(Both, d);', { expanded: 'project(project(select(product(R, rename(S, S(b_2,c))), EQ(b, b_2)), a, b, c), d)', line: 2, column: 15 }],
  ];
  for (const [what, text, want] of cases) {
    const failed = await relquery.run(input, ['--query=query.ra'], false, text);
    assert.equal(failed.status, 1, what);
    assert.equal(failed.expanded, want.expanded, what);
    const error = failed.diagnostics.find((found) => found.level === 'error');
    assert.deepEqual([error.line, error.column, error.inqueryfile], [want.line, want.column, true], what);
    assert.ok(error.notes.every((note) => note.inqueryfile), what);
    assert.match(failed.err, new RegExp(`^query\\.ra:${want.line}:${want.column}: error:`, 'm'), what);
  }
  const oneline = await relquery.run('project(R, d)\n\nR(a int)\n1\n');
  assert.equal('expanded' in oneline, false);
  assert.equal(oneline.diagnostics[0].inqueryfile, false);
});

test('the inputs the worker warms up on run as the page runs them, without a warning, through every operator', async () => {
  const ops = new Set();
  for (const { input } of warmups()) {
    const answer = await relquery.run(input, pageoptions, true);
    assert.equal(answer.status, 0, textof(answer.err));
    assert.deepEqual(answer.diagnostics, []);
    for (const step of answer.steps) ops.add(step.op);
  }
  assert.deepEqual([...ops].sort(), ['AND', 'EQ', 'LT', 'NEQ', 'NOT', 'OR', 'minus', 'product', 'project', 'rename', 'select', 'table', 'union']);
});
