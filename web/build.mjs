// Bundles the page into a folder (default build-web/site): its scripts with esbuild, its
// static files, the examples and the WebAssembly module built by web/build.sh.
// RELQUERY_NOMINIFY=1 leaves the scripts readable, for a profiler.
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [site = path.join(here, '..', 'build-web', 'site'), wasm] = process.argv.slice(2);
fs.mkdirSync(site, { recursive: true });

await esbuild.build({
  entryPoints: { app: path.join(here, 'src', 'main.js'), worker: path.join(here, 'src', 'worker.js') },
  outdir: site,
  bundle: true,
  format: 'iife',
  minify: process.env.RELQUERY_NOMINIFY ? false : true,
  target: ['chrome111', 'firefox113', 'safari16.4'],
  loader: { '.txt': 'text', '.ra': 'text' },
  logLevel: 'warning',
});
for (const file of ['index.html', 'style.css', 'icon.svg']) {
  fs.copyFileSync(path.join(here, 'page', file), path.join(site, file));
}
if (wasm) {
  for (const file of ['relquery.js', 'relquery.wasm']) {
    fs.copyFileSync(path.join(wasm, file), path.join(site, file));
  }
}
console.log(`page built in ${site}`);
