// The playground page: an editor for the input file, Run in a worker, and what the run gave
// drawn as tables, a query tree, diagnostics and the output file's text.
import { makeeditor } from './editor.js';
import { examples } from './examples.js';
import { largestinput, linkfor, longestlink, readlink } from './share.js';
import { pageoptions, textof } from './engine.js';
import { el, shortname, tableview, drawlater, drawtree, treekeys, treestop, diagnosticsview, schemaview } from './render.js';
import { placesin } from './places.js';
import { drawdiagram } from './diagram.js';
import { bounds, pastruns, rememberrun, lastinput, keeplast, runlabel } from './history.js';
import { makequeryfile } from './queryfile.js';

const $ = (id) => document.getElementById(id);

// The output file's text shown on the page at most (some thousands of lines: laying out more
// would cost more than the run); Copy and Save take all of it. Its first lines are drawn at
// once, the rest after (see drawlater).
const shownoutput = 50_000;
// The most memory the evaluator's module can have (web/wasm/CMakeLists.txt).
const memoryceiling = '4 GB';
const firstoutput = 4000;
// The query in textbook notation is drawn at once up to about this many characters. A query
// nested a thousand levels deep gives a formula of thousands, whose layout (glyph by glyph
// through the mathematical fonts' fallbacks) took 18 ms, several times its run; the rest is
// drawn after the first frame, as the output's is.
const firstformula = 1000;

// `loaded` keeps a loaded file's bytes with the text the editor shows for them (`doc`): while
// the editor holds that text unchanged, Run sends the file's own bytes (line ends and bytes
// that are not UTF-8 included), so the run is the command line's on that file.
// `ran` is the text of the answer shown, `kept` the last text kept for the next visit (texts
// as the editor holds them, compared without copying).
// `tables` holds the step tables the worker sent for the answer shown, by step.
const state = {
  worker: null, unavailable: '', running: null, answer: null, ran: null, kept: null, next: 0, loaded: null, tables: new Map(),
  steps: [], pieces: null, listdrawn: true,
};

// Made once a shared link's input is read (see start): the input file's editor, and the
// query file's mode (see queryfile.js).
let editor = null;
let queryfile = null;

// The worker is started at once, so the module is ready by the first Run, and again after
// Stop (which ends it) or a run that broke it. A page opened from a file gets no worker (nor
// could it fetch the module): `state.unavailable` then says why nothing can run.
function startworker() {
  state.worker = null;
  if (location.protocol === 'file:') {
    state.unavailable = 'Opened from a file, this page cannot start its evaluator: browsers run it only in a page '
      + 'served over HTTP. Serve this folder with any static web server and open the page from there.';
    return;
  }
  try {
    state.worker = new Worker('worker.js');
  } catch (error) {
    state.unavailable = `The evaluator could not be started: ${error.message}`;
    return;
  }
  state.worker.onmessage = ({ data }) => {
    if ('step' in data) steparrived(data);
    else if ('output' in data) outputarrived(data);
    else finished(data);
  };
  state.worker.onerror = (event) => {
    event.preventDefault();
    if (!state.running) {
      // Broken before any run: the next Run says so at once.
      state.worker.terminate();
      state.worker = null;
      state.unavailable = 'The evaluator could not be started.';
      return;
    }
    finished({ id: state.running.id, failure: 'The evaluator could not be started.', broken: true });
  };
}

function setstatus(text, kind = '') {
  const status = $('status');
  status.textContent = text;
  status.className = `status ${kind}`;
}

function setbusy(busy) {
  $('run').disabled = busy;
  $('stop').disabled = !busy;
  document.body.setAttribute('aria-busy', busy ? 'true' : 'false');
}

