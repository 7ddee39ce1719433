// Draws what a run gave: tables, the query tree and the diagnostics. Every name, value and
// message is put in the page as text (text nodes), never parsed as HTML.
import { textof } from './engine.js';

// The most rows drawn in one table; the output file always holds them all.
export const shownrows = 1000;

// An element with attributes and children; a string child becomes a text node.
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === 'string' ? document.createTextNode(child) : child);
  }
  return node;
}

// A name for a heading: results of unions and differences inside conditions can have names
// thousands of characters long. The whole name stays in the element's tooltip.
export function shortname(name, max = 100) {
  const text = textof(name);
  return text.length > max ? `${text.slice(0, max - 1)}…` : text;
}

// The name for a tooltip: whole, up to a length that a tooltip can still show.
function fullname(name) {
  return textof(name.slice(0, 10_000));
}

function plural(count, one, many) {
  return `${count.toLocaleString('en')} ${count === 1 ? one : many}`;
}

// What the page draws after the rest: the rows of a long table past its first, the output
// file's text past its first lines. Laying out a thousand rows takes longer than the run of
// many a query, and only the first are seen at first. The rest of each box is drawn in the
// first moment the page is idle, or at once when the page, or a box holding it, scrolls; the
// box is aria-busy until then. `unfinished` maps each such box to the function that draws its
// rest.
const unfinished = new Map();
let waiting = false;

function finish(box) {
  const rest = unfinished.get(box);
  drawlater(box, null);
  // A box taken off the page (another run drew its own) needs nothing more.
  if (box.isConnected) rest();
}

// Draws the rest of `box` at once, if anything of it is left to draw.
export function drawnow(box) {
  if (unfinished.has(box)) finish(box);
}

function drawidle() {
  if (waiting || unfinished.size === 0) return;
  waiting = true;
  const idle = window.requestIdleCallback ?? ((work) => setTimeout(work, 20));
  idle(() => {
    waiting = false;
    const [box] = unfinished.keys();
    if (box) finish(box);
    drawidle();
  }, { timeout: 500 });
}

document.addEventListener('scroll', (event) => {
  for (const box of [...unfinished.keys()]) {
    if (event.target === document || event.target.contains?.(box)) finish(box);
  }
}, { capture: true, passive: true });

// Has `rest()` draw the rest of `box` later, in place of what was left of it before; null
// leaves nothing to draw.
export function drawlater(box, rest) {
  if (!rest) {
    unfinished.delete(box);
    box.removeAttribute('aria-busy');
    return;
  }
  box.setAttribute('aria-busy', 'true');
  unfinished.set(box, rest);
  drawidle();
}

// Rows of a table drawn at once: more than its box shows (32em high) or a screen holds.
const firstrows = 40;

// A table: {name, columns: [{name, type, quoted}], rows, values: [[byte string]]}.
export function tableview(table, caption) {
  const head = el('tr', {}, table.columns.map((column) =>
    el('th', { scope: 'col' }, textof(column.name), el('span', { class: 'type' }, textof(column.type)))));
  const classes = table.columns.map((column) => (column.quoted ? null : 'int'));
  const row = (values) => el('tr', {}, values.map((value, k) => el('td', { class: classes[k] }, textof(value))));
  const body = el('tbody');
  const shown = Math.min(table.values.length, shownrows);
  const count = table.rows > shown
    ? `${plural(table.rows, 'row', 'rows')}, the first ${shown.toLocaleString('en')} shown (the output file has them all)`
    : plural(table.rows, 'row', 'rows');
  const box = el('div', { class: 'relationbox' },
    el('table', { class: 'relation' },
      el('caption', { title: fullname(table.name) }, caption ?? shortname(table.name)),
      el('thead', {}, head),
      body),
    el('p', { class: 'rowcount' }, count));
  const draw = (from, to) => body.append(...table.values.slice(from, to).map(row));
  draw(0, Math.min(firstrows, shown));
  if (shown > firstrows) drawlater(box, () => draw(firstrows, shown));
  return box;
}

// The steps drawn in the tree at first, and then at each "Show more": a query thousands of
// steps long (or deep) is not read as a picture anyway, and the page stays quick.
export const treepart = 200;
// Steps deeper than this are indented no further: they say their depth instead.
export const indented = 10;

