// A Node.js worker thread that holds the WebAssembly module and answers runs, and the step
// tables of the last run. A thread of its own gets a stack as deep as the command line's
// evaluation thread, which the main thread's default does not have.
import { parentPort, workerData } from 'node:worker_threads';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { engine } from '../src/engine.js';

const require = createRequire(import.meta.url);
const createRelquery = require(path.join(workerData.site, 'relquery.js'));
// This emscripten's loader would fetch() the file in Node.js: hand it the bytes instead.
const module = await createRelquery({
  wasmBinary: fs.readFileSync(path.join(workerData.site, 'relquery.wasm')),
});
const relquery = engine(module);

parentPort.on('message', ({ id, input, options, keepsteps, queryfile, step }) => {
  if (step !== undefined) parentPort.postMessage({ id, answer: relquery.steptable(step) });
  else parentPort.postMessage({ id, answer: relquery.run(input, options, keepsteps, queryfile) });
});
parentPort.postMessage({ ready: true });