function run() {
  if (state.running || !editor) return;
  if (!state.worker) {
    setstatus(state.unavailable, 'failed');
    return;
  }
  const doc = editor.doc();
  const input = state.loaded && editor.holds(state.loaded.doc) ? state.loaded.bytes : doc.toString();
  const id = state.next++;
  const started = performance.now();
  const ticker = setInterval(() => {
    setstatus(`Running… ${((performance.now() - started) / 1000).toFixed(1)} s`, 'busy');
  }, 200);
  // The status's spinner joins it once the run has taken a moment: for a run that ends
  // sooner, its animation would be set up and drawn in a frame of its own before the answer's.
  const spinner = setTimeout(() => setstatus('Running…', 'busy'), 100);
  state.running = { id, doc, started, ticker, spinner };
  setbusy(true);
  setstatus('Running…');
  state.worker.postMessage({ id, input, outputstart: shownoutput * 4, ...queryfile.torun(pageoptions) });
  // The input goes into the history while the worker runs.
  if (doc.length <= bounds.run) {
    rememberrun(typeof input === 'string' ? input : doc.toString(), Date.now(), queryfile.current());
    showhistory();
  }
  keep(doc);
}

// Keeps the editor's text for the next visit, unless it is the text kept last.
// An input too long to keep is said to be, once until one is kept again: a reload would
// bring back none.
function keep(doc) {
  if (doc === state.kept) return;
  state.kept = doc;
  // (A text too long is never copied out of the editor to be measured.)
  const kept = keeplast(doc.length <= bounds.last ? doc.toString() : null);
  if (!kept && !state.unkept && !state.running) {
    setstatus(`This input is longer than the ${bounds.last.toLocaleString('en')} characters this browser keeps: `
      + 'it will not be here on your next visit. Keep it as a file.');
  }
  state.unkept = !kept;
}

function endrun() {
  clearInterval(state.running.ticker);
  clearTimeout(state.running.spinner);
  const seconds = (performance.now() - state.running.started) / 1000;
  state.running = null;
  setbusy(false);
  return seconds;
}

// Nothing of the run before stays on the page once another has been stopped: what is shown
// would read as the stopped run's.
function stop() {
  if (!state.running) return;
  state.worker?.terminate();
  endrun();
  startworker();
  forgetanswer();
  setstatus('Stopped.');
}

// Takes the answer shown off the page, and out of Copy and Save.
function forgetanswer() {
  state.answer = null;
  state.ran = null;
  state.tables.clear();
  clearshown();
}

function finished(data) {
  if (!state.running || data.id !== state.running.id) return;
  const ran = state.running.doc;
  const seconds = endrun();
  if (data.failure) {
    if (data.broken) {
      state.worker?.terminate();
      startworker();
    }
    // Nothing of the run before stays on the page, nor in Copy and Save.
    forgetanswer();
    setstatus(data.failure, 'failed');
    return;
  }
  const answer = data.answer;
  state.answer = answer;
  state.answer.id = data.id;
  state.answer.waiting = [];
  state.ran = ran;
  state.tables.clear();
  const verdict = answer.status === 0 ? 'Done'
    : outofmemory(answer) ? `Failed (status ${answer.status}): out of the page’s memory (${memoryceiling})${answer.memoryfor ? ` ${answer.memoryfor.thinning ? 'thinning' : 'building'} a table of ${answer.memoryfor.rows.toLocaleString('en')} rows` : ''}`
      : `Failed (status ${answer.status})`;
  setstatus(`${verdict} in ${seconds.toFixed(2)} s.`, answer.status === 0 ? '' : 'failed');
  show(answer);
  reveal();
  // The page is laid out now: the diagram knows its width.
  state.diagram.home();
}

// On a narrow screen the results stand below the editor: the first of them is brought into
// view when it is not on the screen already.
function reveal() {
  const box = ['result-box', 'problems', 'messages-box'].map($).find((part) => !part.hidden);
  if (!box) return;
  const { top } = box.getBoundingClientRect();
  if (top < 0 || top > window.innerHeight * 0.8) box.scrollIntoView({ block: 'start' });
}