// Draws the query tree into `tree` as nested lists of buttons; `onchoose(index)` gets the
// chosen step. Steps are drawn in the query's order, `treepart` at a time: `more` (an element
// holding one button) asks for the next part while any is left. The tree is one Tab stop: the
// first step takes the focus, the arrow keys move it (see treekeys). The caller scrolls the
// tree to its top once the page is drawn (a scroll before that would lay the page out twice).
export function drawtree(tree, more, steps, piecetext, onchoose) {
  const children = steps.map(() => []);
  const roots = [];
  steps.forEach((step, i) => (step.parent >= 0 && step.parent < steps.length ? children[step.parent] : roots).push(i));
  // Operands in the order they stand in the query.
  const byplace = (a, b) => steps[a].line - steps[b].line || steps[a].column - steps[b].column;
  // The steps as listed, each with its depth (1 for the whole query), found without
  // recursion however deep the query nests.
  const order = [];
  const pending = roots.sort(byplace).reverse().map((i) => [i, 1]);
  while (pending.length) {
    const [i, depth] = pending.pop();
    order.push([i, depth]);
    for (const child of children[i].sort(byplace).reverse()) pending.push([child, depth + 1]);
  }
  const items = new Map();
  let next = 0;
  const node = (i, depth) => {
    const step = steps[i];
    const button = el('button', {
      type: 'button',
      class: 'stepbutton',
      'data-step': String(i),
      'aria-pressed': 'false',
      tabindex: next === 0 ? '0' : '-1',
      onclick: () => onchoose(i),
    },
    depth > indented ? el('span', { class: 'depth' }, `[depth ${depth}] `) : null,
    el('span', { class: 'op' }, textof(step.op)), ' ',
    el('span', { class: 'piece' }, piecetext(step)), ' ',
    el('span', { class: 'gives', title: fullname(step.name) }, `→ ${shortname(step.name, 60)} · ${plural(step.rows, 'row', 'rows')}`));
    return el('li', {}, button);
  };
  const drawpart = () => {
    for (const end = Math.min(next + treepart, order.length); next < end; next++) {
      const [i, depth] = order[next];
      const item = node(i, depth);
      items.set(i, item);
      const parent = items.get(steps[i].parent);
      if (!parent) {
        tree.append(item);
        continue;
      }
      let list = parent.querySelector(':scope > ul');
      if (!list) {
        // Past `indented`, an operand's list stands flush under its step.
        list = el('ul', { class: depth > indented ? 'deep' : null });
        parent.append(list);
      }
      list.append(item);
    }
    const left = order.length - next;
    more.hidden = left === 0;
    more.querySelector('button').textContent =
      `Show the next ${Math.min(left, treepart).toLocaleString('en')} steps (${left.toLocaleString('en')} not drawn yet)`;
  };
  tree.replaceChildren();
  more.querySelector('button').onclick = drawpart;
  drawpart();
}

// Makes one step of a tree the tree's Tab stop, and optionally gives it the focus.
export function treestop(tree, button, focus = false) {
  for (const other of tree.querySelectorAll('button[tabindex="0"]')) other.tabIndex = -1;
  button.tabIndex = 0;
  if (focus) button.focus();
}

// Arrow keys in the tree: up and down go through the steps as listed, left to the step a
// step is an operand of, right to its first operand; Home and End to the first and last.
export function treekeys(tree) {
  tree.addEventListener('focusin', (event) => {
    if (event.target.matches('button')) treestop(tree, event.target);
  });
  tree.addEventListener('keydown', (event) => {
    const button = event.target.closest('button');
    if (!button || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const all = [...tree.querySelectorAll('button')];
    const at = all.indexOf(button);
    const item = button.parentElement;
    const moves = {
      ArrowDown: () => all[at + 1],
      ArrowUp: () => all[at - 1],
      Home: () => all[0],
      End: () => all[all.length - 1],
      ArrowRight: () => item.querySelector(':scope > ul > li > button'),
      ArrowLeft: () => item.parentElement.closest('li')?.querySelector(':scope > button'),
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const to = moves[event.key]();
    if (to) treestop(tree, to, true);
  });
}

// A place in the query file is named with the file, as its messages name it.
function where(found) {
  return found.line > 0 ? `${found.inqueryfile ? 'query.ra:' : ''}${found.line}:${found.column}` : '';
}

// The diagnostics as a list; `ongoto(place)` puts the cursor there.
export function diagnosticsview(diagnostics, ongoto) {
  const item = (found) => {
    const label = [
      found.line > 0 ? el('span', { class: 'where' }, `${where(found)} `) : null,
      el('span', { class: `level level-${found.level}` }, `${found.level}: `),
      textof(found.message),
    ];
    const head = found.line > 0
      ? el('button', { type: 'button', onclick: () => ongoto(found) }, label)
      : el('span', {}, label);
    return el('li', {}, head, found.notes.length ? el('ul', {}, found.notes.map(item)) : null);
  };
  return diagnostics.map(item);
}

// The most tables the schema panel lists: an input of a thousand blocks is not read there.
export const schematables = 50;

// The input's tables as the schema panel shows them: each table's name and row count, and
// its columns twice, side by side: as the header line declares them, and in the order in
// which a value line gives their values (the byte order of their names). A click on a name
// gives it to `oninsert`.
export function schemaview(tables, oninsert) {
  const name = (text, kind) => el('button', { type: 'button', class: `insert ${kind}`, title: `Put ${text} at the cursor`, onclick: () => oninsert(text) }, text);
  const column = (col) => [name(col.name, 'column'), ' ', el('span', { class: 'type' }, col.type)];
  const cards = tables.slice(0, schematables).map((table) => {
    const heading = el('h3', {}, name(table.name, 'table'), ' ',
      el('span', { class: 'rows' }, `${plural(table.rows, 'row', 'rows')} · line ${table.line.toLocaleString('en')}`));
    if (table.problem) return el('div', { class: 'schematable' }, heading, el('p', { class: 'problem' }, `Not a header line: ${table.problem}.`));
    const same = table.columns.every((col, k) => col.name === table.ordered[k].name);
    const rows = table.columns.map((col, k) => el('tr', { class: col.name === table.ordered[k].name ? null : 'differs' },
      el('td', { class: 'at' }, String(k + 1)), el('td', {}, column(col)), el('td', {}, column(table.ordered[k]))));
    return el('div', { class: 'schematable' }, heading,
      el('table', {},
        el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, '#'), el('th', { scope: 'col' }, 'declared'),
          el('th', { scope: 'col' }, 'values read in (name order)'))),
        el('tbody', {}, rows)),
      same ? null : el('p', { class: 'hint' }, 'The orders differ: a value line gives its values in name order, not in the order the header declares.'));
  });
  const more = tables.length - schematables;
  if (more > 0) cards.push(el('p', { class: 'hint' }, `and ${plural(more, 'more table', 'more tables')}`));
  if (tables.length === 0) {
    cards.push(el('p', { class: 'hint' }, 'No table yet: after the query line and an empty line, a header line such as T(a int, b char(20)) starts one.'));
  }
  return cards;
}
