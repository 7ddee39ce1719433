// The page's query files in a real browser: the switch between the one-line input and a
// query file beside the tables, the exercises run with the line they expand to, the places of
// a run in the query file, its colours and completions, and the mode and both texts carried
// by links, the list of runs and the next visit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  openpage, pageaddress, screenshot, shots, run, chooseexample, editortext, typeinto, tablecells, offered, acceptcompletion, contrast,
} from './pageharness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const exercises = path.join(here, '..', '..', 'examples', 'queryfiles');

const querybox = '#queryfile-box';
const queryeditor = '#queryeditor';

// The query file's whole text, as Save .ra gives it (the editor draws only the lines in view).
async function savedqueryfile(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#savequeryfile')]);
  assert.equal(download.suggestedFilename(), 'query.ra');
  return fs.readFileSync(await download.path(), 'utf8');
}

async function mode(page) {
  return page.evaluate(() => document.querySelector('input[name="mode"]:checked').value);
}

test('the switch puts a query file beside the tables, started from the query line, and back', async (t) => {
  const { page, problems } = await openpage(t);
  const input = await editortext(page);
  const queryline = input.split('\n')[0];
  await run(page);
  const oneline = await tablecells(page, '#result table');
  assert.ok(await page.locator(querybox).isHidden(), 'the one-line input has no query file');
  assert.equal(await page.locator(`${queryeditor} .cm-content`).count(), 0, 'no editor is made for it before it is wanted');

  await page.check('#mode-file');
  assert.equal(await mode(page), 'file');
  assert.ok(await page.locator(querybox).isVisible());
  assert.equal(await editortext(page, queryeditor), `${queryline}\n`, 'the query file starts as the query line');
  assert.equal(await editortext(page), input, 'the input is left as it is');
  assert.equal(await page.getAttribute('#editor .cm-line >> nth=0', 'class').then((classes) => classes.includes('cm-ignoredline')), true,
    'the input\'s first line is shown as ignored');
  assert.ok(await page.locator('[data-mode="file"]').isVisible(), 'the hint speaks of the query file');
  assert.equal(await page.evaluate(() => document.getElementById('examples').value), '', 'the example box no longer names the example');
  await run(page);
  assert.match(await page.textContent('#status'), /^Done/);
  assert.equal(await page.textContent('#expanded'), queryline, 'the one-line query expands to itself');
  assert.deepEqual(await tablecells(page, '#result table'), oneline);

  // The query file is what runs: the input's first line is not read.
  await typeinto(page, queryeditor, '-- the names\nNames = project(Students, name);\nNames;\n');
  await run(page);
  assert.equal(await page.textContent('#expanded'), 'project(Students, name)');
  assert.deepEqual((await tablecells(page, '#result table')).body, [['Ada'], ['Brian'], ['Chen']]);
  assert.equal((await page.textContent('#output')).split('\n')[0], 'project(Students, name)', 'the output file starts with the expansion');

  await page.check('#mode-line');
  assert.ok(await page.locator(querybox).isHidden());
  await run(page);
  assert.ok(await page.locator('#expanded-box').isHidden(), 'a one-line run expands nothing');
  assert.deepEqual(await tablecells(page, '#result table'), oneline);
  // The query file waits for the next switch.
  await page.check('#mode-file');
  assert.equal(await editortext(page, queryeditor), '-- the names\nNames = project(Students, name);\nNames;\n');
  // A query file loaded from a file takes the editor's place.
  await page.setInputFiles('#loadqueryfile', { name: 'mine.ra', mimeType: 'text/plain', buffer: Buffer.from('project(Grades, course);\n') });
  await page.waitForFunction((box) => document.querySelector(`${box} .cm-line`).textContent === 'project(Grades, course);', queryeditor);
  await run(page);
  assert.deepEqual((await tablecells(page, '#result table')).body, [['DB'], ['OS']]);
  // Both editors fit a phone's screen.
  await page.setViewportSize({ width: 390, height: 844 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a phone's screen`);
  await screenshot(page, 'queryfile-switch-phone');
  assert.deepEqual(problems, []);
});

// The exercise files end in comments: "-- expands to:" and the line, "-- gives:" and the
// result table as the output file holds it.
function exercise(file) {
  const text = fs.readFileSync(path.join(exercises, file), 'utf8');
  const comments = text.split('\n').filter((line) => line.startsWith('-- ')).map((line) => line.slice(3));
  const expands = comments.indexOf('expands to:');
  const gives = comments.indexOf('gives:');
  return { expanded: comments[expands + 1], result: comments.slice(gives + 1).join('\n') };
}

test('each exercise runs in its query file, shows the line it expands to and gives the result its file says', async (t) => {
  const { page, problems } = await openpage(t);
  const titles = await page.evaluate(() => [...document.querySelectorAll('#examples optgroup[label^="Query files"] option')].map((option) => option.textContent));
  const files = fs.readdirSync(exercises).filter((file) => file.endsWith('.ra')).sort();
  assert.equal(titles.length, files.length, 'the page offers every exercise');
  const films = fs.readFileSync(path.join(exercises, 'films.txt'), 'utf8');
  for (const [i, title] of titles.entries()) {
    await chooseexample(page, title);
    assert.equal(await mode(page), 'file', title);
    assert.equal(await savedqueryfile(page), fs.readFileSync(path.join(exercises, files[i]), 'utf8'), title);
    assert.equal(await editortext(page), films, title);
    await run(page);
    assert.match(await page.textContent('#status'), /^Done/, title);
    const want = exercise(files[i]);
    assert.equal(await page.textContent('#expanded'), want.expanded, `${title}: the expanded line`);
    const output = await page.textContent('#output');
    assert.ok(output.startsWith(`${want.expanded}\n\n`), `${title}: the output file starts with it`);
    assert.ok(output.endsWith(`\n\n${want.result}\n\n`), `${title}: the result is the file's:\n${output}`);
  }
  await page.click('#copyexpanded');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), exercise(files.at(-1)).expanded, 'Copy takes the expanded line');

  // A step's piece is marked in the query file: the steps of a natjoin at its word.
  await chooseexample(page, 'The newest film (the highest)');
  await run(page);
  await page.click('#tab-list');
  await page.locator('#tree button', { has: page.locator('.op', { hasText: /^select$/ }) }).first().click();
  await page.waitForFunction(() => document.querySelector('#step caption')?.textContent.startsWith('select → '));
  assert.deepEqual(await page.locator(`${queryeditor} .cm-piece`).allTextContents(), ['natjoin']);
  assert.equal(await page.locator('#editor .cm-piece').count(), 0);
  await page.click('#tab-diagram');
  // The closing note's picture: an exercise, its expansion, its result and its diagram.
  await page.evaluate(() => window.scrollTo(0, 0));
  if (shots) await page.screenshot({ path: path.join(shots, 'queryfile-exercise.png') });
  assert.deepEqual(problems, []);
});

