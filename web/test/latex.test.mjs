// The query in LaTeX (--print-query=latex) parses as LaTeX math: each line of every
// end-to-end case that runs, and of the ten query-file exercises, is read by KaTeX's parser,
// which refuses an unknown command, an unbalanced brace or a character out of place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import katex from 'katex';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const binary = process.env.RELQUERY_BINARY;

// The LaTeX of a run, or null when the run fails (a case about an error).
function latexof(input, queryfile) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'relquery-latex-')), 'output.txt');
  const args = ['--print-query=latex', '--warnings=never', ...(queryfile ? [`--query=${queryfile}`] : []), input, out];
  const ran = spawnSync(binary, args, { encoding: 'utf8' });
  fs.rmSync(path.dirname(out), { recursive: true });
  return ran.status === 0 ? ran.stdout : null;
}

function* cases(folder) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const at = path.join(folder, entry.name);
    if (!entry.isDirectory()) continue;
    if (fs.existsSync(path.join(at, 'input.txt'))) yield at;
    else yield* cases(at);
  }
}

test('the LaTeX of every query that runs parses as math', { skip: !binary && 'RELQUERY_BINARY is not set' }, () => {
  const runs = [];
  for (const at of cases(path.join(root, 'tests', 'cases'))) {
    const queryfile = path.join(at, 'query.ra');
    runs.push([at, path.join(at, 'input.txt'), fs.existsSync(queryfile) ? queryfile : null]);
  }
  const exercises = path.join(root, 'examples', 'queryfiles');
  for (const name of fs.readdirSync(exercises).filter((file) => file.endsWith('.ra'))) {
    runs.push([name, path.join(exercises, 'films.txt'), path.join(exercises, name)]);
  }
  let parsed = 0;
  for (const [what, input, queryfile] of runs) {
    const latex = latexof(input, queryfile);
    if (latex === null) continue;
    for (const line of latex.split('\n').filter((each) => each !== '')) {
      assert.doesNotThrow(() => katex.renderToString(line, { throwOnError: true, strict: 'error' }), `${what}: ${line}`);
      parsed++;
    }
  }
  // Most cases are about queries that run; all ten exercises are.
  assert.ok(parsed >= 100, `only ${parsed} lines parsed`);
  console.log(`${parsed} lines of LaTeX parsed`);
});
