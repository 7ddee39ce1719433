// The evaluator's thread: the page posts an input, this answers with the run's report. A run
// that takes long blocks only this thread, and Stop ends it by ending the worker.
/* global createRelquery, importScripts */
import { engine } from './engine.js';

importScripts('relquery.js');

const ready = createRelquery().then((module) => engine(module));

self.onmessage = async ({ data }) => {
  let relquery;
  try {
    relquery = await ready;
  } catch (error) {
    self.postMessage({ id: data.id, failure: `The evaluator could not be loaded: ${error}` });
    return;
  }
  try {
    const answer = relquery.run(data.input, data.options, true);
    self.postMessage({ id: data.id, answer });
  } catch (error) {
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
};
