// The query tree drawn as textbooks draw it: a box for each step (its operator and its piece
// of the query), the whole query at the top, an edge from each step down to each operand with
// the rows the operand gave. Laid out by d3-hierarchy into SVG, zoomed and panned by d3-zoom.
// A deep or wide query is drawn in part: long chains of one-operand steps keep their first
// and last steps around one box that stands for the rest, and past a number of boxes a step's
// operands stand as one box; a click on such a box draws what it stands for.
import { hierarchy, tree as treelayout } from 'd3-hierarchy';
import { select } from 'd3-selection';
import { zoom, zoomIdentity } from 'd3-zoom';
import { textof } from './engine.js';
import { drawlater, drawnow } from './render.js';

const svgns = 'http://www.w3.org/2000/svg';
const box = { width: 150, height: 44 };
const gap = { x: 14, y: 50 };
// Boxes drawn at first; each click on a box that stands for more draws up to this many more.
export const boxbudget = 200;
// A chain of one-operand steps longer than this keeps `chainend` steps at each end.
const longchain = 9;
const chainend = 3;
// The levels drawn at once after a run: more than the diagram's box shows at the scale it
// opens with. The boxes below them are drawn when the page is idle, or at once when the reader
// zooms or pans.
const firstlevels = 10;

// A box that a keyboard can press: Enter or Space clicks it.
function pressable(group) {
  group.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    group.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
}

