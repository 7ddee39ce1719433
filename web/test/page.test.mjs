// The page in a real browser: Chromium driven headless by playwright-core, against the built
// site served on 127.0.0.1 (both started by the page harness). Every test fails on an error or
// warning in the browser's console, and saves a screenshot in build-web/screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import crypto from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { sitefolder } from './engine-node.mjs';
import {
  chooseexample, contrast, drawnall, editortext, openpage, pageaddress, run, screenshot, shots, tablecells,
  waitfordone,
} from './pageharness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

async function loadinput(page, text, name = 'input.txt') {
  const buffer = typeof text === 'string' ? Buffer.from(text) : text;
  await page.setInputFiles('#loadfile', { name, mimeType: 'text/plain', buffer });
  await page.waitForFunction((want) => document.getElementById('status').textContent === want, `Loaded ${name}.`);
}

// The tree as a list, the diagram's text view.
async function showlist(page) {
  if (await page.getAttribute('#tab-list', 'aria-selected') !== 'true') await page.click('#tab-list');
}

// The tree's button of the step of operator `op` (the first, when there are several).
function stepbutton(page, op) {
  return page.locator('#tree button', { has: page.locator('.op', { hasText: new RegExp(`^${op}$`) }) }).first();
}

// Chooses a step in the tree and waits for its table, which the worker sends when asked.
async function openstep(page, op) {
  await showlist(page);
  await stepbutton(page, op).click();
  await page.waitForFunction((want) => document.querySelector('#step caption')?.textContent.startsWith(`${want} → `), op);
}

// A condition that compares a column with many constants: each comparison scans every row,
// so the count sets how long a run takes, while the result stays small.
function manyconditions(count) {
  const tree = (lo, hi) => {
    if (lo === hi) return `EQ(id, '${lo * 7}')`;
    const mid = (lo + hi) >> 1;
    return `OR(${tree(lo, mid)}, ${tree(mid + 1, hi)})`;
  };
  return tree(0, count - 1);
}

function people(rows) {
  return Array.from({ length: rows }, (_, i) => `${i},'name ${i}'`).join('\n');
}

test('an example runs with Ctrl+Enter and its result table holds the values', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'project');
  await page.click('.cm-content');
  await page.keyboard.press('Control+Enter');
  await waitfordone(page);
  const result = await tablecells(page, '#result table');
  assert.equal(result.caption, 'Students');
  assert.deepEqual(result.head, [['namechar(20)', 'yearint']]);
  assert.deepEqual(result.body, [['Ada', '2'], ['Brian', '1'], ['Chen', '2'], ['Dana', '1']]);
  assert.equal(await page.textContent('#result .rowcount'), '4 rows');
  // The output file's text, shown, copied and saved, is the command line's to the byte.
  const expected = fs.readFileSync(path.join(here, 'expected', 'project-output.txt'));
  assert.equal(await page.textContent('#output'), expected.toString('utf8'));
  await page.click('#copy');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected.toString('utf8'));
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  assert.equal(download.suggestedFilename(), 'output.txt');
  assert.deepEqual(fs.readFileSync(await download.path()), expected);
  // The input tables are there, folded.
  assert.equal(await page.locator('#inputs details').count(), 1);
  assert.equal(await page.locator('#inputs details[open]').count(), 0);
  await screenshot(page, 'example-result');
  assert.deepEqual(problems, []);
});

test('the keyboard alone reaches Run, and the page fits a phone in dark mode', async (t) => {
  const { page, problems } = await openpage(t, { scheme: 'dark', width: 390, height: 844 });
  await chooseexample(page, 'Courses: a whole query');
  let reached = false;
  for (let i = 0; i < 20 && !reached; i++) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement?.id === 'run');
  }
  assert.ok(reached, 'Tab reaches the Run button');
  await page.keyboard.press('Enter');
  await waitfordone(page);
  assert.equal(await page.textContent('#result .rowcount'), '3 rows');
  const layout = await page.evaluate(() => ({
    overflow: document.documentElement.scrollWidth - window.innerWidth,
    background: getComputedStyle(document.body).backgroundColor,
  }));
  assert.ok(layout.overflow <= 0, `the page is ${layout.overflow} px wider than the screen`);
  assert.equal(layout.background, 'rgb(22, 24, 28)');
  await screenshot(page, 'phone-dark');
  assert.deepEqual(problems, []);
});

// Where elements stand on the screen, once the editor's pending layout work is done.
async function placesof(page, selectors) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return page.evaluate((all) => Object.fromEntries(all.map((at) => {
    const { top, bottom } = document.querySelector(at).getBoundingClientRect();
    return [at, { top, bottom }];
  })), selectors);
}

function onscreen({ top, bottom }, screen) {
  return top >= screen.top && bottom <= screen.bottom;
}

test('on a phone, Run brings the result into view, and a step opens by the tree, the editor scrolled alone', async (t) => {
  const { page, problems } = await openpage(t, { width: 390, height: 844 });
  const screen = { top: 0, bottom: 844 };
  await chooseexample(page, 'Courses: a whole query');
  await run(page);
  const afterrun = await placesof(page, ['#result table']);
  assert.ok(onscreen(afterrun['#result table'], screen), `the result is off the screen: ${JSON.stringify(afterrun)}`);

  // A long input: its query stands far above the editor's last lines.
  await loadinput(page, `project(People, name)\n\nPeople(id int, name char(20))\n${people(300)}\n`);
  await run(page);
  await page.evaluate(() => { const scroller = document.querySelector('.cm-scroller'); scroller.scrollTop = scroller.scrollHeight; });
  for (const op of ['project', 'table']) {
    await openstep(page, op);
    const places = await placesof(page, ['#tree button[aria-pressed="true"]', '#step caption', '.cm-piece', '.cm-scroller']);
    assert.ok(onscreen(places['#tree button[aria-pressed="true"]'], screen), `${op}: the page left the tree: ${JSON.stringify(places)}`);
    assert.ok(onscreen(places['#step caption'], screen), `${op}: the step's table is off the screen: ${JSON.stringify(places)}`);
    assert.ok(onscreen(places['.cm-piece'], places['.cm-scroller']), `${op}: the piece is out of the editor's view: ${JSON.stringify(places)}`);
  }
  await screenshot(page, 'phone-step');
  assert.deepEqual(problems, []);
});

