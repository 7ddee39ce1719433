// The WebAssembly module in a Node.js worker thread, behind an async run() and steptable().
import { Worker } from 'node:worker_threads';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sitefolder = process.env.RELQUERY_SITE || path.join(here, '..', '..', 'build-web', 'site');

export async function startengine() {
  const worker = new Worker(path.join(here, 'engine-thread.mjs'), {
    workerData: { site: sitefolder },
    resourceLimits: { stackSizeMb: 256 },
  });
  const waiting = new Map();
  let next = 0;
  await new Promise((resolve, reject) => {
    worker.once('error', reject);
    worker.once('message', resolve);
  });
  worker.on('message', ({ id, answer }) => {
    waiting.get(id)(answer);
    waiting.delete(id);
  });
  const ask = (message) => {
    const id = next++;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      worker.postMessage({ id, ...message });
    });
  };
  return {
    run: (input, options = [], keepsteps = false, queryfile = '') => ask({ input, options, keepsteps, queryfile }),
    // The table of step `index` of the last run with keepsteps, or null.
    steptable: (step) => ask({ step }),
    stop: () => worker.terminate(),
  };
}
