// The page as a learner meets it after a few runs: nothing stale left from a run before,
// limits that say what was hit, links as mail programs pass them on, a diagram readable at
// first sight, the keyboard and screen readers served, the query in textbook notation, and
// axe-core's checks on every state these tests reach.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import {
  accessible, chooseexample, editortext, kept, loadinput, openpage, run, screenshot, tablecells, typeinto, waitfordone,
} from './pageharness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// A run that takes seconds: a condition that compares every row with many constants.
function slowinput(count = 100_000) {
  const tree = (lo, hi) => (lo === hi ? `EQ(id, '${lo * 7}')` : `OR(${tree(lo, (lo + hi) >> 1)}, ${tree(((lo + hi) >> 1) + 1, hi)})`);
  const rows = Array.from({ length: count }, (_, i) => `${i},'name ${i}'`).join('\n');
  return `select(People, ${tree(0, 19_999)})\n\nPeople(id int, name char(20))\n${rows}\n`;
}

async function startslowrun(page) {
  await page.click('#run');
  await page.waitForFunction(() => /Running… [1-9]/.test(document.getElementById('status').textContent));
}

function nested(count, wrap) {
  let query = 'R';
  for (let i = 0; i < count; i++) query = wrap(query, i);
  return query;
}

const visible = (page, selector) => page.locator(selector).isVisible();

test('nothing of a run before stays: a fixed error\'s gutter marker, a stopped run\'s result, another tab\'s text', async (t) => {
  const { page, problems } = await openpage(t);
  // Each defect is a test of its own, on the one page: one that fails leaves the others run.
  await t.test('a fixed error leaves no marker in the gutter', async () => {
    await chooseexample(page, 'Unknown column');
    await run(page);
    assert.ok(await page.locator('#editor .cm-lint-marker-error').count() > 0, 'the error is marked in the gutter');
    await accessible(page, 'a failed run');
    // Fixed by an edit, then run: "Done", and no marker left.
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('End');
    for (let i = 0; i < 'yeer)'.length; i++) await page.keyboard.press('Backspace');
    await page.keyboard.insertText('year)');
    await run(page);
    assert.match(await page.textContent('#status'), /^Done/);
    assert.equal(await page.locator('#editor .cm-lint-marker').count(), 0, 'a marker is left in the gutter');
  });

  await t.test('Stop leaves nothing of the run before it on the page', async () => {
    await chooseexample(page, 'union');
    await run(page);
    assert.ok(await visible(page, '#result-box'));
    await loadinput(page, slowinput(20_000));
    await startslowrun(page);
    await page.click('#stop');
    assert.equal(await page.textContent('#status'), 'Stopped.');
    for (const box of ['#result-box', '#tree-box', '#output-box', '#inputs-box', '#textbook-box']) {
      assert.ok(!(await visible(page, box)), `${box} still shows the run before the stopped one`);
    }
  });

  await t.test('two tabs of the page each keep their own text over a reload', async () => {
    const other = await page.context().newPage();
    await other.goto(page.url());
    await other.waitForFunction(() => document.querySelector('.cm-content'));
    await typeinto(page, '#editor', 'project(A, a)\n\nA(a int)\n1\n');
    await kept(page, 'project(A, a)\n\nA(a int)\n1\n');
    await typeinto(other, '#editor', 'project(B, b)\n\nB(b int)\n2\n');
    await kept(other, 'project(B, b)\n\nB(b int)\n2\n');
    await page.reload();
    await page.waitForFunction(() => document.querySelector('.cm-content'));
    assert.equal(await editortext(page), 'project(A, a)\n\nA(a int)\n1\n');
    // A new tab opens with the text kept last, whichever tab kept it.
    const third = await page.context().newPage();
    await third.goto(page.url());
    await third.waitForFunction(() => document.querySelector('.cm-content'));
    assert.equal(await editortext(third), 'project(B, b)\n\nB(b int)\n2\n');
  });
  assert.deepEqual(problems, []);
});