test('an error of the query file, or of the query it expands to, is underlined where it stands in the query file', async (t) => {
  const cases = [
    // The query file's own: a name it does not bind, marked before the run too.
    ['unbound', 'X = project(Film, fid);\nproject(natjoin(Film, Ratin), title);', 'Ratin', '2:23', /"Ratin" is neither a table nor the name of an earlier statement/],
    // The evaluator's, on the expanded line, placed back in the file.
    ['unknown column', '-- the titles\nproject(Film, titel);', 'titel', '2:15', /has no column "titel"/],
  ];
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'Films nobody rated (minus)');
  for (const [what, text, piece, place, message] of cases) {
    await typeinto(page, queryeditor, text);
    await page.locator(`${queryeditor} .cm-unknownname`, { hasText: piece }).waitFor();
    await run(page);
    assert.match(await page.textContent('#status'), /^Failed/, what);
    const underlined = page.locator(`${queryeditor} .cm-lintRange-error`);
    await underlined.first().waitFor();
    assert.deepEqual(await underlined.allTextContents(), [piece], what);
    assert.equal(await page.locator('#editor .cm-lintRange').count(), 0, `${what}: nothing is underlined in the input`);
    const listed = page.locator('#diagnostics > li > button').first();
    assert.match(await listed.textContent(), new RegExp(`^query\\.ra:${place} error: `), what);
    assert.match(await listed.textContent(), message, what);
    assert.match(await page.textContent('#messages'), new RegExp(`^query\\.ra:${place}: error:`), what);
    await underlined.first().hover();
    await page.locator('.cm-tooltip-lint').waitFor();
    assert.match(await page.textContent('.cm-tooltip-lint'), message, what);
    // The list takes the cursor to the place, in the query file.
    await listed.click();
    const selected = await page.evaluate(() => getSelection().toString());
    assert.equal(selected, piece, `${what}: the place is selected`);
    assert.ok(await page.evaluate(() => document.getElementById('queryeditor').contains(document.activeElement)), `${what}: the query file has the focus`);
  }
  await screenshot(page, 'queryfile-error');
  // The docs' picture: the first screen, the error underlined in the query file.
  await page.evaluate(() => window.scrollTo(0, 0));
  if (shots) await page.screenshot({ path: path.join(shots, 'queryfile-error-in-place.png') });
  assert.deepEqual(problems, []);
});