// The pieces of an argument text split at each comma outside parentheses, trimmed.
function splitargs(text) {
  const parts = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '(') depth++;
    else if (text[i] === ')') depth--;
    else if (text[i] === ',' && depth === 0) {
      parts.push(text.slice(from, i).trim());
      from = i + 1;
    }
  }
  parts.push(text.slice(from).trim());
  return parts;
}

// What the result's heading does not say by itself: that its columns stand in name order
// when the project asked for another, and how its name was made from the names of the
// tables it came from.
function resultnotes(answer) {
  const notes = [];
  const steps = answer.steps ?? [];
  const root = steps.findIndex((step) => step.parent < 0);
  const shown = answer.result.columns.map((column) => textof(column.name));
  if (root >= 0 && textof(steps[root].op) === 'project') {
    const piece = wholepiece(steps[root]);
    const open = piece.indexOf('(');
    const asked = [...new Set(splitargs(piece.slice(open + 1, piece.lastIndexOf(')'))).slice(1))];
    if (asked.length === shown.length && asked.some((name, i) => name !== shown[i])) {
      notes.push(el('p', { class: 'note', id: 'nameorder' }, `Its columns are in name order (${shown.join(', ')}), `
        + `not in the order the project asked for (${asked.join(', ')}): a table always lists its columns by name.`));
    }
  }
  const made = namehistory(steps, root);
  if (made.length) {
    notes.push(el('p', { class: 'note', id: 'namemade' }, `How its name was made: ${made.join('; ')}.`));
  }
  return notes;
}

// A step's whole piece of the text that ran.
function wholepiece(step) {
  const doc = queryfile.stepsdoc() ?? state.ran;
  const range = placesin(doc)(step.line, step.column, step.length);
  return range ? doc.sliceString(range.from, range.to) : '';
}

// From the result down, each step that gave its table a name its operands did not have:
// "AB by product of A and B", at most a few, the nearest first.
function namehistory(steps, root) {
  const operands = steps.map(() => []);
  steps.forEach((step, i) => { if (step.parent >= 0) operands[step.parent].push(i); });
  const made = [];
  const queue = root >= 0 ? [root] : [];
  for (let next = 0; next < queue.length && made.length < 4; next++) {
    const at = queue[next];
    const step = steps[at];
    // In the order they stand in the query (a product evaluates its second operand first).
    const tables = operands[at].filter((i) => /^[a-z]/.test(textof(steps[i].op)))
      .sort((a, b) => steps[a].line - steps[b].line || steps[a].column - steps[b].column);
    queue.push(...tables);
    const names = tables.map((i) => shortname(steps[i].name, 40));
    if (tables.length && !names.includes(shortname(step.name, 40))) {
      // A select names its rows after its condition: an OR is a union of two selections of its
      // table, a NOT a difference, each named after both its operands.
      const why = textof(step.op) === 'select' ? ' (an OR in its condition unites two selections of it, a NOT takes '
        + 'one from it, and a union or difference is named after both its operands)' : '';
      made.push(`${shortname(step.name, 60)} by ${textof(step.op)} of ${names.join(' and ')}${why}`);
    }
  }
  return made;
}

// The query line's piece of each step in the text that ran (`doc`), for the tree and the
// diagram: shortened when long.
function piecetexts(doc) {
  const rangeof = placesin(doc);
  return (step) => {
    const range = rangeof(step.line, step.column, step.length);
    if (!range) return '';
    const text = doc.sliceString(range.from, Math.min(range.to, range.from + 80));
    return range.to - range.from > 80 ? `${text.slice(0, 77)}…` : text;
  };
}

