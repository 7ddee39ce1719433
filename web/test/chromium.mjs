// Headless Chromium as the page's tests and screenshots drive it: the found executable, with
// none of its connections to other sites, and without the parts of its own window that a page
// never sees.
import { chromium } from 'playwright-core';

const quiet = ['--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Each new context opens a window, and each window loads the address bar's suggestion popup
// as two pages of its own (chrome://omnibox-popup.top-chrome): about as much processor time as
// the page under test takes to load. Turned off, a test file takes a fifth to a quarter less.
const unseen = ['WebUIOmniboxPopup', 'WebUIOmniboxAimPopup'];

// Chromium reads only the last --disable-features it is given, and playwright-core gives one
// of its own first: the list passed here repeats that one, read off the command line of a
// browser started for the purpose, and adds ours.
async function theirfeatures(executablePath) {
  const probe = await chromium.launch({ executablePath, headless: true, args: [...quiet, '--enable-automation'] });
  try {
    const session = await probe.newBrowserCDPSession();
    const { arguments: argv } = await session.send('Browser.getBrowserCommandLine');
    const given = argv.filter((arg) => arg.startsWith('--disable-features=')).at(-1);
    return given ? given.slice('--disable-features='.length).split(',').filter(Boolean) : [];
  } finally {
    await probe.close();
  }
}

export async function launch() {
  const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
  const features = [...new Set([...(await theirfeatures(executablePath)), ...unseen])];
  return chromium.launch({
    executablePath,
    headless: true,
    args: [...quiet, `--disable-features=${features.join(',')}`],
  });
}
