#!/usr/bin/env node
// The browser page against the command line on the same inputs: for each workload, the time
// from a click on Run to the first frame after the page has drawn what the run gave (result,
// input tables, tree, output text), and the command line's wall time for
// `relquery input.txt output.txt`, both medians of interleaved rounds. Each round opens the
// page afresh: its first run (the module just loaded, never run on anything) and a warm run
// after it, of the same input, are both timed. Not a test: nothing in CTest or CI runs it.
// See bench/README.md.
//
//   node bench/page.mjs [--rounds N] [--only P1,P2] [--relquery PATH] [--site FOLDER]
//
// Needs the built page (web/build.sh), a relquery binary (build/relquery unless --relquery
// says otherwise) and Chromium (web/build.sh --browser installs it).
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { serve } from '../web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..');
// playwright-core is the page's test dependency, installed in web/node_modules.
const { chromium } = createRequire(path.join(root, 'web', 'package.json'))('playwright-core');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const rounds = Number(option('rounds', 5));
const only = option('only', '').split(',').filter(Boolean);
const relquery = path.resolve(option('relquery', path.join(root, 'build', 'relquery')));
const site = path.resolve(option('site', path.join(root, 'build-web', 'site')));
const data = path.join(here, 'data', 'page');
fs.mkdirSync(data, { recursive: true });

const people = (rows) => Array.from({ length: rows }, (_, i) => `${i},'name ${i}'`).join('\n');

// A condition of `count` comparisons in a balanced tree of ORs: each scans every row.
function manyconditions(count) {
  const tree = (lo, hi) => {
    if (lo === hi) return `EQ(id, '${lo * 7}')`;
    const mid = (lo + hi) >> 1;
    return `OR(${tree(lo, mid)}, ${tree(mid + 1, hi)})`;
  };
  return tree(0, count - 1);
}

// Selects nested `levels` deep that each keep every row: every step's table has them all.
function nestedselects(levels, rows) {
  let query = 'People';
  for (let i = 0; i < levels; i++) query = `select(${query}, NEQ(name, 'nobody ${i}'))`;
  return `${query}\n\nPeople(id int, name char(20))\n${people(rows)}\n`;
}

function product(rows) {
  const values = Array.from({ length: rows }, (_, i) => String(i)).join('\n');
  return `product(A, B)\n\nA(a int)\n${values}\n\nB(b int)\n${values}\n`;
}

function deepprojects(levels) {
  let query = 'R';
  for (let i = 0; i < levels; i++) query = `project(${query}, a)`;
  return `${query}\n\nR(a int)\n1\n`;
}

const workloads = [
  ['P1', '100,000 rows, 3,000 comparisons', () => `select(People, ${manyconditions(3000)})\n\nPeople(id int, name char(20))\n${people(100_000)}\n`],
  ['P2', '10 nested selects, 100,000 rows', () => nestedselects(10, 100_000)],
  ['P3', '50 nested selects, 100,000 rows', () => nestedselects(50, 100_000)],
  ['P4', '300 nested selects, 100,000 rows', () => nestedselects(300, 100_000)],
  ['P5', '3,000 x 3,000 product', () => product(3000)],
  ['P6', '1,000 nested projects', () => deepprojects(1000)],
].filter(([id]) => only.length === 0 || only.includes(id));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function commandline(input) {
  const started = process.hrtime.bigint();
  const ran = spawnSync(relquery, [input, path.join(data, 'output.txt')], { stdio: 'ignore' });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (ran.status !== 0) throw new Error(`relquery failed on ${input} (status ${ran.status})`);
  return seconds;
}

// One run in the page: clicked in the page itself, timed until Run is enabled again and one
// more frame has been drawn. Returns the seconds and the status line once the page has also
// drawn what it draws after that frame (the rest of long tables and of the output's start:
// their boxes are aria-busy until then) and two more frames, so that none of it runs into
// the next timing, of the page or of the command line.
async function pagerun(page) {
  const ran = await page.evaluate(() => new Promise((resolve) => {
    const run = document.getElementById('run');
    const started = performance.now();
    const watch = new MutationObserver(() => {
      if (run.disabled) return;
      watch.disconnect();
      requestAnimationFrame(() => setTimeout(() => resolve({
        seconds: (performance.now() - started) / 1000,
        status: document.getElementById('status').textContent,
      })));
    });
    watch.observe(run, { attributes: true, attributeFilter: ['disabled'] });
    run.click();
  }));
  await page.waitForFunction(() => !document.querySelector('main [aria-busy="true"]'));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve)))));
  return ran;
}

for (const tool of [relquery, path.join(site, 'index.html'), path.join(site, 'relquery.wasm')]) {
  if (!fs.existsSync(tool)) {
    console.error(`missing ${tool}: build relquery and the page first (see bench/README.md)`);
    process.exit(1);
  }
}

const server = await serve(site);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
const results = [];
try {
  for (const [id, title, make] of workloads) {
    const input = path.join(data, `${id}.txt`);
    if (!fs.existsSync(input)) fs.writeFileSync(input, make());
    const times = { cli: [], first: [], page: [] };
    let status = '';
    for (let round = 0; round < rounds; round++) {
      times.cli.push(commandline(input));
      const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
      const page = await context.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/`);
      await page.waitForFunction(() => document.querySelector('.cm-content'));
      await page.setInputFiles('#loadfile', input);
      await page.waitForFunction(() => /^Loaded/.test(document.getElementById('status').textContent), null, { timeout: 120_000 });
      // The first run: as a visitor meets it, the page just opened.
      times.first.push((await pagerun(page)).seconds);
      const ran = await pagerun(page);
      times.page.push(ran.seconds);
      status = ran.status;
      await context.close();
    }
    const row = { id, title, cli: median(times.cli), first: median(times.first), page: median(times.page), status };
    results.push(row);
    console.error(`${id} ${title}: command line ${row.cli.toFixed(3)} s, page first ${row.first.toFixed(3)} s, warm ${row.page.toFixed(3)} s (${status})`);
  }
} finally {
  await browser.close();
  server.close();
}

// The status line says how long the run took until its answer came, before drawing.
const line = (...cells) => `| ${cells.join(' | ')} |`;
console.log(line('workload', 'command line (s)', 'page, first run (s)', 'page, warm (s)', 'warm / command line', 'page says'));
console.log(line('---', '---:', '---:', '---:', '---:', '---'));
for (const { id, title, cli, first, page, status } of results) {
  const ok = /^Done/.test(status);
  console.log(line(`${id} ${title}`, cli.toFixed(3), ok ? first.toFixed(3) : '–', ok ? page.toFixed(3) : '–', ok ? (page / cli).toFixed(2) : '–', status));
}