function show(answer) {
  $('placeholder').hidden = true;
  editor.showpiece(null);

  // Places are in the input that was run: they are underlined only while the editor still
  // holds it (the list below keeps them either way).
  const diagnostics = answer.diagnostics ?? [];
  const underlined = editor.holds(state.ran) ? diagnostics : [];
  editor.showdiagnostics(underlined.filter((found) => !found.inqueryfile).map((found) => ({
    ...found,
    message: textof(found.message),
    notes: found.notes.map((note) => ({ ...note, message: textof(note.message) })),
  })));
  $('diagnostics').replaceChildren(...diagnosticsview(diagnostics, (place) => queryfile.editorfor(place).goto(place)));
  queryfile.show(answer);
  $('problems').hidden = diagnostics.length === 0;

  const messages = textof(answer.out) + textof(answer.err);
  $('messages').replaceChildren(...markcarets(messages));
  $('messages-box').hidden = messages.length === 0;
  $('limit').hidden = !outofmemory(answer);
  $('memoryfor').textContent = outofmemory(answer) && answer.memoryfor ? memoryfor(answer.memoryfor) : '';

  const succeeded = answer.status === 0;
  $('result-box').hidden = !(succeeded && answer.result);
  $('result').replaceChildren(...(succeeded && answer.result ? [tableview(answer.result)] : []));
  $('result-notes').replaceChildren(...(succeeded && answer.result ? resultnotes(answer) : []));

  $('inputs-box').hidden = !(succeeded && answer.inputs?.length);
  $('inputs').replaceChildren(...(succeeded && answer.inputs ? answer.inputs.map(inputtable) : []));

  const steps = succeeded ? answer.steps ?? [] : [];
  $('tree-box').hidden = steps.length === 0;
  state.steps = steps;
  state.pieces = piecetexts(queryfile.stepsdoc() ?? state.ran);
  state.chosen = null;
  state.diagram = drawdiagram($('diagram'), steps, state.pieces, choosestep);
  state.listdrawn = false;
  $('tree').replaceChildren();
  $('tree-more').hidden = true;
  $('step').replaceChildren();

  $('output-box').hidden = !succeeded;
  showoutput(outputstart(answer.output, answer.outputsize));

  const textbook = succeeded ? textof(answer.textbook ?? '') : '';
  $('textbook-box').hidden = textbook === '';
  drawstart($('textbook'), textbook, firstformula, ' ');
  $('toresult').hidden = false;

  // What needs the page laid out comes last, so that it is laid out once: the tree's list
  // (when it is the view shown), the messages at their caret.
  if (!$('list-view').hidden) drawlist();
  if (messages) showcaret($('messages'));
}

// The tree's list view, drawn when it is first shown (a tree of a thousand steps takes a
// while): from its top, with the step chosen in the diagram marked.
function drawlist() {
  state.listdrawn = true;
  drawtree($('tree'), $('tree-more'), state.steps, state.pieces, choosestep);
  $('tree').scrollTo(0, 0);
  if (state.chosen !== null) marklisted(state.chosen);
}

// Marks a step in the list, and makes it the list's Tab stop; gives its button, if drawn.
function marklisted(index) {
  const chosen = $('tree').querySelector(`button[data-step="${index}"]`);
  for (const button of $('tree').querySelectorAll('button[aria-pressed="true"]')) button.setAttribute('aria-pressed', 'false');
  if (chosen) {
    chosen.setAttribute('aria-pressed', 'true');
    treestop($('tree'), chosen);
  }
  return chosen;
}

// A run that ran out of the module's memory, which is smaller than a machine's: the command
// line's message alone would say nothing of that.
function outofmemory(answer) {
  return answer.status !== 0 && /^Out of memory!/.test(textof(answer.err));
}

// The size of the table that was being built when the memory ran out, when the evaluator
// knew it before building it (a product's rows are its operands' multiplied, a union's
// added, a join's counted before they are laid out), or of the whole table whose repeated
// rows were being found (the result of a projection, say).
function memoryfor({ rows, columns, thinning }) {
  const count = (n, one, many) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
  const table = `a table of ${count(rows, 'row', 'rows')} and ${count(columns, 'column', 'columns')}`;
  return `: the memory ran out ${thinning ? `removing the repeated rows of ${table}` : `building ${table}`}`;
}