test('the keys the hint names leave the editor, each of them needed, and leave its text as it was', async (t) => {
  const { page, problems } = await openpage(t);
  const hint = (await page.textContent('.input .hint')).replace(/\s+/g, ' ');
  const named = hint.match(/In the editor, (.+?) leaves it\./);
  assert.ok(named, `the hint says how to leave the editor: ${hint}`);
  const keynames = { Esc: 'Escape' };
  const ways = named[1].split(' or ').map((way) =>
    way.split(' then ').map((combo) => combo.split('+').map((key) => keynames[key] ?? key).join('+')));
  const text = await editortext(page);
  const leaves = async (presses) => {
    await page.click('.cm-content');
    for (const press of presses) await page.keyboard.press(press);
    return page.evaluate(() => !document.querySelector('.cm-editor').contains(document.activeElement));
  };
  for (const presses of ways) {
    assert.ok(await leaves(presses), `${presses.join(' then ')} leaves the editor`);
    assert.equal(await editortext(page), text, `${presses.join(' then ')} leaves the text as it was`);
    for (let first = 1; first < presses.length; first++) {
      assert.ok(!(await leaves(presses.slice(first))), `${presses.slice(first).join(' then ')} alone leaves the editor too`);
    }
  }
  assert.deepEqual(problems, []);
});

test('a text replaced while the editor is scrolled out of view draws only the lines in view, and undo takes it back', async (t) => {
  const courses = fs.readFileSync(path.join(here, '..', 'examples', 'courses.txt'), 'utf8');
  for (const width of [390, 1280]) {
    const { page, problems } = await openpage(t, { width, height: 600 });
    await run(page);
    // The input tables opened make the page long enough to leave the editor above the window.
    for (const summary of await page.locator('#inputs summary').all()) await summary.click();
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    assert.ok(await page.evaluate(() => document.querySelector('.cm-editor').getBoundingClientRect().bottom < 0),
      `${width} px: the editor is above the window`);
    await loadinput(page, `People\n\nPeople(id int, name char(20))\n${people(100_000)}\n`, 'big.txt');
    const drawn = await page.evaluate(() => document.querySelectorAll('.cm-line').length);
    assert.ok(drawn < 1000, `${width} px: ${drawn} lines drawn`);
    await page.locator('.cm-editor').scrollIntoViewIfNeeded();
    assert.equal(await page.textContent('.cm-line'), 'People', `${width} px: the editor shows the text's start`);
    // Into the line shown: a click at the middle of the content, 100,000 lines tall, would
    // first scroll the editor there.
    await page.click('.cm-line');
    await page.keyboard.press('Control+z');
    assert.equal(await editortext(page), courses, `${width} px: undo brings back the text before`);
    assert.deepEqual(problems, [], `${width} px`);
  }
});

// The colour of each named piece of the editor's first line ("piece@n": its n-th one).
async function querycolours(page, pieces) {
  // The first line is coloured once the parser has reached its end.
  await page.waitForFunction((last) => [...document.querySelectorAll('.cm-line:first-child span')].some((span) => span.textContent === last), pieces.at(-1).split('@')[0]);
  return page.evaluate((wanted) => {
    const spans = [...document.querySelector('.cm-line').querySelectorAll('span')];
    return Object.fromEntries(wanted.map((piece) => {
      const [text, nth = '1'] = piece.split('@');
      const span = spans.filter((candidate) => candidate.textContent === text)[Number(nth) - 1];
      return [piece, span ? getComputedStyle(span).color : null];
    }));
  }, pieces);
}

test('the query line is coloured by what each piece is, in light and dark mode, and names the input lacks are marked', async (t) => {
  for (const scheme of ['light', 'dark']) {
    const { page, problems } = await openpage(t, { scheme });
    const kinds = { command: 'project', condition: 'AND', table: 'Students', column: 'grade', constant: "'4'" };
    const colours = await querycolours(page, Object.values(kinds));
    const background = await page.evaluate(() => getComputedStyle(document.querySelector('.cm-editor')).backgroundColor);
    const plain = await page.evaluate(() => getComputedStyle(document.querySelector('.cm-line')).color);
    const seen = new Set();
    for (const [kind, piece] of Object.entries(kinds)) {
      const colour = colours[piece];
      assert.ok(colour, `${scheme}: ${kind} ${piece} has a span of its own`);
      assert.notEqual(colour, plain, `${scheme}: ${kind} is coloured`);
      assert.ok(contrast(colour, background) >= 4.5, `${scheme}: ${kind} ${colour} on ${background}`);
      seen.add(colour);
    }
    assert.equal(seen.size, Object.keys(kinds).length, `${scheme}: each kind has its own colour: ${JSON.stringify(colours)}`);
    await screenshot(page, `colours-${scheme}`);

    // A bare name where a condition goes is wrong before any run; a table the input does not
    // declare is marked, with a title that says so.
    await loadinput(page, 'project(select(Students, name), nme)\n\nStudents(name char(20))\n\'Ada\'\n');
    const error = await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--error').trim());
    assert.equal((await querycolours(page, ['name']))['name'], await page.evaluate((value) => {
      const probe = document.createElement('span');
      probe.style.color = value;
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    }, error), `${scheme}: a condition without a condition word has the error colour`);
    const unknown = page.locator('.cm-unknownname');
    assert.deepEqual(await unknown.allTextContents(), ['nme']);
    assert.match(await unknown.getAttribute('title'), /column named nme/);
    assert.deepEqual(problems, [], scheme);
  }
});

test('completion offers the columns of the table at hand, and words with the shape of their operands', async (t) => {
  const { page, problems } = await openpage(t);
  const courses = fs.readFileSync(path.join(here, '..', 'examples', 'courses.txt'), 'utf8');
  // The example's tables under an empty query line, which is typed.
  await loadinput(page, `\n${courses.slice(courses.indexOf('\n'))}`);
  await page.click('.cm-content');
  await page.keyboard.press('Control+Home');
  const offered = async () => {
    await page.locator('.cm-tooltip-autocomplete').waitFor();
    return page.locator('.cm-tooltip-autocomplete li').evaluateAll((items) => items.map((item) => ({
      label: item.querySelector('.cm-completionLabel').textContent,
      detail: item.querySelector('.cm-completionDetail')?.textContent ?? '',
    })));
  };
  await page.keyboard.type('project(Students, ');
  assert.deepEqual((await offered()).map((option) => option.label), ['name', 'sid', 'year']);
  await page.keyboard.type('ye');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('.cm-line'), 'project(Students, year)');

  // Where a table goes: the tables and the command words, each word with its operands.
  await page.keyboard.press('End');
  for (let i = 0; i < 'Students, year)'.length; i++) await page.keyboard.press('Backspace');
  await page.keyboard.type('ren');
  const rename = (await offered()).find((option) => option.label === 'rename');
  assert.equal(rename?.detail, 'rename(table, Name(new, names))');
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+End');
  await page.keyboard.type('select(Grades, AND(EQ(course, \'DB\'), G');
  assert.deepEqual((await offered()).map((option) => option.label), ['GT', 'GTE']);
  await screenshot(page, 'completion');
  assert.deepEqual(problems, []);
});