test('a pasted input too long to keep for the next visit says so, and its tables follow the edits after it', async (t) => {
  const { page, problems } = await openpage(t);
  // 3 MB pasted, as a person pastes (the text is made in the page: a paste event carries it).
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+a');
  await page.evaluate(() => {
    const rows = Array.from({ length: 150_000 }, (_, i) => `${i},'name ${i}'`).join('\n');
    const data = new DataTransfer();
    data.setData('text/plain', `R\n\nR(a int, b char(20))\n${rows}\n\nS(c int)\n1\n`);
    document.querySelector('#editor .cm-content').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => /it will not be here on your next visit/.test(document.getElementById('status').textContent));
  await page.waitForFunction(() => /150,000 rows/.test(document.getElementById('schema').textContent));
  // Edits after it: the tables are taken from the lines each edit wrote, and still come out
  // as a reading of the whole text would. A blank line after R's first row splits it; a row
  // typed on that line joins it again, one row longer.
  const counts = () => page.locator('.schematable .rows').evaluateAll((found) => found.map((rows) => rows.textContent.split(' · ')[0]));
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('.schematable').length === 3);
  assert.deepEqual(await counts(), ['1 row', '149,998 rows', '1 row']);
  await page.keyboard.insertText("9,'x'");
  await page.waitForFunction(() => document.querySelectorAll('.schematable').length === 2);
  assert.deepEqual(await counts(), ['150,001 rows', '1 row']);
  assert.deepEqual(problems, []);
});

test('a query too deep for the page names its depth, the page\'s limit, and whether the command line runs it', async (t) => {
  const { page, problems } = await openpage(t);
  const cases = [
    // 20,000 levels: the command line's deepest.
    [19_999, /nests 20,000 levels deep\. The page evaluates queries up to about 2,000 levels deep .*The command line evaluates queries up to 20,000 levels deep: it can run this one\./],
    [20_000, /nests more than 20,000 levels deep\. .*the command line refuses it too/],
  ];
  for (const [count, said] of cases) {
    await loadinput(page, `${nested(count, (query) => `project(${query}, a)`)}\n\nR(a int)\n1\n`);
    await run(page);
    assert.match(await page.textContent('#status'), said);
  }
  // The limit the page states holds: a query just inside it runs.
  await loadinput(page, `${nested(1_900, (query) => `project(${query}, a)`)}\n\nR(a int)\n1\n`);
  await run(page);
  assert.match(await page.textContent('#status'), /^Done/);
  assert.deepEqual(problems, []);
});

test('a run out of the page\'s memory names the size of the table it was building, the page\'s ceiling, and what the command line can do', async (t) => {
  const { page, problems } = await openpage(t);
  // A product of 1,500³ rows: its row maps alone would take more than the module can address,
  // so the run fails at once, without filling the memory first.
  const rows = Array.from({ length: 1500 }, (_, i) => String(i)).join('\n');
  await loadinput(page, `product(A, product(B, C))\n\nA(a int)\n${rows}\n\nB(b int)\n${rows}\n\nC(c int)\n${rows}\n`);
  await run(page);
  assert.match(await page.textContent('#status'), /^Failed \(status 1\): out of the page’s memory \(4 GB\) building a table of 3,375,000,000 rows in/);
  assert.equal(await page.textContent('#messages'), 'Out of memory!');
  assert.match(await page.textContent('#limit'), /at most 4 GB .*needed more: the memory ran out building a table of 3,375,000,000 rows and 3 columns\. The command line has no such ceiling: it can do this run/s);
  await accessible(page, 'a run out of memory');
  // A run that fails otherwise says nothing of memory.
  await loadinput(page, 'project(R, b)\n\nR(a int)\n1\n');
  await run(page);
  assert.ok(await page.locator('#limit').isHidden());
  assert.deepEqual(problems, []);
});

test('links: a percent-encoded one opens, a damaged one says which input is shown, one that unpacks too large is refused at once', async (t) => {
  const text = 'project(R, a)\n\nR(a int)\n1\n';
  const packed = `~${zlib.deflateRawSync(Buffer.from(text)).toString('base64url')}`;
  // As a mail program passes it on: "~" percent-encoded.
  const { page, problems } = await openpage(t, { hash: `#input=${packed.replace('~', '%7E')}` });
  await t.test('a link with "~" percent-encoded opens', async () => {
    assert.ok(!(await page.textContent('#status')).includes('damaged'), await page.textContent('#status'));
    assert.equal(await editortext(page), text);
  });
  // An edit is kept for the next visit.
  const edited = 'project(R, b)\n\nR(b int)\n2\n';
  await typeinto(page, '#editor', edited);
  await kept(page, edited);

  // Damaged, in a page that has kept an input before: that input is shown, and said to be.
  await t.test('a damaged link says which input is shown', async () => {
    await page.goto(`${page.url().split('#')[0]}#input=~_____w`);
    await page.reload();
    await page.waitForFunction(() => document.querySelector('.cm-content'));
    assert.equal(await editortext(page), edited);
    assert.match(await page.textContent('#status'), /damaged .*the input you had here last is shown instead/);
  });

  // 60 MB of one repeated line packs into a link of 200 KB.
  await t.test('a link that unpacks to 60 MB is refused, and says so', async () => {
    const huge = `R\n\nR(a char(20))\n${"'aaaaaaaaaaaaaaaa'\n".repeat(3_300_000)}`;
    const bomb = `#input=~${zlib.deflateRawSync(Buffer.from(huge), { level: 9 }).toString('base64url')}`;
    assert.ok(bomb.length < 250_000);
    await page.goto(`${page.url().split('#')[0]}${bomb}`);
    await page.reload();
    await page.waitForFunction(() => /unpacks to more than 8 MiB/.test(document.getElementById('status').textContent));
    assert.equal(await editortext(page), edited);
  });
  assert.deepEqual(problems, []);
});