// The start of the output file as text: at most `shownoutput` characters, decoded from no
// more bytes than they can take, so a file of hundreds of megabytes costs no more than a
// small one.
function outputstart(bytes, size) {
  const decoder = new TextDecoder('utf-8');
  const text = decoder.decode(bytes.subarray(0, shownoutput * 4), { stream: true });
  if (size <= shownoutput * 4 && text.length <= shownoutput) return text + decoder.decode();
  // Cut after a whole line where there is one.
  const cut = text.lastIndexOf('\n', shownoutput);
  return `${text.slice(0, cut > 0 ? cut + 1 : shownoutput)}… (${size.toLocaleString('en')} bytes in all: Copy or Save takes the whole file)`;
}

// The whole output file of the answer shown, which the worker sends after the answer.
function outputarrived(data) {
  const answer = state.answer;
  if (!answer || data.id !== answer.id) return;
  if (data.output) answer.output = data.output;
  else answer.toolarge = true;
  for (const resolve of answer.waiting.splice(0)) resolve();
}

// The whole output file of the answer shown, once the worker has sent it; null when there is
// no answer, or when the browser could not hold a copy of it (the status says so).
async function wholeoutput() {
  const answer = state.answer;
  if (!answer) return null;
  if (answer.output.length < answer.outputsize && !answer.toolarge) await new Promise((resolve) => answer.waiting.push(resolve));
  if (answer.toolarge) {
    setstatus('The output file is larger than this browser can copy: the command line writes it.', 'failed');
    return null;
  }
  return answer.output;
}

// The output's start in its box: its first lines at once, the rest later (see drawlater).
function showoutput(text) {
  drawstart($('output'), text, firstoutput, '\n');
}

// A long text in its box: its first `first` characters or so at once, up to the last
// `separator` among them where there is one (and never inside a character), the rest later
// (see drawlater).
function drawstart(box, text, first, separator) {
  let cut = text.length;
  if (cut > first) {
    cut = text.lastIndexOf(separator, first) + 1 || first;
    if (/[\ud800-\udbff]/.test(text[cut - 1])) cut--;
  }
  box.textContent = text.slice(0, cut);
  drawlater(box, cut < text.length ? () => box.append(text.slice(cut)) : null);
}

// An input table, folded: its rows are drawn when it is first opened.
function inputtable(table) {
  const details = el('details', { class: 'inputtable' },
    el('summary', {}, `${shortname(table.name)} (${table.rows.toLocaleString('en')} ${table.rows === 1 ? 'row' : 'rows'})`));
  details.addEventListener('toggle', () => {
    if (details.open && details.children.length === 1) details.append(tableview(table));
  });
  return details;
}

// The messages' text, with the carets under each snippet ("  |     ^~~") in elements of
// their own, so the page can find them.
function markcarets(text) {
  const parts = [];
  let from = 0;
  for (const found of text.matchAll(/^( *\| *)(\^~*)/gm)) {
    const at = found.index + found[1].length;
    parts.push(text.slice(from, at), el('span', { class: 'caret' }, found[2]));
    from = at + found[2].length;
  }
  parts.push(text.slice(from));
  return parts;
}

// The messages keep their lines whole, scrolling sideways: the box is scrolled to the first
// caret when it is off the box, so it shows under its piece of the snippet.
function showcaret(box) {
  box.scrollLeft = 0;
  const caret = box.querySelector('.caret');
  if (!caret) return;
  const inbox = box.getBoundingClientRect();
  const { left, right } = caret.getBoundingClientRect();
  if (left >= inbox.left && right <= inbox.right) return;
  box.scrollLeft = left - inbox.left - box.clientWidth / 2;
}

// Takes every trace of a run off the page: tables, tree, diagnostics, messages and output.
function clearshown() {
  $('placeholder').hidden = true;
  editor.showpiece(null);
  editor.showdiagnostics([]);
  for (const box of ['problems', 'messages-box', 'result-box', 'tree-box', 'inputs-box', 'output-box', 'textbook-box', 'toresult']) {
    $(box).hidden = true;
  }
  for (const part of ['diagnostics', 'result', 'tree', 'diagram', 'step', 'inputs']) $(part).replaceChildren();
  drawlater($('diagram'), null);
  $('tree-more').hidden = true;
  state.diagram = null;
  state.chosen = null;
  state.steps = [];
  state.listdrawn = true;
  $('messages').textContent = '';
  showoutput('');
  drawstart($('textbook'), '', firstformula, ' ');
  queryfile.clear();
}