// The colour of each named piece of the query file's editor ("piece@n": its n-th one).
async function colours(page, pieces) {
  await page.waitForFunction(([box, last]) => [...document.querySelectorAll(`${box} .cm-line span`)].some((span) => span.textContent === last),
    [queryeditor, pieces.at(-1).split('@')[0]]);
  return page.evaluate(([box, wanted]) => {
    const spans = [...document.querySelectorAll(`${box} .cm-line span`)];
    return Object.fromEntries(wanted.map((piece) => {
      const [text, nth = '1'] = piece.split('@');
      const span = spans.filter((candidate) => candidate.textContent === text)[Number(nth) - 1];
      return [piece, span ? getComputedStyle(span).color : null];
    }));
  }, [queryeditor, pieces]);
}

test('the query file is coloured by what each piece is, in light and dark mode', async (t) => {
  for (const scheme of ['light', 'dark']) {
    const { page, problems } = await openpage(t, { scheme });
    await chooseexample(page, 'Titles Ben rated (natjoin of three)');
    const kinds = {
      comment: '-- The titles of the films that Ben rated (a join of three tables).',
      command: 'select', condition: 'EQ', table: 'Critic', column: 'name', constant: "'Ben'", statement: 'Ben',
      sugar: 'natjoin', used: 'Ben@2',
    };
    const found = await colours(page, Object.values(kinds));
    const background = await page.evaluate((box) => getComputedStyle(document.querySelector(`${box} .cm-editor`)).backgroundColor, queryeditor);
    const plain = await page.evaluate((box) => getComputedStyle(document.querySelector(`${box} .cm-line`)).color, queryeditor);
    for (const [kind, piece] of Object.entries(kinds)) {
      assert.ok(found[piece], `${scheme}: ${kind} ${piece} has a span of its own`);
      assert.notEqual(found[piece], plain, `${scheme}: ${kind} is coloured`);
      assert.ok(contrast(found[piece], background) >= 4.5, `${scheme}: ${kind} ${found[piece]} on ${background}`);
    }
    const own = ['comment', 'command', 'condition', 'table', 'column', 'constant'];
    assert.equal(new Set(own.map((kind) => found[kinds[kind]])).size, own.length, `${scheme}: each kind has its own colour: ${JSON.stringify(found)}`);
    // A sugar word is a command; a statement's name, named or used, is a table.
    assert.equal(found.natjoin, found.select, scheme);
    assert.equal(found.Ben, found.Critic, scheme);
    assert.equal(found['Ben@2'], found.Critic, scheme);
    await screenshot(page, `queryfile-colours-${scheme}`);
    assert.deepEqual(problems, [], scheme);
  }
});