test('the schema panel lists each table\'s columns as declared and in name order, as one types', async (t) => {
  const { page, problems } = await openpage(t);
  const card = (name) => page.locator('.schematable', { has: page.locator('h3 button', { hasText: new RegExp(`^${name}$`) }) });
  const orders = (name) => card(name).locator('tbody tr').evaluateAll((rows) => ({
    declared: rows.map((row) => row.children[1].querySelector('button').textContent),
    read: rows.map((row) => row.children[2].querySelector('button').textContent),
  }));
  // Before any run, the example's tables.
  assert.deepEqual(await orders('Students'), { declared: ['sid', 'name', 'year'], read: ['name', 'sid', 'year'] });
  assert.deepEqual(await orders('Grades'), { declared: ['sid', 'course', 'grade'], read: ['course', 'grade', 'sid'] });
  assert.match(await card('Students').locator('.rows').textContent(), /^3 rows/);
  assert.equal(await page.locator('#placeholder').isVisible(), true, 'nothing ran');

  // A table typed at the end appears, with its rows counted.
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type("\nT(zeta int, alpha char(5))\n1,'x'\n2,'y'\n");
  await card('T').waitFor();
  assert.deepEqual(await orders('T'), { declared: ['zeta', 'alpha'], read: ['alpha', 'zeta'] });
  assert.match(await card('T').locator('.rows').textContent(), /^2 rows/);

  // A click on a name puts it at the cursor.
  await card('T').locator('tbody button', { hasText: /^alpha$/ }).first().click();
  const last = await page.evaluate(() => [...document.querySelectorAll('.cm-line')].at(-1).textContent);
  assert.equal(last, 'alpha');
  assert.ok(await page.evaluate(() => document.querySelector('.cm-editor').contains(document.activeElement)), 'the editor has the focus');
  await screenshot(page, 'schema');
  assert.deepEqual(problems, []);
});

test('an unknown column is underlined where it stands, with its message', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'Unknown column');
  await run(page);
  assert.match(await page.textContent('#messages'), /[Tt]able "Students" has no column "yeer"/);
  const underlined = page.locator('.cm-lintRange-error');
  await underlined.first().waitFor();
  assert.equal(await underlined.first().textContent(), 'yeer');
  // The query line is "project(Students, name, yeer)": the column starts at byte 25.
  assert.match(await page.textContent('#diagnostics'), /1:25 error: .*yeer/);
  await underlined.first().hover();
  await page.locator('.cm-tooltip-lint').waitFor();
  assert.match(await page.textContent('.cm-tooltip-lint'), /yeer/);
  await screenshot(page, 'error-in-place');
  assert.deepEqual(problems, []);
});

test('the caret under a long message\'s snippet is on the screen, on a phone and a desktop', async (t) => {
  // The unknown column stands 600 characters into the query line.
  const input = `project(R, ${Array(200).fill('a').join(', ')}, zz)\n\nR(a int)\n1\n`;
  for (const width of [390, 1280]) {
    const { page, problems } = await openpage(t, { width });
    await loadinput(page, input);
    await run(page);
    await page.locator('#messages-box').scrollIntoViewIfNeeded();
    const places = await page.evaluate(() => {
      const pre = document.getElementById('messages');
      // The first caret line's "^", found in the text as shown, whatever elements hold it.
      const caretline = pre.textContent.match(/^ *\| *\^/m);
      let at = caretline.index + caretline[0].length - 1;
      const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (at >= node.length) {
        at -= node.length;
        node = walker.nextNode();
      }
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const caret = range.getBoundingClientRect();
      const box = pre.getBoundingClientRect();
      return { caret: { left: caret.left, right: caret.right }, box: { left: box.left, right: box.right } };
    });
    assert.ok(places.caret.left >= places.box.left && places.caret.right <= places.box.right,
      `${width} px: the caret is off the message box: ${JSON.stringify(places)}`);
    await screenshot(page, `caret-shown-${width}`);
    assert.deepEqual(problems, [], `${width} px`);
  }
});


test('errors and warnings are underlined plainly in light and dark mode', async (t) => {
  const cases = [
    ['light', 'Unknown column', 'error'],
    ['dark', 'Unknown column', 'error'],
    ['light', 'int column compared as text', 'warning'],
    ['dark', 'int column compared as text', 'warning'],
  ];
  for (const [scheme, title, level] of cases) {
    const { page, problems } = await openpage(t, { scheme });
    await chooseexample(page, title);
    await run(page);
    await page.locator(`.cm-lintRange-${level}`).first().waitFor();
    const line = await page.evaluate((at) => {
      const style = getComputedStyle(document.querySelector(at));
      return {
        kind: style.textDecorationLine,
        color: style.textDecorationColor,
        thickness: parseFloat(style.textDecorationThickness),
        background: getComputedStyle(document.querySelector('.cm-editor')).backgroundColor,
      };
    }, `.cm-lintRange-${level}`);
    const what = `${level} in ${scheme} mode: ${JSON.stringify(line)}`;
    assert.match(line.kind, /underline/, what);
    assert.ok(line.thickness >= 2, what);
    assert.ok(contrast(line.color, line.background) >= 3, what);
    await screenshot(page, `underline-${level}-${scheme}`);
    assert.deepEqual(problems, [], what);
  }
});

test('a click on a step of the query tree shows its table and marks its piece', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'Courses: a whole query');
  await run(page);
  const rename = stepbutton(page, 'rename');
  await showlist(page);
  assert.equal(await page.locator('#tree .op', { hasText: /^rename$/ }).count(), 1);
  await openstep(page, 'rename');
  assert.equal(await rename.getAttribute('aria-pressed'), 'true');
  const step = await tablecells(page, '#step table');
  assert.match(step.caption, /rename → G/);
  assert.deepEqual(step.head, [['coursechar(10)', 'gradeint', 'gsidint']]);
  assert.deepEqual(step.body, [['DB', '5', '1'], ['DB', '3', '2'], ['OS', '4', '3'], ['OS', '4', '1']]);
  assert.equal(await page.textContent('.cm-piece'), 'rename(Grades, G(gsid,course,grade))');
  await screenshot(page, 'tree-step');
  // The README's picture: the first screen of the page, the step opened in the diagram.
  await page.click('#tab-diagram');
  await page.locator('#diagram .box', { has: page.locator('text.op', { hasText: /^rename$/ }) }).click();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(shots, 'playground.png') });
  assert.deepEqual(problems, []);
});

