// The inputs of the last runs (with their query files), and the input the editor held last, kept in the browser's
// storage for the next visit. Storage may be full, turned off or refused (a page opened from
// a file): then nothing is kept, and nothing fails.

const runskey = 'relquery-history';
const lastkey = 'relquery-last';

// Bounds, in characters (the storage holds about five million per site): the runs kept, the
// longest input kept among them, all of them together, and the longest last input kept.
export const bounds = { runs: 20, run: 200_000, runs_total: 2_000_000, last: 2_000_000 };

function read(key, storage = () => localStorage) {
  try {
    return storage().getItem(key);
  } catch {
    return null;
  }
}

function write(key, value, storage = () => localStorage) {
  try {
    if (value === null) storage().removeItem(key);
    else storage().setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

// What a tab kept is its own: the site's storage is shared by all its tabs, the session's is
// the tab's and outlives a reload. A reload brings back the tab's own text; a new tab, the
// text kept last by any.
export function readkept(key) {
  return read(key, () => sessionStorage) ?? read(key);
}

export function writekept(key, value) {
  write(key, value, () => sessionStorage);
  return write(key, value);
}

// The runs kept, newest first: [{text, when (ms since 1970), queryfile (its text, or null for
// a run of the query on the input's first line)}].
export function pastruns() {
  try {
    const runs = JSON.parse(read(runskey) ?? '[]');
    return Array.isArray(runs)
      ? runs.filter((run) => typeof run?.text === 'string').map((run) => ({ ...run, queryfile: typeof run.queryfile === 'string' ? run.queryfile : null }))
      : [];
  } catch {
    return [];
  }
}

const sizeof = (run) => run.text.length + (run.queryfile?.length ?? 0);

// Keeps an input that was run, with its query file, first in the list (once, however often
// it ran); says whether it was kept. The oldest go when the list would pass its bounds or
// the storage is full.
export function rememberrun(text, when = Date.now(), queryfile = null) {
  const run = { text, when, queryfile };
  if (sizeof(run) > bounds.run) return false;
  const runs = [run, ...pastruns().filter((other) => other.text !== text || other.queryfile !== queryfile)].slice(0, bounds.runs);
  let total = runs.reduce((sum, other) => sum + sizeof(other), 0);
  while (total > bounds.runs_total) total -= sizeof(runs.pop());
  while (runs.length && !write(runskey, JSON.stringify(runs))) runs.pop();
  return runs.length > 0;
}

// What names a run in the list: its query line, or a query file's first line of code.
export function runlabel(run) {
  if (run.queryfile === null) return run.text.slice(0, run.text.indexOf('\n') + 1 || undefined).trim() || '(no query)';
  const code = run.queryfile.split('\n').map((line) => line.replace(/--.*/, '').trim()).find((line) => line !== '');
  return `query file: ${code ?? '(empty)'}`;
}

// The input the editor held last, or null.
export function lastinput() {
  return readkept(lastkey);
}

// Keeps the editor's input for the next visit; one too long for the storage is not kept (and
// the one kept before goes, so that a reload does not bring back an older text). Says
// whether it was kept; null keeps none.
export function keeplast(text) {
  if (text !== null && text.length <= bounds.last && writekept(lastkey, text)) return true;
  writekept(lastkey, null);
  return false;
}
