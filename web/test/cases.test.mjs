// Runs every end-to-end case of tests/cases through the WebAssembly module and compares the
// output file, standard output, standard error and status byte for byte with what the case
// expects of the command line. Cases about paths and argument lists have no in-memory
// counterpart and are skipped, each with its reason. A case's query file goes to the module
// as the page sends one: its text beside the input, named by --query=query.ra.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startengine } from './engine-node.mjs';
import { bytesof } from '../src/engine.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const casesfolder = path.join(here, '..', '..', 'tests', 'cases');

function findcases(folder) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const sub = path.join(folder, entry.name);
    if (fs.existsSync(path.join(sub, 'input.txt')) || fs.existsSync(path.join(sub, 'args'))) {
      found.push(sub);
    }
    found.push(...findcases(sub));
  }
  return found.sort();
}

function readbytes(file) {
  return fs.existsSync(file) ? new Uint8Array(fs.readFileSync(file)) : null;
}

// Options that change only what a run in memory does; the rest name files or streams.
const filebound = new Set(['--trace', '-o', '--output', '--query', '--expand']);

// The case's options for a run in memory, or the reason it has none.
function inmemory(folder) {
  const argsfile = path.join(folder, 'args');
  if (!fs.existsSync(argsfile)) return { options: [] };
  const args = fs.readFileSync(argsfile, 'utf8').split('\n');
  if (args.at(-1) === '') args.pop();
  // `relquery --help` and `relquery --version` read no file.
  if (args.length === 1 && (args[0] === '--help' || args[0] === '--version')) return { options: args };
  if (!fs.existsSync(path.join(folder, 'input.txt'))) return { skip: 'no input file: about the command line itself' };
  const paths = args.slice(-2);
  const options = args.slice(0, -2);
  if (paths.length !== 2 || paths[0] !== '{in}' || paths[1] !== '{out}') {
    return { skip: `about paths or the argument count: ${args.join(' ')}` };
  }
  for (const option of options) {
    const name = option.split('=')[0];
    // A trace file comes back in the answer, whatever its path.
    if (option === '--trace={dir}/trace.txt') continue;
    if (option === '--query=query.ra' && fs.existsSync(path.join(folder, 'query.ra'))) continue;
    if (!option.startsWith('--') || option === '--' || filebound.has(name) || option.includes('{')) {
      return { skip: `the option ${option} is about files or the command line` };
    }
  }
  return { options: options.map((option) => option.replace('{dir}/', '')) };
}

const relquery = await startengine();
after(() => relquery.stop());

for (const folder of findcases(casesfolder)) {
  const name = path.relative(casesfolder, folder);
  const plan = inmemory(folder);
  test(name, { skip: plan.skip }, async () => {
    const input = readbytes(path.join(folder, 'input.txt')) ?? new Uint8Array();
    const queryfile = readbytes(path.join(folder, 'query.ra')) ?? new Uint8Array();
    const answer = await relquery.run(input, plan.options, false, queryfile);
    const statusfile = path.join(folder, 'status');
    const status = fs.existsSync(statusfile) ? Number(fs.readFileSync(statusfile, 'utf8')) : 0;
    const expected = (file) => readbytes(path.join(folder, file)) ?? new Uint8Array();
    assert.equal(answer.status, status, `status; stderr: ${answer.err}`);
    assert.deepEqual(bytesof(answer.out), expected('stdout'), 'standard output');
    assert.deepEqual(bytesof(answer.err), expected('stderr'), 'standard error');
    // A run in memory that fails writes no output; a file that existed before stays as it was.
    assert.deepEqual(bytesof(answer.output), expected('output.txt'), 'output file');
    assert.deepEqual(bytesof(answer.trace), expected('trace.txt'), 'trace file');
  });
}