// A step chosen in the list or the diagram (`from`, the element chosen) is marked in both.
function choosestep(index, from) {
  const step = state.answer.steps[index];
  const chosen = marklisted(index);
  state.diagram?.mark(index);
  const shown = from instanceof Element ? from : chosen;
  // The piece is marked only while the editor still holds the input that was run; after an
  // edit, the piece of the step chosen before goes too.
  if (!queryfile.showpiece(step)) editor.showpiece(editor.holds(state.ran) ? step : null);
  state.chosen = index;
  const table = state.tables.get(index);
  if (table) {
    showstep(index, table);
  } else {
    // The worker holds the run's step tables: this one is asked for, and shown once it comes.
    $('step').replaceChildren(el('p', { class: 'placeholder' }, `Reading the table of ${textof(step.op)}…`));
    state.worker?.postMessage({ id: state.answer.id, step: index });
  }
  state.chosenfrom = shown;
  showbelow(shown, $('step'));
}

// A step's table from the worker: kept, and shown if the step is still the one chosen.
function steparrived(data) {
  if (!state.answer || data.id !== state.answer.id) return;
  if (!data.table) {
    if (state.chosen === data.step) {
      $('step').replaceChildren(el('p', { class: 'placeholder' },
        data.failure ?? 'The tables of this run are no longer held (the evaluator was stopped): run the query again to see them.'));
    }
    return;
  }
  state.tables.set(data.step, data.table);
  if (state.chosen === data.step) {
    showstep(data.step, data.table);
    showbelow(state.chosenfrom, $('step'));
  }
}

function showstep(index, table) {
  const step = state.answer.steps[index];
  $('step').replaceChildren(tableview(table, `${textof(step.op)} → ${shortname(step.name)}`));
}

// Scrolls the page down to show as much of `below` as fits, keeping `above` on the screen.
function showbelow(above, below) {
  const top = above.getBoundingClientRect().top;
  const bottom = below.getBoundingClientRect().bottom;
  const by = Math.min(bottom - window.innerHeight, top - 8);
  if (by > 0) window.scrollBy(0, by);
}

// Toolbar. The example box names the example the editor holds; the first option stands for
// any other input.
const select = $('examples');
const chooser = el('option', { value: '' }, 'Choose an example…');
select.append(chooser);
for (const group of [...new Set(examples.map((example) => example.group))]) {
  select.append(el('optgroup', { label: group }, examples
    .map((example, i) => ({ example, i }))
    .filter(({ example }) => example.group === group)
    .map(({ example, i }) => el('option', { value: String(i) }, example.title))));
}

// Once the editor no longer holds the example (or shared input) shown in the box, the box
// asks for one again. The text is kept for the next visit once it rests.
let keeping = null;
// Keeps the text now, if it waits to be kept: before the page is left, and before what the
// status then says (a link copied), which the message that the text was too long to keep
// would otherwise replace when it rests a moment later.
function keepnow() {
  if (keeping === null || !editor) return;
  clearTimeout(keeping);
  keeping = null;
  keep(editor.doc());
}
window.addEventListener('pagehide', keepnow);
function edited() {
  clearTimeout(keeping);
  keeping = setTimeout(() => {
    keeping = null;
    keep(editor.doc());
  }, 400);
  if (select.value !== '' && isexample(examples[Number(select.value)])) return;
  select.value = '';
  chooser.textContent = 'Choose an example…';
}

// Whether the editors hold an example: its input, and its query file or none.
function isexample(example) {
  return editor.text() === example.text && (queryfile?.current() ?? null) === (example.queryfile ?? null);
}

