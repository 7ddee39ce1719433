// The screenshots of docs/screenshots: a join with its textbook form, the diagram of a
// 300-step query at first sight, and a run out of the page's memory; each on a desktop and a
// phone, in light and dark mode. Not a test: run by hand after web/build.sh, as
//   node web/test/docshots.mjs [folder [scene...]]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../serve.mjs';
import { launch } from './chromium.mjs';
import { sitefolder } from './engine-node.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const folder = process.argv[2] || path.join(here, '..', '..', 'docs', 'screenshots');
fs.mkdirSync(folder, { recursive: true });

const server = await serve(sitefolder);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch();

const screens = { desktop: { width: 1280, height: 900 }, phone: { width: 390, height: 844 } };
const rows = (count) => Array.from({ length: count }, (_, i) => String(i)).join('\n');
const selects = () => {
  let query = 'R';
  for (let i = 0; i < 150; i++) query = `select(${query}, GT(a, '${i}'))`;
  return `${query}\n\nR(a int)\n${rows(200)}\n`;
};
// Only the scenes named on the command line after the folder, or all.
const only = process.argv.slice(3);
const scenes = {
  join: { example: 'Directors of two films (join)', show: '#textbook-box' },
  diagram: { input: selects(), show: '#tree-box' },
  // A product of 40,000 rows with 40,000: its 1.6 billion rows outgrow 4 GB, which the page
  // knows before building it.
  memory: { input: `product(A, B)\n\nA(a int)\n${rows(40_000)}\n\nB(b int)\n${rows(40_000)}\n`, show: '#messages-box' },
};

for (const [scene, { example, input, show }] of Object.entries(scenes).filter(([name]) => !only.length || only.includes(name))) {
  for (const [screen, viewport] of Object.entries(screens)) {
    for (const scheme of ['light', 'dark']) {
      const context = await browser.newContext({ viewport, colorScheme: scheme });
      const page = await context.newPage();
      await page.goto(base);
      await page.waitForFunction(() => document.querySelector('.cm-content'));
      if (example) await page.selectOption('#examples', { label: example });
      else await page.setInputFiles('#loadfile', { name: 'input.txt', mimeType: 'text/plain', buffer: Buffer.from(input) });
      await page.click('#run');
      await page.waitForFunction(() => !document.getElementById('run').disabled, null, { timeout: 600_000 });
      await page.locator(show).scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(folder, `${scene}-${screen}-${scheme}.png`) });
      console.log(`${scene}-${screen}-${scheme}: ${await page.textContent('#status')}`);
      await context.close();
    }
  }
}
await browser.close();
server.close();