test('the tree is drawn as a diagram: a box for each step, row counts on the edges, a click opens a step', async (t) => {
  for (const width of [1280, 390]) {
    const { page, problems } = await openpage(t, { width, height: width > 600 ? 900 : 844 });
    await chooseexample(page, 'Courses: a whole query');
    await run(page);
    const shape = await page.evaluate(() => ({
      boxes: document.querySelectorAll('#diagram .box[data-step]').length,
      edges: document.querySelectorAll('#diagram .edges path').length,
      labels: [...document.querySelectorAll('#diagram .edgelabels text')].map((text) => text.textContent),
    }));
    const steps = await page.evaluate(() => document.querySelectorAll('#tree button').length);
    assert.equal(steps, 0, `${width} px: the list is drawn when it is shown`);
    assert.equal(shape.boxes, 11, `${width} px: a box for each of the example's 11 steps`);
    assert.equal(shape.edges, shape.boxes - 1, `${width} px: an edge to each operand`);
    assert.ok(shape.labels.every((label) => /^\d+ rows?$/.test(label)) && shape.labels.includes('4 rows'), `${width} px: ${shape.labels}`);

    const rename = page.locator('#diagram .box', { has: page.locator('text.op', { hasText: /^rename$/ }) });
    await rename.click();
    await page.waitForFunction(() => document.querySelector('#step caption')?.textContent.startsWith('rename → '));
    assert.equal(await page.textContent('.cm-piece'), 'rename(Grades, G(gsid,course,grade))');
    assert.match(await rename.getAttribute('class'), /chosen/);
    // The step's table opens under the diagram, both on the screen.
    const places = await placesof(page, ['#diagram .box.chosen', '#step caption']);
    const screen = { top: 0, bottom: width > 600 ? 900 : 844 };
    assert.ok(onscreen(places['#diagram .box.chosen'], screen) && onscreen(places['#step caption'], screen), `${width} px: ${JSON.stringify(places)}`);
    // The list, drawn once it is shown, has a step for each box and marks the one chosen.
    await showlist(page);
    assert.equal(await page.locator('#tree button').count(), shape.boxes, `${width} px: a step for each box`);
    assert.equal(await page.textContent('#tree button[aria-pressed="true"] .op'), 'rename', `${width} px: the list marks it too`);
    await page.click('#tab-diagram');
    // The buttons zoom.
    const scale = () => page.evaluate(() => Number((document.querySelector('#diagram svg > g').getAttribute('transform') ?? '').match(/scale\(([\d.]+)/)?.[1] ?? 1));
    const before = await scale();
    await page.click('#diagram .zoombar button[aria-label="Zoom in"]');
    assert.ok(await scale() > before, `${width} px: zoomed in from ${before}`);
    await screenshot(page, `diagram-${width}`);
    assert.deepEqual(problems, [], `${width} px`);
  }
});

test('a diagram of a 1,000-level query or of 1,200 steps draws some boxes, and more on a click', async (t) => {
  const { page, problems } = await openpage(t);
  let query = 'R';
  for (let i = 0; i < 1000; i++) query = `project(${query}, a)`;
  await loadinput(page, `${query}\n\nR(a int)\n1\n`, 'deep.txt');
  await run(page);
  const boxes = () => page.locator('#diagram .box[data-step]').count();
  assert.ok(await boxes() <= 10, `${await boxes()} boxes for a chain`);
  const chain = page.locator('#diagram .box.more');
  assert.equal(await chain.locator('text').textContent(), '… 995 more steps in a chain');
  await chain.click();
  assert.ok(await boxes() > 200, `${await boxes()} boxes after a click`);

  // 600 comparisons under ORs: a wide tree of 1,200 steps.
  await loadinput(page, `select(People, ${manyconditions(600)})\n\nPeople(id int, name char(20))\n${people(10)}\n`, 'wide.txt');
  await run(page);
  const first = await boxes();
  assert.ok(first > 100 && first <= 250, `${first} boxes drawn of 1,200`);
  const more = page.locator('#diagram .box.more').first();
  assert.match(await more.locator('text').textContent(), /^\+ [\d,]+ steps? not drawn$/);
  // It may stand outside the part of the diagram shown: the reader would pan to it first.
  await more.dispatchEvent('click');
  assert.ok(await boxes() > first, 'a click draws more');
  await screenshot(page, 'diagram-wide');
  assert.deepEqual(problems, []);
});

test('a deep diagram draws its top levels with the answer, the rest once the page is idle, or at once on a zoom', async (t) => {
  const { page, problems } = await openpage(t);
  // 30 unions nested, each with a table beside it: 61 steps, 31 levels, no chain to fold.
  let query = 'People';
  for (let i = 0; i < 30; i++) query = `union(${query}, People)`;
  await loadinput(page, `${query}\n\nPeople(id int, name char(20))\n${people(5)}\n`);
  // The boxes in the moment Run is enabled again, and after a click on Zoom in then.
  const look = (zoomin) => page.evaluate((zoomin) => new Promise((resolve) => {
    const run = document.getElementById('run');
    const boxes = () => document.querySelectorAll('#diagram .box[data-step]').length;
    const watch = new MutationObserver(() => {
      if (run.disabled) return;
      watch.disconnect();
      const answered = { boxes: boxes(), busy: document.getElementById('diagram').getAttribute('aria-busy') };
      if (zoomin) document.querySelector('#diagram .zoombar button[aria-label="Zoom in"]').click();
      resolve({ answered, zoomed: boxes() });
    });
    watch.observe(run, { attributes: true, attributeFilter: ['disabled'] });
    run.click();
  }), zoomin);
  const { answered } = await look(false);
  assert.ok(answered.boxes >= 10 && answered.boxes < 61, `${answered.boxes} boxes at first`);
  assert.equal(answered.busy, 'true');
  await drawnall(page);
  assert.equal(await page.locator('#diagram .box[data-step]').count(), 61);
  const zoomed = await look(true);
  assert.ok(zoomed.answered.boxes < 61);
  assert.equal(zoomed.zoomed, 61);
  await drawnall(page);
  assert.deepEqual(problems, []);
});

test('after an edit, choosing another step takes the mark off the piece of the one before', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'Courses: a whole query');
  await run(page);
  await openstep(page, 'rename');
  assert.equal(await page.textContent('.cm-piece'), 'rename(Grades, G(gsid,course,grade))');
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type("'AI',5,2\n");
  await openstep(page, 'project');
  assert.equal(await page.locator('.cm-piece').count(), 0, 'a piece is still marked');
  assert.deepEqual(problems, []);
});

test('the query tree is one Tab stop, its steps reached with the arrow keys', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'Courses: a whole query');
  await run(page);
  await showlist(page);
  const focused = () => page.evaluate(() => {
    const button = document.activeElement;
    return document.getElementById('tree').contains(button) ? button.dataset.step : null;
  });
  // The steps as listed, each with the step it is an operand of and its first operand.
  const steps = await page.evaluate(() => [...document.querySelectorAll('#tree button')].map((button) => ({
    step: button.dataset.step,
    parent: button.parentElement.parentElement.closest('li')?.querySelector(':scope > button').dataset.step ?? null,
    child: button.parentElement.querySelector(':scope > ul > li > button')?.dataset.step ?? null,
  })));
  assert.ok(steps.length > 3);
  await page.focus('#run');
  for (let i = 0; i < 30 && (await focused()) === null; i++) await page.keyboard.press('Tab');
  assert.equal(await focused(), steps[0].step, 'Tab enters the tree at its first step');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), null, 'a second Tab leaves the tree');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), steps[0].step, 'Shift+Tab comes back to the step left');

  const second = steps[1];
  const moves = [
    ['ArrowDown', steps[1].step],
    ['ArrowDown', steps[2].step],
    ['ArrowUp', steps[1].step],
    ['End', steps.at(-1).step],
    ['ArrowDown', steps.at(-1).step],
    ['ArrowLeft', steps.at(-1).parent],
    ['Home', steps[0].step],
    ['ArrowLeft', steps[0].step],
    ['ArrowRight', steps[0].child],
    ['ArrowRight', second.child ?? second.step],
  ];
  for (const [key, want] of moves) {
    await page.keyboard.press(key);
    assert.equal(await focused(), want, `${key} moves to step ${want}`);
  }
  // Enter chooses the step; the tree's Tab stop is then the chosen one.
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute(`#tree button[data-step="${steps.at(-1).step}"]`, 'aria-pressed'), 'true');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), steps.at(-1).step);
  assert.equal(await page.locator('#tree button[tabindex="0"]').count(), 1);
  assert.deepEqual(problems, []);
});