// The example box shows the example the editors hold, if they hold one.
function showexample() {
  const found = examples.findIndex(isexample);
  select.value = found < 0 ? '' : String(found);
}

// The inputs run before, newest first, each named by its query line and when it ran.
function showhistory() {
  const box = $('history');
  const runs = pastruns();
  box.replaceChildren(box.options[0], ...runs.map((run, i) => {
    const query = runlabel(run);
    const when = new Date(run.when).toLocaleString('en', { dateStyle: 'short', timeStyle: 'short' });
    return el('option', { value: String(i), title: query.slice(0, 2000) }, `${query.length > 48 ? `${query.slice(0, 47)}…` : query} · ${when}`);
  }));
  box.disabled = runs.length === 0;
}

treekeys($('tree'));

// The tree's two views: the diagram, and the list that reads it as text.
for (const [tab, panel] of [['tab-diagram', 'diagram-view'], ['tab-list', 'list-view']]) {
  $(tab).addEventListener('click', () => {
    for (const [other, otherpanel] of [['tab-diagram', 'diagram-view'], ['tab-list', 'list-view']]) {
      $(other).setAttribute('aria-selected', other === tab ? 'true' : 'false');
      $(otherpanel).hidden = otherpanel !== panel;
    }
    if (panel === 'diagram-view') state.diagram?.home();
    else if (!state.listdrawn) drawlist();
  });
}

// The tabs move with the arrow keys, Home and End, as tabs do: the tab chosen is the one Tab
// stop of the list.
const tabs = [$('tab-diagram'), $('tab-list')];
$('tab-diagram').parentElement.addEventListener('keydown', (event) => {
  const at = tabs.indexOf(document.activeElement);
  const moves = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 };
  if (at < 0 || !(event.key in moves)) return;
  event.preventDefault();
  const next = tabs[(moves[event.key] + tabs.length) % tabs.length];
  next.focus();
  next.click();
});
for (const tab of tabs) {
  tab.addEventListener('click', () => {
    for (const other of tabs) other.tabIndex = other === tab ? 0 : -1;
  });
}

// The skip link takes the focus to the first thing the run gave: the result, or its errors
// or messages.
$('toresult').addEventListener('click', (event) => {
  event.preventDefault();
  const first = [['result-box', 'result'], ['problems', 'diagnostics'], ['messages-box', 'messages']]
    .find(([box]) => !$(box).hidden);
  if (!first) return;
  const target = $(first[1]);
  if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
  target.focus();
  target.scrollIntoView({ block: 'nearest' });
});

$('copylatex').addEventListener('click', async () => {
  const latex = textof(state.answer?.textbooklatex ?? '');
  if (!latex) return;
  try {
    await navigator.clipboard.writeText(latex);
    setstatus('LaTeX copied: each line is a formula for math mode.');
  } catch {
    setstatus('The LaTeX could not be copied.', 'failed');
  }
});

$('run').addEventListener('click', run);
$('stop').addEventListener('click', stop);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    run();
  }
});

$('copy').addEventListener('click', async () => {
  const output = await wholeoutput();
  if (!output) return;
  try {
    await navigator.clipboard.writeText(textof(output));
    setstatus('Output copied.');
  } catch {
    const range = document.createRange();
    range.selectNodeContents($('output'));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    setstatus('The output is selected: copy it with Ctrl+C.');
  }
});

$('save').addEventListener('click', async () => {
  const output = await wholeoutput();
  if (!output) return;
  const blob = new Blob([output], { type: 'text/plain' });
  const url = URL.createObjectURL(blob);
  el('a', { href: url, download: 'output.txt' }).click();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
});

