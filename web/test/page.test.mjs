// The page in a real browser: Chromium driven headless by playwright-core, against the built
// site served on 127.0.0.1 (both started by the page harness). Every test fails on an error or
// warning in the browser's console, and saves a screenshot where RELQUERY_SHOTS says.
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
  chooseexample, loadinput, openstep, showlist, stepbutton, contrast, editortext, kept, offered, acceptcompletion, onscreen, openpage, pageaddress, placesof, run, screenshot, tablecells,
  waitfordone,
} from './pageharness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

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
  await page.keyboard.type('project(Students, ');
  assert.deepEqual((await offered(page, ['name', 'sid', 'year'])).map((option) => option.label), ['name', 'sid', 'year']);
  await page.keyboard.type('ye');
  await acceptcompletion(page);
  assert.equal(await page.textContent('.cm-line'), 'project(Students, year)');

  // Where a table goes: the tables and the command words, each word with its operands.
  await page.keyboard.press('End');
  for (let i = 0; i < 'Students, year)'.length; i++) await page.keyboard.press('Backspace');
  await page.keyboard.type('ren');
  const rename = (await offered(page, 'rename')).find((option) => option.label === 'rename');
  assert.equal(rename?.detail, 'rename(table, Name(new, names))');
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+End');
  await page.keyboard.type('select(Grades, AND(EQ(course, \'DB\'), G');
  assert.deepEqual((await offered(page, ['GT', 'GTE'])).map((option) => option.label), ['GT', 'GTE']);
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
  // The panel follows the typing whenever it rests, so it is waited for until it has all.
  await card('T').locator('.rows', { hasText: /^2 rows/ }).waitFor();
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
  const cases = [['Unknown column', 'error'], ['int column compared as text', 'warning']];
  // One page for each scheme, running each example in turn.
  for (const scheme of ['light', 'dark']) {
    const { page, problems } = await openpage(t, { scheme });
    for (const [title, level] of cases) {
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
    }
    assert.deepEqual(problems, [], scheme);
  }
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
  // Run and Stop do what they do at once: a turn of the page's event loop shows it.
  await page.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 0); }));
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
  await kept(page, `${mine}2,'y'\n`);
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
  // The input is too long to keep for the next visit: that is said before the link is, not
  // in its place once the text has rested (400 ms after the load).
  await page.waitForTimeout(600);
  assert.equal(await page.textContent('#status'), 'Link copied.');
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