test('a query a thousand levels deep: its tree is drawn in parts, indented only so far, and starts at the top', async (t) => {
  const levels = 1000;
  let query = 'R';
  for (let i = 0; i < levels; i++) query = `project(${query}, a)`;
  const input = `${query}\n\nR(a int)\n1\n`;
  for (const width of [1280, 390]) {
    const { page, problems } = await openpage(t, { width });
    await loadinput(page, input, 'deep.txt');
    await run(page);
    assert.match(await page.textContent('#status'), /^Done/, `${width} px`);
    await showlist(page);
    const drawn = () => page.locator('#tree button').count();
    // Only a part is drawn at first; the rest comes a part at a time, on demand.
    const first = await drawn();
    assert.ok(first > 0 && first <= 500, `${width} px: ${first} steps drawn at first`);
    const more = page.locator('#tree-more button');
    for (let parts = 0; await more.isVisible() && parts < 20; parts++) await more.click();
    assert.equal(await drawn(), levels + 1, `${width} px: every step is drawn in the end`);
    assert.ok(await more.isHidden(), `${width} px: nothing more to draw`);
    // Every step's name starts inside the tree's box, and the deep ones say how deep they are.
    const places = await page.evaluate(() => {
      const box = document.getElementById('tree').getBoundingClientRect();
      return [...document.querySelectorAll('#tree button .op')].map((op) => ({
        left: op.getBoundingClientRect().left - box.left,
        right: box.right - op.getBoundingClientRect().right,
        indent: op.parentElement.getBoundingClientRect().left - box.left,
        text: op.parentElement.textContent,
      }));
    });
    const outside = places.filter((place) => place.left < 0 || place.right < 0);
    assert.deepEqual(outside.slice(0, 3), [], `${width} px: ${outside.length} steps leave the box`);
    assert.ok(places.at(-1).indent <= width / 3, `${width} px: the deepest step is indented ${places.at(-1).indent} px`);
    assert.match(places.at(-1).text, new RegExp(`\\[depth ${levels + 1}\\] table`));
    // A new run shows its tree from the top.
    await page.evaluate(() => { const tree = document.getElementById('tree'); tree.scrollTop = tree.scrollHeight; });
    assert.ok(await page.evaluate(() => document.getElementById('tree').scrollTop > 0), `${width} px: the tree scrolls`);
    await run(page);
    assert.equal(await page.evaluate(() => document.getElementById('tree').scrollTop), 0, `${width} px: the tree starts at the top`);
    await screenshot(page, `deep-tree-${width}`);
    assert.deepEqual(problems, [], `${width} px`);
  }
});

// Selects nested `levels` deep that each keep every row: every step's table has them all.
function nestedselects(levels, rows) {
  let query = 'People';
  for (let i = 0; i < levels; i++) query = `select(${query}, NEQ(name, 'nobody ${i}'))`;
  return `${query}\n\nPeople(id int, name char(20))\n${people(rows)}\n`;
}

test('a step\'s table comes from the evaluator when opened, a page of it with the count', async (t) => {
  const { page, problems } = await openpage(t);
  // 601 steps of 100,000 rows each: sent up front, their tables ran the page out of memory.
  await loadinput(page, nestedselects(300, 100_000), 'nested.txt');
  await run(page, 120_000);
  assert.match(await page.textContent('#status'), /^Done/);
  await showlist(page);
  const fifth = page.locator('#tree button').nth(4);
  await fifth.click();
  await page.locator('#step table').waitFor();
  await drawnall(page);
  assert.match(await page.textContent('#step caption'), /^select → People/);
  assert.equal(await page.textContent('#step .rowcount'), '100,000 rows, the first 1,000 shown (the output file has them all)');
  assert.equal(await page.locator('#step tbody tr').count(), 1000);
  assert.deepEqual((await tablecells(page, '#step table')).body[999], ['999', 'name 999']);

  await screenshot(page, 'step-on-demand');
  assert.deepEqual(problems, []);
});

test('a 3,000 × 3,000 product: the page shows the output file\'s start, and Save gives all of it', async (t) => {
  const { page, problems } = await openpage(t);
  const values = Array.from({ length: 3000 }, (_, i) => String(i)).join('\n');
  await loadinput(page, `product(A, B)\n\nA(a int)\n${values}\n\nB(b int)\n${values}\n`, 'product.txt');
  // Save is clicked in the moment the answer is shown, before the whole output file (which
  // comes after the answer) has arrived: it waits for it.
  const [early] = await Promise.all([page.waitForEvent('download', { timeout: 120_000 }), page.evaluate(() => new Promise((resolve) => {
    const run = document.getElementById('run');
    const watch = new MutationObserver(() => {
      if (run.disabled) return;
      watch.disconnect();
      document.getElementById('save').click();
      resolve();
    });
    watch.observe(run, { attributes: true, attributeFilter: ['disabled'] });
    run.click();
  }))]);
  await waitfordone(page);
  assert.match(await page.textContent('#status'), /^Done/);
  assert.equal(await page.textContent('#result .rowcount'), '9,000,000 rows, the first 1,000 shown (the output file has them all)');
  const shown = await page.textContent('#output');
  const said = shown.match(/\n… \(([\d,]+) bytes in all: Copy or Save takes the whole file\)$/);
  assert.ok(said, shown.slice(-200));
  assert.ok(shown.length < 60_000, `${shown.length} characters shown`);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  const saved = fs.readFileSync(await download.path());
  assert.equal(saved.length.toLocaleString('en'), said[1]);
  assert.equal(saved.subarray(0, shown.length - said[0].length + 1).toString('utf8'), shown.slice(0, -said[0].length + 1));
  assert.ok(saved.subarray(-30).toString('latin1').endsWith('\n2998,2999\n2999,2999\n\n'));
  assert.ok(fs.readFileSync(await early.path()).equals(saved), 'saved in the moment of the answer, the same file');
  assert.deepEqual(problems, []);
});