// The page starts once a shared link's input, which may be compressed, is read: the editor
// opens with it, or with the first example.
async function start() {
  const { shared, queryfile: sharedqueryfile, damaged, toolarge } = await readlink(location.hash);
  // A shared link's input, or the one the editor held last time, or the first example.
  const last = shared === null ? lastinput() : null;
  editor = makeeditor($('editor'), {
    onrun: () => run(),
    onedit: () => edited(),
    ontables: (tables) => $('schema').replaceChildren(...schemaview(tables, (text) => editor.insert(text))),
    text: shared ?? last ?? examples[0].text,
  });
  queryfile = makequeryfile({ input: editor, onrun: () => run(), onedit: () => edited() });
  if (shared !== null) queryfile.set(sharedqueryfile);
  if (shared === null) showexample();
  else chooser.textContent = 'Shared input';
  showhistory();
  $('history').addEventListener('change', () => {
    const run = pastruns()[Number($('history').value)];
    $('history').value = '';
    if (!run) return;
    queryfile.set(run.queryfile ?? null);
    editor.settext(run.text);
    showexample();
  });

  select.addEventListener('change', () => {
    if (select.value === '') return;
    const example = examples[Number(select.value)];
    queryfile.set(example.queryfile ?? null);
    editor.settext(example.text);
  });

  $('loadfile').addEventListener('change', async () => {
    const file = $('loadfile').files[0];
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    editor.settext(new TextDecoder('utf-8').decode(bytes));
    state.loaded = { bytes, doc: editor.doc() };
    select.value = '';
    setstatus(`Loaded ${file.name}.`);
    $('loadfile').value = '';
  });

  $('share').addEventListener('click', async () => {
    keepnow();
    const link = await linkfor(editor.text(), location, queryfile.current());
    $('sharebox').hidden = false;
    const toolong = link.length > longestlink || new Blob([editor.text()]).size > largestinput;
    $('sharelinkpart').hidden = toolong;
    $('sharetoolong').hidden = !toolong;
    if (toolong) {
      $('sharelink').value = '';
      setstatus(link.length > longestlink
        ? `A link to this input would be ${link.length.toLocaleString('en')} characters long, more than `
          + 'browsers open: save the input as a file instead, with Save input below the editor.'
        : `This input is larger than ${largestinput / (1024 * 1024)} MiB, more than a link’s input may unpack to: `
          + 'save it as a file instead, with Save input below the editor.', 'failed');
      $('saveinput').focus();
      return;
    }
    history.replaceState(null, '', link);
    $('sharelink').value = link;
    $('sharelink').select();
    try {
      await navigator.clipboard.writeText(link);
      setstatus('Link copied.');
    } catch {
      setstatus('Copy the link from the box below the editor.');
    }
  });

  // An input too long for a link is saved as a file: a loaded file as its own bytes.
  $('saveinput').addEventListener('click', () => {
    const blob = new Blob([state.loaded && editor.holds(state.loaded.doc) ? state.loaded.bytes : editor.text()], { type: 'text/plain' });
    const url = URL.createObjectURL(blob);
    el('a', { href: url, download: 'input.txt' }).click();
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
  });

  // A shared link opened in a tab that is already on the page only fills the editor.
  window.addEventListener('hashchange', async () => {
    const { shared, queryfile: sharedqueryfile, damaged, toolarge } = await readlink(location.hash);
    if (damaged) {
      setstatus(`${unreadable(toolarge)}: the editor is left as it was.`, 'failed');
      return;
    }
    if (shared === null) return;
    queryfile.set(sharedqueryfile);
    editor.settext(shared);
    select.value = '';
    chooser.textContent = 'Shared input';
  });

  startworker();
  if (!state.worker) setstatus(state.unavailable, 'failed');
  else if (damaged) {
    setstatus(`${unreadable(toolarge)}: ${last === null ? 'the first example is shown' : 'the input you had here last is shown'} instead.`, 'failed');
  }
}

// Why a link's input is not shown.
function unreadable(toolarge) {
  return toolarge
    ? `The link’s input unpacks to more than ${largestinput / (1024 * 1024)} MiB, more than the editor takes at once `
      + '(ask for it as a file, and open that with Load file…)'
    : 'The link’s input is damaged and cannot be read';
}

start();