function svg(tag, attributes = {}, ...children) {
  const node = document.createElementNS(svgns, tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value !== null && value !== undefined) node.setAttribute(name, value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

function rowcount(rows) {
  return `${rows.toLocaleString('en')} ${rows === 1 ? 'row' : 'rows'}`;
}

function cut(text, most) {
  return text.length > most ? `${text.slice(0, most - 1)}…` : text;
}

// The kind of a step's operator, for its colour.
function kindof(op) {
  if (op === 'table') return 'table';
  return /^[a-z]/.test(op) ? 'command' : 'condition';
}

// Each step's operands in the order they stand in the query, how many steps each step's
// subtree holds, and which steps are conditions. Steps come after the steps they were built
// from, so one pass in order sums the sizes.
function structure(steps) {
  const children = steps.map(() => []);
  const roots = [];
  steps.forEach((step, i) => (step.parent >= 0 && step.parent < steps.length ? children[step.parent] : roots).push(i));
  const byplace = (a, b) => steps[a].line - steps[b].line || steps[a].column - steps[b].column;
  for (const list of children) list.sort(byplace);
  const sizes = steps.map(() => 1);
  steps.forEach((step, i) => { if (step.parent >= 0 && step.parent < steps.length) sizes[step.parent] += sizes[i]; });
  const condition = steps.map((step) => kindof(textof(step.op)) === 'condition');
  return { children, roots: roots.sort(byplace), sizes, condition };
}

// The step a chain goes on to from `step`, or undefined where it ends: its one operand, or
// for a select, its one table operand beside its condition. A chain of selects is folded as
// a chain of projects is, each one's condition with it.
function along({ children, condition }, step) {
  const operands = children[step];
  if (operands.length === 1) return operands[0];
  if (condition[step]) return undefined;
  const tables = operands.filter((operand) => !condition[operand]);
  return tables.length === 1 ? tables[0] : undefined;
}

// The boxes to draw, as a tree for d3-hierarchy: {step} for a step, {chain: [steps], below}
// for the middle of a long chain, {more: [steps]} for operands not drawn yet. `open` holds
// what the reader asked to see: steps whose operands are all drawn, and how many more steps of
// each chain.
function boxes(steps, shape, open) {
  const { children, roots, sizes } = shape;
  // A box is counted when it is decided that it will be drawn: a step's operands when the
  // step is, so that the boxes waiting to be drawn stay within the budget too.
  let budget = boxbudget + open.extra - roots.length;
  const top = { root: true, children: [] };
  const queue = roots.map((i) => [i, top]);
  while (queue.length) {
    const [i, parent] = queue.shift();
    // A long chain: its first steps, one box for the middle, its last steps.
    const chain = [i];
    for (let next = along(shape, i); next !== undefined; next = along(shape, next)) chain.push(next);
    let shown = chain.length;
    if (chain.length > longchain) shown = Math.min(chain.length, chainend + (open.chains.get(i) ?? 0));
    let at = parent;
    for (const [k, step] of chain.entries()) {
      if (k === shown && chain.length - k > chainend) {
        const rest = chain[chain.length - chainend];
        const middle = {
          chain: chain.slice(k, chain.length - chainend), count: sizes[chain[k]] - sizes[rest], first: i, children: [],
        };
        at.children.push(middle);
        budget -= 2;
        queue.unshift([chain[chain.length - chainend], middle]);
        break;
      }
      if (k > 0) budget--;
      const node = { step, children: [] };
      at.children.push(node);
      at = node;
      if (k < chain.length - 1) {
        // A select's condition stands beside the chain, drawn with its select.
        const beside = children[step].filter((operand) => operand !== chain[k + 1]);
        budget -= beside.length;
        for (const operand of beside) queue.push([operand, node]);
        continue;
      }
      const operands = children[step];
      if (budget >= operands.length || open.steps.has(step)) {
        budget -= operands.length;
        for (const operand of operands) queue.push([operand, node]);
      } else if (operands.length) {
        budget--;
        node.children.push({ more: operands, count: operands.reduce((sum, operand) => sum + sizes[operand], 0), of: step, children: [] });
      }
    }
  }
  return top;
}

// Draws the steps of a run into `host` (emptied first); `piecetext(step)` gives a step's
// piece of the query, `onchoose(index, element)` is told of a click on a step's box. Returns
// {mark(index)}, which marks the chosen step's box, and {home()}, which shows the top of the
// tree: the caller calls it once the page is laid out, when the diagram's width is known.
export function drawdiagram(host, steps, piecetext, onchoose) {
  host.replaceChildren();
  drawlater(host, null);
  if (steps.length === 0) return { mark() {}, home() {} };
  const shape = structure(steps);
  const open = { steps: new Set(), chains: new Map(), extra: 0 };
  const view = svg('svg', { class: 'diagram', role: 'group', 'aria-label': 'The query tree as a diagram; the List tab reads it as text' });
  const layer = svg('g');
  view.append(layer);
  const zoombar = document.createElement('div');
  zoombar.className = 'zoombar';
  host.append(view, zoombar);

  // The wheel scrolls the page, as everywhere else on it; with Ctrl (or a pinch, which the
  // browser sends as a wheel with Ctrl) it zooms the diagram, as do the buttons.
  const zoomer = zoom().scaleExtent([0.1, 2.5]).filter((event) => (event.type === 'wheel' ? event.ctrlKey : !event.button)).on('zoom', (event) => {
    layer.setAttribute('transform', event.transform);
    // The reader moves the diagram: what is not drawn yet may come into view.
    if (event.sourceEvent) drawnow(host);
  });
  select(view).call(zoomer).on('dblclick.zoom', null);
  let chosen = null;
  const elements = new Map();
  // Where the boxes lie, and where the whole query's box is: {x, y, width, height, rootx}.
  let extent = null;

  // Draws the boxes; at first (`first`), only the top levels at once.
  const draw = (first = false) => {
    const root = hierarchy(boxes(steps, shape, open));
    treelayout().nodeSize([box.width + gap.x, box.height + gap.y])(root);
    layer.replaceChildren();
    elements.clear();
    const edges = svg('g', { class: 'edges' });
    const labels = svg('g', { class: 'edgelabels' });
    const nodes = svg('g', { class: 'nodes' });
    layer.append(edges, labels, nodes);
    const all = root.descendants().filter((node) => !node.data.root);
    const xs = all.map((node) => node.x);
    const ys = all.map((node) => node.y);
    const left = Math.min(...xs) - box.width / 2;
    const top = Math.min(...ys) - box.height / 2;
    // The shallowest box that stands for steps not drawn, which the view keeps in sight.
    const more = all.filter((node) => node.data.step === undefined).sort((a, b) => a.depth - b.depth)[0];
    extent = {
      x: left, y: top, width: Math.max(...xs) + box.width / 2 - left, height: Math.max(...ys) + box.height / 2 - top, rootx: all[0].x,
      morex: more?.x,
    };
    const drawnode = (node) => {
      const { x, y } = node;
      const parent = node.parent;
      if (parent && !parent.data.root) {
        const [x0, y0, x1, y1] = [parent.x, parent.y + box.height / 2, x, y - box.height / 2];
        const middle = (y0 + y1) / 2;
        edges.append(svg('path', { d: `M${x0},${y0} C${x0},${middle} ${x1},${middle} ${x1},${y1}` }));
        // The rows that the operand gave, on its edge.
        const rows = node.data.step !== undefined ? steps[node.data.step].rows
          : node.data.chain ? steps[node.data.chain[0]].rows : null;
        if (rows !== null) labels.append(svg('text', { x: (x0 + x1) / 2 + 4, y: middle + 4 }, document.createTextNode(rowcount(rows))));
      }
      nodes.append(drawbox(node));
    };
    // The top levels at once (depth 1 is the whole query), the others later.
    const levels = first ? firstlevels : Infinity;
    all.filter((node) => node.depth <= levels).forEach(drawnode);
    const later = all.filter((node) => node.depth > levels);
    drawlater(host, later.length ? () => {
      later.forEach(drawnode);
      if (chosen !== null) mark(chosen);
    } : null);
    if (chosen !== null) mark(chosen);
  };

  const drawbox = (node) => {
    const { x, y, data } = node;
    const at = { transform: `translate(${x - box.width / 2},${y - box.height / 2})` };
    if (data.step === undefined) {
      const hidden = data.count;
      const label = data.chain
        ? `… ${hidden.toLocaleString('en')} more ${hidden === 1 ? 'step' : 'steps'} in a chain`
        : `+ ${hidden.toLocaleString('en')} ${hidden === 1 ? 'step' : 'steps'} not drawn`;
      const group = svg('g', { ...at, class: 'box more', tabindex: '0', role: 'button', 'aria-label': `${label}: draw them` },
        svg('rect', { width: box.width, height: box.height, rx: 6 }),
        svg('text', { x: box.width / 2, y: box.height / 2 + 4, 'text-anchor': 'middle' }, document.createTextNode(label)),
        svg('title', {}, document.createTextNode('Click to draw them')));
      pressable(group);
      group.addEventListener('click', () => {
        if (data.chain) open.chains.set(data.first, (open.chains.get(data.first) ?? 0) + boxbudget);
        else open.steps.add(data.of);
        open.extra += boxbudget;
        draw();
      });
      return group;
    }
    const step = steps[data.step];
    const op = textof(step.op);
    const piece = piecetext(step);
    const group = svg('g', {
      ...at, class: `box ${kindof(op)}`, 'data-step': String(data.step), tabindex: '0', role: 'button',
    },
      svg('rect', { width: box.width, height: box.height, rx: 6 }),
      svg('text', { x: 8, y: 18, class: 'op' }, document.createTextNode(op)),
      svg('text', { x: 8, y: 36, class: 'piece' }, document.createTextNode(cut(op === 'table' ? piece : piece.replace(/^[^(]*\(/, '('), 20))),
      // Its title, the box's name for a screen reader too: the step and its piece whole.
      svg('title', {}, document.createTextNode(`${op} ${piece}, ${rowcount(step.rows)}\n→ ${cut(textof(step.name), 200)}`)));
    pressable(group);
    group.addEventListener('click', () => onchoose(data.step, group));
    elements.set(data.step, group);
    return group;
  };

  const mark = (index) => {
    chosen = index;
    for (const element of layer.querySelectorAll('.box.chosen')) element.classList.remove('chosen');
    elements.get(index)?.classList.add('chosen');
  };

  // The whole query at the top, in the middle, at the scale its text is drawn at (smaller, it
  // would not be read); a small tree gets a box no taller than it needs (the style's
  // max-height caps a tall one). A tree wider than the box shows its top, the rest a drag or
  // a zoom away.
  const home = () => {
    const width = view.clientWidth || 600;
    const bounds = extent;
    const scale = 1;
    view.style.height = `${Math.max(140, bounds.height * scale + 28)}px`;
    const fits = bounds.width * scale <= width;
    let x = fits ? width / 2 - (bounds.x + bounds.width / 2) * scale : width / 2 - bounds.rootx * scale;
    // Moved sideways as far as needed to show the first box of steps not drawn, which says
    // how much more there is.
    if (!fits && bounds.morex !== undefined) {
      const [from, to] = [(bounds.morex - box.width / 2) * scale + x, (bounds.morex + box.width / 2) * scale + x];
      // Its label may stand out of it a little.
      const margin = 32;
      if (from < margin) x += margin - from;
      else if (to > width - margin) x -= to - (width - margin);
    }
    select(view).call(zoomer.transform, zoomIdentity.translate(x, 12 - bounds.y * scale).scale(scale));
  };
  const button = (text, title, action) => {
    const element = document.createElement('button');
    element.type = 'button';
    element.textContent = text;
    element.title = title;
    element.setAttribute('aria-label', title);
    element.addEventListener('click', action);
    return element;
  };
  zoombar.append(
    button('+', 'Zoom in', () => (drawnow(host), select(view).call(zoomer.scaleBy, 1.25))),
    button('−', 'Zoom out', () => (drawnow(host), select(view).call(zoomer.scaleBy, 0.8))),
    button('Top', 'Back to the top of the tree', home));

  draw(true);
  return { mark, home };
}