// What the page holds in the moment Run is enabled again, before it draws anything more, and
// at the first frame after; `scroll` scrolls the result's box in that moment.
function runandlook(page, scroll) {
  return page.evaluate((scroll) => new Promise((resolve) => {
    const run = document.getElementById('run');
    const look = () => {
      const box = document.getElementById('result');
      return {
        rows: box.querySelectorAll('tbody tr').length,
        full: box.scrollHeight > box.clientHeight,
        busy: [...document.querySelectorAll('main [aria-busy="true"]')].map((part) => part.id || part.className),
        output: document.getElementById('output').textContent,
      };
    };
    const watch = new MutationObserver(() => {
      if (run.disabled) return;
      watch.disconnect();
      const answered = look();
      if (scroll) document.getElementById('result').scrollTop = 100;
      requestAnimationFrame(() => resolve({ answered, framed: look() }));
    });
    watch.observe(run, { attributes: true, attributeFilter: ['disabled'] });
    run.click();
  }), scroll);
}

test('a long result shows a screenful of rows and of output with the answer, the rest once the page is idle, or at once on a scroll', async (t) => {
  const { page, problems } = await openpage(t);
  await loadinput(page, `People\n\nPeople(id int, name char(20))\n${people(3000)}\n`);
  const { answered } = await runandlook(page, false);
  assert.ok(answered.rows > 0 && answered.rows < 1000 && answered.full, JSON.stringify({ ...answered, output: undefined }));
  assert.deepEqual(answered.busy, ['relationbox', 'output']);
  assert.ok(answered.output.length > 0 && answered.output.length < 5000, `${answered.output.length} characters at first`);
  // Then the rest comes, and nothing of it is lost: the rows up to the 1,000th, and the
  // output's start up to where it says that Copy and Save take the whole file.
  await drawnall(page);
  const { body } = await tablecells(page, '#result table');
  assert.equal(body.length, 1000);
  assert.deepEqual(body[999], ['999', 'name 999']);
  const output = await page.textContent('#output');
  assert.ok(output.startsWith(answered.output));
  assert.match(output, /'\n… \([\d,]+ bytes in all: Copy or Save takes the whole file\)$/);
  assert.ok(output.length > 45_000, `${output.length} characters in all`);

  // Scrolled in the moment the answer is shown, the table has all its rows by the next frame.
  const scrolled = await runandlook(page, true);
  assert.ok(scrolled.answered.rows < 1000);
  assert.equal(scrolled.framed.rows, 1000);
  await drawnall(page);
  assert.deepEqual(problems, []);
});

test('each step\'s table shows its values as they are, commas and quotes included', async (t) => {
  const { page, problems } = await openpage(t);
  // The printed row "'p','x','y'" splits two ways; the step's values do not.
  await loadinput(page, "project(select(R, NEQ(a, 'q')), b)\n\nR(a char(9), b char(9))\n'p','x','y'\n'q','1'\n");
  await run(page);
  const steps = [
    ['table', 'R', [['achar(9)', 'bchar(9)']], [['p', "x','y"], ['q', '1']]],
    ['NEQ', 'R', [['achar(9)', 'bchar(9)']], [['p', "x','y"]]],
    ['select', 'R', [['achar(9)', 'bchar(9)']], [['p', "x','y"]]],
    ['project', 'R', [['bchar(9)']], [["x','y"]]],
  ];
  for (const [op, name, head, body] of steps) {
    await openstep(page, op);
    const step = await tablecells(page, '#step table');
    assert.deepEqual(step, { caption: `${op} → ${name}`, head, body }, op);
    assert.equal(await page.textContent('#step .rowcount'), `${body.length} ${body.length === 1 ? 'row' : 'rows'}`, op);
  }
  await screenshot(page, 'step-values');
  assert.deepEqual(problems, []);
});

test('the example box names the example in the editor, and asks for one again after an edit', async (t) => {
  const { page, problems } = await openpage(t);
  const shown = () => page.evaluate(() => document.getElementById('examples').selectedOptions[0].textContent);
  const steps = [
    ['the page opens', async () => {}, 'Courses: a whole query'],
    ['union is chosen', () => chooseexample(page, 'union'), 'union'],
    ['the text is edited', async () => {
      await page.click('.cm-content');
      await page.keyboard.press('Control+End');
      await page.keyboard.type('x');
    }, 'Choose an example…'],
    ['union is chosen again', () => chooseexample(page, 'union'), 'union'],
    ['a file is loaded', () => loadinput(page, 'R\n\nR(a int)\n1\n'), 'Choose an example…'],
  ];
  for (const [what, act, want] of steps) {
    await act();
    assert.equal(await shown(), want, `after ${what}`);
  }
  assert.deepEqual(problems, []);
});

test('the example the page opens with runs without a warning', async (t) => {
  const { page, problems } = await openpage(t);
  const first = await page.evaluate(() => document.getElementById('examples').selectedOptions[0].textContent);
  await run(page);
  assert.match(await page.textContent('#status'), /^Done/, first);
  assert.ok(await page.locator('#problems').isHidden(), `${first}: ${await page.textContent('#diagnostics')}`);
  assert.equal(await page.locator('.cm-lintRange').count(), 0, `${first}: something is underlined`);
  assert.ok(await page.locator('#result table').isVisible(), `${first}: a result table`);
  assert.deepEqual(problems, []);
});

test('every example runs: operators give a result, errors a message, warnings a warning', async (t) => {
  const { page, problems } = await openpage(t);
  const titles = await page.evaluate(() =>
    [...document.querySelectorAll('#examples optgroup')].flatMap((group) =>
      [...group.querySelectorAll('option')].map((option) => ({ group: group.label, title: option.textContent }))));
  assert.ok(titles.length >= 19);
  for (const { group, title } of titles) {
    await chooseexample(page, title);
    await run(page);
    const status = await page.textContent('#status');
    if (group === 'Errors') {
      assert.match(status, /^Failed \(status 1\)/, title);
      assert.ok((await page.textContent('#messages')).length > 0, `${title}: a message`);
      assert.ok(await page.locator('#result-box').isHidden(), `${title}: no result`);
    } else {
      assert.match(status, /^Done/, title);
      assert.ok(await page.locator('#result table').isVisible(), `${title}: a result table`);
    }
    if (group === 'Warnings') {
      assert.ok(await page.locator('#diagnostics .level-warning').count() > 0, `${title}: a warning`);
    }
  }
  await screenshot(page, 'last-example');
  assert.deepEqual(problems, []);
});

test('a 100,000-row input finishes, and the page answers clicks while it runs', async (t) => {
  const { page, problems } = await openpage(t);
  // A first run leaves input tables on the page, folded, to be opened during the next.
  await chooseexample(page, 'union');
  await run(page);
  await loadinput(page, `select(People, ${manyconditions(3000)})\n\nPeople(id int, name char(20))\n${people(100_000)}\n`);
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('status').classList.contains('busy'));
  // A click is handled at once: the folded table opens while the run still goes on.
  await page.click('#inputs summary');
  assert.ok(await page.evaluate(() => document.querySelector('#inputs details').open));
  assert.ok(await page.evaluate(() => document.getElementById('status').classList.contains('busy')),
    'the run was still going when the click was answered');
  assert.ok(await page.isDisabled('#run'));
  await waitfordone(page, 120_000);
  assert.match(await page.textContent('#status'), /^Done/);
  assert.equal(await page.textContent('#result .rowcount'), '3,000 rows, the first 1,000 shown (the output file has them all)');
  assert.equal(await page.locator('#result tbody tr').count(), 1000);
  assert.match(await page.textContent('#inputs summary'), /People \(100,000 rows\)/);
  await screenshot(page, 'hundred-thousand-rows');
  assert.deepEqual(problems, []);
});