test('completion in the query file offers statements, sugar words and the columns at hand', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'Films nobody rated (minus)');
  await typeinto(page, queryeditor, "Ben = select(Critic, EQ(name, 'Ben'));\n");
  await page.keyboard.type('project(natjoin(B');
  assert.deepEqual((await offered(page, ['Ben'])).map((option) => option.label), ['Ben'], 'the statement, and no table named so');
  await acceptcompletion(page);
  await page.keyboard.type(', Ra');
  assert.deepEqual((await offered(page, ['Rating'])).map((option) => option.label), ['Rating']);
  await acceptcompletion(page);
  // Each Enter took its option: a line break there would leave a name no table has, and the
  // columns below unknown.
  assert.equal(await editortext(page, queryeditor), "Ben = select(Critic, EQ(name, 'Ben'));\nproject(natjoin(Ben, Rating))");
  // Past the natjoin's ")", a column of the tables it joins.
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.type(', ');
  assert.deepEqual((await offered(page, ['cid', 'fid', 'name', 'stars'])).map((option) => option.label).sort(), ['cid', 'fid', 'name', 'stars']);
  await page.keyboard.type('sta');
  await acceptcompletion(page);
  assert.equal((await editortext(page, queryeditor)).split('\n')[1], 'project(natjoin(Ben, Rating), stars)');
  // Where a table goes, the sugar words with the shape of their operands.
  await page.keyboard.press('End');
  await page.keyboard.type(';\ndiv');
  const divide = (await offered(page, 'divide')).find((option) => option.label === 'divide');
  assert.equal(divide?.detail, 'divide(table, table)');
  await screenshot(page, 'queryfile-completion');
  assert.deepEqual(problems, []);
});

test('a shared link, the list of runs and the next visit carry the mode and both texts', async (t) => {
  const { page, problems } = await openpage(t);
  await chooseexample(page, 'Rated by Ben and Chloe (intersect)');
  const queryfile = await savedqueryfile(page);
  const input = await editortext(page);
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Link copied.');
  const link = await page.inputValue('#sharelink');
  assert.match(link, /#input=~[\w-]+&queryfile=~[\w-]+$/);

  const { page: other, problems: otherproblems } = await openpage(t, { hash: link.slice(pageaddress().length) });
  assert.equal(await mode(other), 'file');
  assert.equal(await savedqueryfile(other), queryfile);
  assert.equal(await editortext(other), input);
  assert.equal(await other.evaluate(() => document.getElementById('examples').selectedOptions[0].textContent), 'Shared input');
  await run(other);
  assert.deepEqual((await tablecells(other, '#result table')).body, [['Rashomon']]);
  // A link to a one-line input opened in the same tab turns the query file's mode off.
  await chooseexample(page, 'union');
  await page.click('#share');
  await page.waitForFunction(() => !document.getElementById('sharelink').value.includes('&queryfile='));
  const oneline = await page.inputValue('#sharelink');
  await other.evaluate((hash) => { location.hash = hash; }, oneline.slice(oneline.indexOf('#')));
  await other.waitForFunction(() => document.querySelector('input[name="mode"]:checked').value === 'line');
  assert.ok(await other.locator(querybox).isHidden());

  // The list of runs names a query file's run by its first line of code, and brings back
  // both texts and the mode.
  await chooseexample(page, 'Rated by Ben and Chloe (intersect)');
  await run(page);
  await chooseexample(page, 'union');
  await run(page);
  const listed = await page.locator('#history option').evaluateAll((options) => options.slice(1).map((option) => option.textContent.split(' · ')[0]));
  const label = 'query file: ByBen = project(natjoin(select(Critic, EQ(name, \'Ben\')), Rating), fid);';
  assert.deepEqual(listed, ['union(Morning, Evening)', `${label.slice(0, 47)}…`]);
  await page.selectOption('#history', { index: 2 });
  assert.equal(await mode(page), 'file');
  assert.equal(await savedqueryfile(page), queryfile);
  assert.equal(await editortext(page), input);
  assert.equal(await page.evaluate(() => document.getElementById('examples').selectedOptions[0].textContent), 'Rated by Ben and Chloe (intersect)');

  // An edit of the query file is kept for the next visit, with the mode.
  await page.click(`${queryeditor} .cm-content`);
  await page.keyboard.press('Control+End');
  await page.keyboard.type('-- mine\n');
  await page.waitForFunction((want) => JSON.parse(sessionStorage.getItem('relquery-last-queryfile'))?.text === want, `${queryfile}-- mine\n`);
  // The address holds the last link shared, which a reload would open: it goes first.
  await page.evaluate(() => history.replaceState(null, '', location.pathname));
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.cm-content'));
  assert.equal(await mode(page), 'file');
  assert.equal(await savedqueryfile(page), `${queryfile}-- mine\n`);
  assert.equal(await editortext(page), input);
  assert.deepEqual([...problems, ...otherproblems], []);
});
