// The page's query tree, its diagram, each step's table and the long runs, in a real browser:
// Chromium driven headless by playwright-core against the built site (see page.test.mjs, whose
// tests share its work: each file is a ctest test of its own, two of which run side by side).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  chooseexample, loadinput, openstep, showlist, stepbutton, drawnall, onscreen, openpage, placesof, run, screenshot, shots, tablecells, waitfordone,
} from './pageharness.mjs';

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
  if (shots) await page.screenshot({ path: path.join(shots, 'playground.png') });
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