test('the tree shows the pieces of the text that ran, when the text was edited during the run', async (t) => {
  const { page, problems } = await openpage(t);
  await loadinput(page, `select(People, ${manyconditions(3000)})\n\nPeople(id int, name char(20))\n${people(100_000)}\n`);
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('status').classList.contains('busy'));
  await page.click('.cm-content');
  await page.keyboard.press('Control+Home');
  await page.keyboard.type('xy');
  await waitfordone(page, 120_000);
  assert.match(await page.textContent('#status'), /^Done/);
  await showlist(page);
  assert.match(await stepbutton(page, 'select').locator('.piece').textContent(), /^select\(People, OR\(/);
  assert.equal(await stepbutton(page, 'table').locator('.piece').textContent(), 'People');
  assert.deepEqual(problems, []);
});

test('Stop ends a long run, and the next run works', async (t) => {
  const { page, problems } = await openpage(t);
  await loadinput(page, `select(People, ${manyconditions(20_000)})\n\nPeople(id int, name char(20))\n${people(100_000)}\n`);
  await page.click('#run');
  await page.waitForFunction(() => /Running… [1-9]/.test(document.getElementById('status').textContent));
  await page.click('#stop');
  assert.equal(await page.textContent('#status'), 'Stopped.');
  assert.ok(await page.isEnabled('#run'));
  assert.ok(await page.isDisabled('#stop'));
  await chooseexample(page, 'union');
  await run(page, 30_000);
  assert.deepEqual((await tablecells(page, '#result table')).body, [['DB', '1'], ['OS', '2'], ['AI', '3']]);
  await screenshot(page, 'after-stop');
  assert.deepEqual(problems, []);
});

test('opened from a file, the page says it must be served, and Run and Stop do no harm', async (t) => {
  const { page, problems } = await openpage(t, { address: pathToFileURL(path.join(sitefolder, 'index.html')).href });
  const served = /served/;
  assert.match(await page.textContent('#status'), served, 'said as the page opens');
  await page.click('#run');
  assert.match(await page.textContent('#status'), served, 'said again on Run');
  assert.ok(await page.isEnabled('#run'), 'Run is not left waiting for an answer');
  assert.ok(await page.isDisabled('#stop'), 'nothing is left running to stop');
  await page.evaluate(() => { document.getElementById('stop').disabled = false; });
  await page.click('#stop');
  await page.waitForTimeout(300);
  assert.doesNotMatch(await page.textContent('#status'), /Running/);
  await screenshot(page, 'opened-from-file');
  assert.deepEqual(problems, []);
});

test('the inputs run are kept in a list, and a reload brings back the last input', async (t) => {
  const { page, problems } = await openpage(t);
  const mine = "project(R, a)\n\nR(a int, b char(4))\n1,'x'\n";
  await loadinput(page, mine);
  await run(page);
  await chooseexample(page, 'union');
  await run(page);
  const union = await editortext(page);
  const listed = () => page.locator('#history option').evaluateAll((options) => options.slice(1).map((option) => option.textContent));
  assert.deepEqual((await listed()).map((label) => label.split(' · ')[0]), ['union(Morning, Evening)', 'project(R, a)']);

  // A reload opens with the last input, the example box naming it.
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.cm-content'));
  assert.equal(await editortext(page), union);
  assert.equal(await page.evaluate(() => document.getElementById('examples').selectedOptions[0].textContent), 'union');
  assert.equal((await listed()).length, 2);
  // A run chosen from the list fills the editor.
  await page.selectOption('#history', { index: 2 });
  assert.equal(await editortext(page), mine);

  // An edit is kept too, once the typing rests, without a run.
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type("2,'y'\n");
  await page.waitForTimeout(800);
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.cm-content'));
  assert.equal(await editortext(page), `${mine}2,'y'\n`);
  assert.deepEqual(problems, []);
});

test('a shared link restores the input, and only fills the editor', async (t) => {
  const { page, problems } = await openpage(t);
  const input = "project(Städte, name)\n\nStädte(name char(20), id int)\n1,'Zürich'\n2,'Åre'\n";
  await loadinput(page, input);
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Link copied.');
  const link = await page.inputValue('#sharelink');
  assert.ok(link.startsWith(`${pageaddress()}#input=`));

  const { page: other, problems: otherproblems } = await openpage(t, { hash: link.slice(pageaddress().length) });
  assert.equal(await editortext(other), input);
  assert.ok(await other.locator('#placeholder').isVisible(), 'nothing ran');
  await run(other);
  assert.deepEqual((await tablecells(other, '#result table')).body, [['Zürich'], ['Åre']]);
  await screenshot(other, 'shared-link');
  assert.deepEqual([...problems, ...otherproblems], []);
});

test('a shared link holds the input compressed, an old link still opens, and an input too long for a link is saved instead', async (t) => {
  // 2.6 MB of rows: its link is a fraction of that, copied, and opens with every row.
  const rows = 150_000;
  const big = `select(People, EQ(id, '${rows - 1}'))\n\nPeople(id int, name char(20))\n${people(rows)}\n`;
  assert.ok(big.length > 2_500_000);
  const { page, problems } = await openpage(t);
  await loadinput(page, big, 'big.txt');
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Link copied.');
  const link = await page.inputValue('#sharelink');
  assert.ok(link.startsWith(`${pageaddress()}#input=`));
  assert.ok(link.length < big.length / 2, `the link is ${link.length} characters long`);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
  const { page: other, problems: otherproblems } = await openpage(t, { hash: link.slice(pageaddress().length) });
  await run(other);
  assert.deepEqual((await tablecells(other, '#result table')).body, [[String(rows - 1), `name ${rows - 1}`]]);
  assert.match(await other.textContent('#inputs summary'), /People \(150,000 rows\)/);

  // A link made before links were compressed.
  const small = "project(Städte, name)\n\nStädte(name char(20), id int)\n1,'Zürich'\n";
  const { page: old, problems: oldproblems } = await openpage(t, { hash: `#input=${Buffer.from(small).toString('base64url')}` });
  assert.equal(await editortext(old), small);

  // Random text hardly compresses: its link would be longer than browsers open. Nothing is
  // copied, and Save input saves it.
  const random = `R\n\nR(a char(9))\n${crypto.randomBytes(1_800_000).toString('base64')}\n`;
  await loadinput(page, random, 'random.txt');
  await page.evaluate(() => navigator.clipboard.writeText('before'));
  const hash = await page.evaluate(() => location.hash);
  await page.click('#share');
  await page.waitForFunction(() => /too long|more than browsers open/.test(document.getElementById('status').textContent));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'before', 'a link was copied');
  assert.ok(await page.locator('#sharelink').isHidden());
  assert.ok(await page.evaluate((before) => location.hash === before, hash), 'the address took the link');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#saveinput')]);
  assert.equal(download.suggestedFilename(), 'input.txt');
  assert.equal(fs.readFileSync(await download.path(), 'utf8'), random);
  await screenshot(page, 'share-too-long');
  assert.deepEqual([...problems, ...otherproblems, ...oldproblems], []);
});