test('a run of the query file, switched to the one-line mode while it runs, marks its steps in the query file, in view', async (t) => {
  const { page, problems } = await openpage(t);
  // The input's first line is short: a long one makes the editor lay out again and again.
  await loadinput(page, slowinput(4_000).replace(/^.*\n/, 'People\n'));
  await page.check('#mode-file');
  await typeinto(page, '#queryeditor', `${slowinput(1).split('\n')[0]};\n`);
  await page.click('#run');
  await page.waitForFunction(() => /Running/.test(document.getElementById('status').textContent));
  await page.check('#mode-line');
  await waitfordone(page, 120_000);
  await page.click('#tab-list');
  await page.locator('#tree button').first().click();
  await page.waitForSelector('.cm-piece');
  assert.ok(await page.locator('.cm-piece').first().isVisible(), 'the step\'s piece is marked in an editor out of sight');
  assert.deepEqual(problems, []);
});

// How large a diagram's text is on the screen: its font size times the diagram's scale.
async function drawnsize(page, selector) {
  return page.evaluate((at) => {
    const text = document.querySelector(at);
    return Number.parseFloat(getComputedStyle(text).fontSize) * text.getScreenCTM().a;
  }, selector);
}

test('the diagram at first sight: legible text, a long select chain folded with its fold in view, the wheel scrolls the page', async (t) => {
  const { page, problems } = await openpage(t, { width: 1280, height: 900 });
  await t.test('its text is drawn at a size that can be read', async () => {
    await chooseexample(page, 'Courses: a whole query');
    await run(page);
    assert.ok(await drawnsize(page, '#diagram .box .piece') >= 11, 'the pieces are drawn too small to read');
  });

  const query = nested(300, (inner, i) => `select(${inner}, GT(a, '${i}'))`);
  await loadinput(page, `${query}\n\nR(a int)\n${Array.from({ length: 400 }, (_, i) => i).join('\n')}\n`);
  await run(page);
  const fold = page.locator('#diagram .box.more');
  await t.test('a chain of selects is folded with its conditions', async () => {
    assert.equal(await fold.count(), 1);
    assert.match(await fold.textContent(), /… 590 more steps in a chain/);
  });
  await t.test('the box of steps not drawn is in view', async () => {
    const [box, view] = await Promise.all([fold.first().boundingBox(), page.locator('#diagram svg').boundingBox()]);
    assert.ok(box.y >= view.y && box.y + box.height <= view.y + view.height && box.x >= view.x && box.x + box.width <= view.x + view.width,
      `the fold is out of the diagram's view: ${JSON.stringify({ box, view })}`);
    await screenshot(page, 'diagram-300-selects');
  });

  // The wheel over the diagram scrolls the page and leaves the diagram's scale.
  await t.test('the wheel scrolls the page', async () => {
    const view = await page.locator('#diagram svg').boundingBox();
    const transform = () => page.getAttribute('#diagram svg > g', 'transform');
    const before = { scroll: await page.evaluate(() => window.scrollY), transform: await transform() };
    await page.mouse.move(view.x + view.width / 2, view.y + 40);
    await page.mouse.wheel(0, 300);
    await page.waitForFunction((y) => window.scrollY !== y, before.scroll);
    assert.equal(await transform(), before.transform);
  });
  assert.deepEqual(problems, []);
});

