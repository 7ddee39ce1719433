// The evaluator's thread: the page posts an input, this answers with the run's report and the
// start of the output file, then sends the whole output file, and keeps the run's step tables
// to answer for one step at a time when the page opens it. A run that takes long blocks only
// this thread, and Stop ends it by ending the worker.
/* global createRelquery, importScripts */
import { engine, pageoptions } from './engine.js';
import { warmups } from './warmup.js';

importScripts('relquery.js');

const ready = createRelquery().then((module) => engine(module));

// The run whose step tables the module holds.
let kept = null;

// The browser compiles the module at first with a quick compiler, and each function again with
// an optimizing one once it has run for a while: the first run of a large input took two to
// four times as long as the next. Some runs of made-up inputs (warmup.js) after the start
// make the paths of most runs hot before the first real one. Each takes some milliseconds, and
// none starts once the page has asked for anything, so a run asked for waits for one at most.
let warming = true;

async function warmup() {
  const relquery = await ready;
  for (const { times, input } of warmups()) {
    for (let i = 0; i < times; i++) {
      await new Promise((resolve) => setTimeout(resolve));
      if (!warming) return;
      relquery.run(input, pageoptions, true);
    }
  }
}
warmup().catch(() => {});

// The deepest the page evaluates, measured in Chromium: its worker's stack held 2,160 levels
// of nested project, select or rename and 2,550 of union; other browsers' stacks differ.
const pagedepth = 2000;
// The deepest the command line reads a query (querytree.h).
const commandlinedepth = 20000;

// The query line of an input (its bytes up to the first line feed), as text.
function firstline(input) {
  if (typeof input === 'string') return input.slice(0, (input.indexOf('\n') + 1 || input.length + 1) - 1);
  const end = input.indexOf(10);
  return new TextDecoder('latin1').decode(input.subarray(0, end < 0 ? input.length : end));
}

// Why a run ran out of the browser's stack, and whether the command line does it: decided by
// the reader's own rule on the query line, whose depth is read before the run (the module is
// not to be trusted after it ran out).
function toodeep(depth) {
  const limit = `The page evaluates queries up to about ${pagedepth.toLocaleString('en')} levels deep (as far as `
    + 'the browser’s stack goes, which differs between browsers)';
  if (depth === null) {
    return `This query nests deeper than the browser’s stack lets the page evaluate. ${limit}; `
      + `the command line evaluates up to ${commandlinedepth.toLocaleString('en')}.`;
  }
  if (depth < 0) {
    return `This query nests more than ${commandlinedepth.toLocaleString('en')} levels deep. ${limit}; the command `
      + `line refuses it too, as it reads queries up to ${commandlinedepth.toLocaleString('en')} levels deep.`;
  }
  return `This query nests ${depth.toLocaleString('en')} levels deep. ${limit}. The command line evaluates queries `
    + `up to ${commandlinedepth.toLocaleString('en')} levels deep: it can run this one.`;
}

function run(data, relquery) {
  // The depth is read only for a query line: a query file's query exists once expanded.
  const depth = data.queryfile === undefined ? relquery.depth(firstline(data.input)) : null;
  try {
    const answer = relquery.start(data.input, data.options, true, data.outputstart, data.queryfile);
    kept = data.id;
    // The output file's bytes move to the page without a copy: its start with the answer, to
    // be shown at once, and all of it after, for Copy and Save (an output file of hundreds of
    // megabytes takes a while to copy out of the module).
    self.postMessage({ id: data.id, answer }, [answer.output.buffer]);
    sendoutput(data.id, relquery);
  } catch (error) {
    kept = null;
    // The browser's own stack is smaller than the command line's: a query nested thousands
    // of levels deep can exhaust it. The module is not usable after that; the page starts
    // a new worker.
    const deep = error instanceof RangeError;
    self.postMessage({
      id: data.id,
      failure: deep ? toodeep(depth) : `The evaluator stopped: ${error}`,
      broken: true,
    });
  }
}

// The whole output file of the run `id`, or null when the browser cannot hold a copy of it.
function sendoutput(id, relquery) {
  let output;
  try {
    output = relquery.output();
  } catch {
    self.postMessage({ id, output: null });
    return;
  }
  self.postMessage({ id, output }, [output.buffer]);
}

// A step's table of the run `data.id`: null once another run (or another worker) took its
// place.
function steptable(data, relquery) {
  const table = kept === data.id ? relquery.steptable(data.step) : null;
  self.postMessage({ id: data.id, step: data.step, table });
}

self.onmessage = async ({ data }) => {
  warming = false;
  let relquery;
  try {
    relquery = await ready;
  } catch (error) {
    self.postMessage({ id: data.id, step: data.step, failure: `The evaluator could not be loaded: ${error}` });
    return;
  }
  if ('step' in data) steptable(data, relquery);
  else run(data, relquery);
};