test('a damaged shared link says so, and leaves the editor with an input it can read', async (t) => {
  const courses = fs.readFileSync(path.join(here, '..', 'examples', 'courses.txt'), 'utf8');
  const links = [
    ['not base64', '#input=%%%'],
    ['cut short', '#input=UkUKC'],
    ['not UTF-8', '#input=_w'],
    ['compressed, cut short', '#input=~KyjKz0pNLtEoTs0BUUE6'],
    ['compressed, not deflate', '#input=~_____w'],
  ];
  const damaged = /input is damaged/;
  for (const [what, hash] of links) {
    const { page, problems } = await openpage(t, { hash });
    assert.match(await page.textContent('#status'), damaged, what);
    assert.ok(await page.locator('#status').isVisible(), `${what}: the message is visible`);
    assert.equal(await editortext(page), courses, what);
    // The same link opened later in the page keeps what the editor holds.
    await chooseexample(page, 'union');
    await run(page);
    const before = await editortext(page);
    await page.evaluate(() => { location.hash = ''; });
    await page.evaluate((link) => { location.hash = link; }, hash);
    await page.waitForFunction(() => /input is damaged/.test(document.getElementById('status').textContent));
    assert.equal(await editortext(page), before, `${what}: the editor keeps what it held`);
    assert.deepEqual(problems, [], what);
  }
});

test('markup and script in names, values and messages show as text and never run', async (t) => {
  const { page, problems } = await openpage(t);
  await page.evaluate(() => { window.pwned = 0; });
  const name = '<script>window.pwned=1</script>';
  const value = '<img src=x onerror="window.pwned=2">';
  const bold = '<b>bold</b>';
  const input = `select(${name}, EQ(v, '${value}'))\n\n${name}(v char(80), w int)\n'${value}',${bold}\n'other',2\n`;
  await loadinput(page, input);
  await run(page);
  const result = await tablecells(page, '#result table');
  assert.equal(result.caption, name);
  assert.deepEqual(result.body, [[value, bold]]);
  await showlist(page);
  for (const button of await page.locator('#tree button').all()) {
    await button.click();
  }
  // An error names the table, markup and all.
  await loadinput(page, `project(${name}, ${bold})\n\n${name}(v char(80))\n'${value}'\n`, 'error.txt');
  await run(page);
  assert.match(await page.textContent('#messages'), /<b>bold<\/b>/);
  const injected = await page.evaluate(() => ({
    pwned: window.pwned,
    elements: document.querySelectorAll('main script, main img, main b').length,
  }));
  assert.deepEqual(injected, { pwned: 0, elements: 0 });
  await screenshot(page, 'markup-as-text');
  assert.deepEqual(problems, []);
});

test('a query too deep for the browser\'s stack gets a message, and the next run works', async (t) => {
  const { page, problems } = await openpage(t);
  let query = 'R';
  for (let i = 0; i < 19_999; i++) query = `project(${query}, a)`;
  await loadinput(page, `${query}\n\nR(a int)\n1\n`);
  await run(page);
  const status = await page.textContent('#status');
  // Chromium's worker stack holds about 2,000 levels, the command line's 20,000.
  assert.match(status, /nests 20,000 levels deep\. The page evaluates queries up to about 2,000 levels deep/);
  await chooseexample(page, 'minus');
  await run(page);
  assert.deepEqual((await tablecells(page, '#result table')).body, [['DB', '2']]);
  assert.deepEqual(problems, []);
});

// An input whose run fails in the browser, with no answer from the evaluator at all.
function toodeep() {
  let query = 'R';
  for (let i = 0; i < 19_999; i++) query = `project(${query}, a)`;
  return `${query}\n\nR(a int)\n1\n`;
}

test('a failed run leaves nothing of the run before it, on the page or in Save', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'int column compared as text');
  await run(page);
  await showlist(page);
  await page.locator('#tree button').first().click();
  await page.locator('.cm-piece').first().waitFor();
  await loadinput(page, toodeep(), 'deep.txt');
  await run(page);
  assert.match(await page.textContent('#status'), /nests 20,000 levels deep\. The page evaluates/);
  for (const box of ['#result-box', '#tree-box', '#inputs-box', '#output-box', '#problems', '#messages-box']) {
    assert.ok(await page.locator(box).isHidden(), `${box} is hidden`);
  }
  const left = await page.evaluate(() => ({
    output: document.getElementById('output').textContent,
    step: document.getElementById('step').textContent,
    marks: document.querySelectorAll('.cm-piece, .cm-lintRange').length,
  }));
  assert.deepEqual(left, { output: '', step: '', marks: 0 });
  // Save, reached even while hidden, has nothing to save.
  const download = page.waitForEvent('download', { timeout: 2000 }).catch(() => null);
  await page.evaluate(() => document.getElementById('save').click());
  assert.equal(await download, null, 'Save saved the output of the run before');
  assert.deepEqual(problems, []);
});

test('a loaded file runs as its own bytes: saved output equals the command line\'s', {
  skip: process.env.RELQUERY_BINARY ? false : 'RELQUERY_BINARY names no command-line binary to compare with',
}, async (t) => {
  const { page, problems } = await openpage(t);
  // Line ends of CR LF and a byte that is not UTF-8 (Latin-1 "é"): the editor shows text,
  // the run gets the file.
  const input = Buffer.from("project(R, a)\r\n\r\nR(a char(5), b int)\r\n'caf\xe9',1\r\n", 'latin1');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'relquery-page-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'input.txt'), input);
  const native = spawnSync(process.env.RELQUERY_BINARY, ['input.txt', 'output.txt'], { cwd: dir });
  assert.equal(native.status, 0);
  await loadinput(page, input);
  await run(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  assert.deepEqual(fs.readFileSync(await download.path()), fs.readFileSync(path.join(dir, 'output.txt')));
  assert.deepEqual(problems, []);
});
