// What a browser test of the page needs: the built site served on 127.0.0.1 and Chromium
// driven headless by playwright-core, both started before the file's tests and stopped after
// them; a fresh page per test whose console errors and warnings, uncaught errors and requests
// to other sites are collected; and the steps a person takes on the page.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../serve.mjs';
import { launch } from './chromium.mjs';
import { sitefolder } from './engine-node.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// Screenshots of the states the tests reach, for a person to look at, are saved only when
// RELQUERY_SHOTS names a folder (`RELQUERY_SHOTS=build-web/screenshots`): a full-page shot of
// a long page takes a second or two of rendering each.
export const shots = process.env.RELQUERY_SHOTS;
if (shots) fs.mkdirSync(shots, { recursive: true });

let server;
let browser;
let base;

before(async () => {
  server = await serve(sitefolder);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launch();
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The address of the page served.
export const pageaddress = () => base;

// A fresh page in a context of its own (storage included), closed after the test; its
// console's errors and warnings and any uncaught error are collected, and any request that
// leaves 127.0.0.1 (or the site's folder, for a page opened from a file) is refused and
// recorded.
export async function openpage(t, { hash = '', scheme = 'light', width = 1280, height = 900, address = base + hash } = {}) {
  const context = await browser.newContext({
    viewport: { width, height },
    colorScheme: scheme,
    acceptDownloads: true,
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  // Playwright gives up on a step after 30 s by default, which a loaded machine can pass
  // while drawing a long page: the steps wait for their state longer, and a run still ends
  // at its test's own limit.
  context.setDefaultTimeout(120_000);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1' || url.protocol === 'file:') return route.continue();
    problems.push(`request to another site: ${url.href}`);
    return route.abort();
  });
  t.after(() => context.close());
  await page.goto(address);
  await page.waitForFunction(() => document.querySelector('.cm-content'));
  return { page, problems };
}

// Each state a test saves a screenshot of is checked by axe-core too: no violation of
// serious or critical impact.
export async function screenshot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
  await accessible(page, name);
}

const axesource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// axe-core's rules on the page as it stands, drawn all (what is drawn later included).
export async function accessible(page, state) {
  await drawnall(page);
  // Evaluated through the browser's debugging protocol: the page's own policy allows no
  // script but its own files.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axesource);
  const violations = await page.evaluate(async () => {
    // Without fetching the style sheets again (a page opened from a file may not).
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'], preload: false });
    return violations.filter((found) => found.impact === 'serious' || found.impact === 'critical')
      .map((found) => `${found.id} (${found.impact}): ${found.nodes.slice(0, 3).map((node) => `${node.target.join(' ')} ${node.any[0]?.message ?? ''}`).join(', ')}`);
  });
  assert.deepEqual(violations, [], `axe-core in ${state}`);
}

// Waits for the run to end, and for the page to draw what it draws after the answer (the rest
// of long tables and of the output's start, whose boxes are aria-busy until then).
export async function waitfordone(page, timeout = 60_000) {
  await page.waitForFunction(() => !document.getElementById('run').disabled, null, { timeout });
  await drawnall(page);
}

export async function drawnall(page) {
  await page.waitForFunction(() => !document.querySelector('main [aria-busy="true"]'));
}

export async function run(page, timeout) {
  await page.click('#run');
  await waitfordone(page, timeout);
}

export async function chooseexample(page, title) {
  await page.selectOption('#examples', { label: title });
}

// The text of the editor inside `at` (the input file's, #editor, or the query file's).
export async function editortext(page, at = '#editor') {
  return page.evaluate((box) => [...document.querySelectorAll(`${box} .cm-content .cm-line`)].map((line) => line.textContent).join('\n'), at);
}

// Replaces the text of the editor inside `at` by typing, as a person would.
export async function typeinto(page, at, text) {
  await page.click(`${at} .cm-content`);
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
}

export async function tablecells(page, selector) {
  await drawnall(page);
  return page.evaluate((at) => {
    const table = document.querySelector(at);
    const rows = (part) => [...table.querySelectorAll(`${part} tr`)].map((tr) =>
      [...tr.children].map((cell) => cell.textContent));
    return { caption: table.querySelector('caption').textContent, head: rows('thead'), body: rows('tbody') };
  }, selector);
}

// The completions offered, once their list is shown and holds what `want` names: the labels
// in any order (an array), or one label among others (a string). The list is filled a moment
// after the typing (and filtered again as more is typed), so it is waited for; when it never
// holds them, the list shown is given back for the test to fail on.
export async function offered(page, want) {
  const tooltip = page.locator('.cm-tooltip-autocomplete:not(.cm-tooltip-autocomplete-disabled)');
  await tooltip.waitFor();
  await page.waitForFunction((expected) => {
    const labels = [...document.querySelectorAll('.cm-tooltip-autocomplete:not(.cm-tooltip-autocomplete-disabled) li .cm-completionLabel')]
      .map((label) => label.textContent);
    return typeof expected === 'string' ? labels.includes(expected) : JSON.stringify(labels.sort()) === JSON.stringify([...expected].sort());
  }, want, { timeout: 60_000 }).catch(() => {});
  return tooltip.locator('li').evaluateAll((items) => items.map((item) => ({
    label: item.querySelector('.cm-completionLabel').textContent,
    detail: item.querySelector('.cm-completionDetail')?.textContent ?? '',
  })));
}

// Takes the option chosen in the completion list with Enter, as a person does once the list
// is in sight. The editor reads an Enter that comes within 75 ms of the list opening as a new
// line (it was pressed before the list could be seen): a test that presses it as soon as the
// list holds its options gets a line break about one time in three. The list has been open
// since `offered` saw it, so that long after then is enough.
const acceptguard = 75;
export async function acceptcompletion(page) {
  await page.evaluate((wait) => new Promise((done) => setTimeout(done, wait)), acceptguard + 25);
  await page.keyboard.press('Enter');
}

// Waits until the page has kept `text` for the next visit (it keeps it once the typing rests).
export async function kept(page, text) {
  await page.waitForFunction((want) => sessionStorage.getItem('relquery-last') === want, text);
}

// The contrast ratio of two CSS colours given as rgb(…), as the accessibility guidelines
// define it.
export function contrast(one, two) {
  const luminance = (color) => {
    const [r, g, b] = color.match(/[\d.]+/g).slice(0, 3).map((part) => {
      const c = Number(part) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(one), luminance(two)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

// Where elements stand on the screen, once the editor's pending layout work is done.
export async function placesof(page, selectors) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return page.evaluate((all) => Object.fromEntries(all.map((at) => {
    const { top, bottom } = document.querySelector(at).getBoundingClientRect();
    return [at, { top, bottom }];
  })), selectors);
}

// Whether a place is inside the screen's.
export function onscreen({ top, bottom }, screen) {
  return top >= screen.top && bottom <= screen.bottom;
}

// Loads a text as the input file, as the page's Open button does.
export async function loadinput(page, text, name = 'input.txt') {
  const buffer = typeof text === 'string' ? Buffer.from(text) : text;
  await page.setInputFiles('#loadfile', { name, mimeType: 'text/plain', buffer });
  await page.waitForFunction((want) => document.getElementById('status').textContent === want, `Loaded ${name}.`);
}

// The tree as a list, the diagram's text view.
export async function showlist(page) {
  if (await page.getAttribute('#tab-list', 'aria-selected') !== 'true') await page.click('#tab-list');
}

// The tree's button of the step of operator `op` (the first, when there are several).
export function stepbutton(page, op) {
  return page.locator('#tree button', { has: page.locator('.op', { hasText: new RegExp(`^${op}$`) }) }).first();
}

// Chooses a step in the tree and waits for its table, which the worker sends when asked.
export async function openstep(page, op) {
  await showlist(page);
  await stepbutton(page, op).click();
  await page.waitForFunction((want) => document.querySelector('#step caption')?.textContent.startsWith(`${want} → `), op);
}