test('keyboard first: the diagram\'s boxes, the tabs\' arrow keys, a skip link to the result, which scrolls, and a focus ring in dark mode', async (t) => {
  const { page, problems } = await openpage(t, { scheme: 'dark' });
  // The editor's ring: solid and wide enough to see on the dark page.
  await t.test('the editor\'s focus ring can be seen', async () => {
    await page.click('#editor .cm-content');
    const outline = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('#editor .cm-editor'));
      return { width: Number.parseFloat(style.outlineWidth), style: style.outlineStyle };
  });
  assert.ok(outline.width >= 2 && outline.style === 'solid', `the editor's focus ring: ${JSON.stringify(outline)}`);
  });

  const rows = Array.from({ length: 400 }, (_, i) => `${i}`).join('\n');
  await loadinput(page, `project(R, a)\n\nR(a int)\n${rows}\n`);
  await page.focus('#run');
  await page.keyboard.press('Enter');
  await waitfordone(page);
  await t.test('the result takes the focus, and a keyboard scrolls it', async () => {
    await page.evaluate(() => window.scrollTo(0, 0));
    // A Tab stop in every browser (Chromium alone makes a scroller one by itself), named as
    // a region for a screen reader.
    assert.equal(await page.getAttribute('#result', 'tabindex'), '0');
    assert.equal(await page.getAttribute('#result', 'aria-label'), 'Result table');
    await page.focus('#result');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'result');
    await page.keyboard.press('PageDown');
    // (Scrolling may be smooth: it is waited for.)
    await page.waitForFunction(() => document.getElementById('result').scrollTop > 0, null, { timeout: 5000 });
    await page.evaluate(() => { document.getElementById('result').scrollTop = 0; });
  });
  // After Run, the next Tab stop is the skip link, and it leads to the result.
  await t.test('after Run, a skip link leads to the result', async () => {
    await page.focus('#run');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'toresult');
    assert.ok(await page.locator('#toresult').isVisible());
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'result');
  });

  await t.test('the arrow keys choose the tree\'s tabs', async () => {
    await page.focus('#tab-diagram');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.getAttribute('#tab-list', 'aria-selected'), 'true');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-list');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.getAttribute('#tab-diagram', 'aria-selected'), 'true');
  });

  // A diagram box takes the focus, is named by its step, and opens with Enter.
  await t.test('a diagram box takes the focus, is named by its step and opens with Enter', async () => {
    const first = page.locator('#diagram .box[data-step]').first();
    await first.focus();
    assert.match(await first.evaluate((element) => element.querySelector('title').textContent), /^project project\(R, a\), 400 rows\n→ R$/);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#step caption')?.textContent.startsWith('project → '));
    await screenshot(page, 'keyboard-dark');
  });
  await accessible(page, 'a result in dark mode, a step opened from the diagram');
  assert.deepEqual(problems, []);
});

test('the query in textbook notation beside the tree, its LaTeX copied, for a one-line query and a query file', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'Courses: a whole query');
  await run(page);
  assert.equal(await page.textContent('#textbook'),
    'π name, course (σ sid = gsid ∧ (grade = \'4\' ∨ grade = \'5\') (Students × ρ G(gsid, course, grade) (Grades)))');
  // The quirks of the result, said where they show: its columns in name order, and its name
  // made from its operands'.
  assert.equal(await page.textContent('#nameorder'),
    'Its columns are in name order (course, name), not in the order the project asked for (name, course): '
    + 'a table always lists its columns by name.');
  assert.equal(await page.textContent('#namemade'), 'How its name was made: StudentsG U StudentsG by select of StudentsG '
    + '(an OR in its condition unites two selections of it, a NOT takes one from it, and a union or difference is named '
    + 'after both its operands); StudentsG by product of Students and G; G by rename of Grades.');
  await page.click('#copylatex');
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^\\pi_\{\\textit\{name\}, \\textit\{course\}\}\(\\sigma_/);
  await screenshot(page, 'textbook-one-line');
  await accessible(page, 'a one-line query with its textbook form');

  await chooseexample(page, 'Directors of two films (join)');
  await run(page);
  assert.equal(await page.textContent('#textbook'),
    'Other ← ρ fid2←fid, title2←title, year2←year, director2←director (Film)\n'
    + 'π director (Film ⋈ director = director2 ∧ fid ≠ fid2 Other)');
  assert.deepEqual((await tablecells(page, '#result table')).body.length, 3);
  await accessible(page, 'a query file with its textbook form');
  assert.deepEqual(problems, []);
});
