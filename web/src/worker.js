// The evaluator's thread: the page posts an input, this answers with the run's report, and
// keeps the run's step tables to answer for one step at a time when the page opens it. A run
// that takes long blocks only this thread, and Stop ends it by ending the worker.
/* global createRelquery, importScripts */
import { engine } from './engine.js';

importScripts('relquery.js');

const ready = createRelquery().then((module) => engine(module));

// The run whose step tables the module holds.
let kept = null;

function run(data, relquery) {
  try {
    const answer = relquery.run(data.input, data.options, true, data.queryfile);
    kept = data.id;
    // The output file's bytes move to the page without a copy.
    self.postMessage({ id: data.id, answer }, [answer.output.buffer]);
  } catch (error) {
    kept = null;
    // The browser's own stack is smaller than the command line's: a query nested thousands
    // of levels deep can exhaust it. The module is not usable after that; the page starts
    // a new worker.
    const deep = error instanceof RangeError;
    self.postMessage({
      id: data.id,
      failure: deep
        ? 'This query nests deeper than the browser’s stack allows. The command line evaluates it.'
        : `The evaluator stopped: ${error}`,
      broken: true,
    });
  }
}

// A step's table of the run `data.id`: null once another run (or another worker) took its
// place.
function steptable(data, relquery) {
  const table = kept === data.id ? relquery.steptable(data.step) : null;
  self.postMessage({ id: data.id, step: data.step, table });
}

self.onmessage = async ({ data }) => {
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
