// Filling an XFA form in the real window (GTK and WebKitGTK) under a virtual
// display: the banner shows over the form, the "forms" mode's Tab reaches
// the first field of the XFA tab order, keys typed with xdotool fill it, Tab
// commits it, Ctrl+S writes the file in place and mutool reads the value
// from the datasets packet. A screenshot is kept.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, screens, startDesktop } from './harness.mjs';
import { staticFormXdp, writeXfaPdf } from './xfaPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('filling an XFA form in the window', { skip }, () => {
  test('the banner, Tab in the "forms" mode, typing, Tab and Ctrl+S', async () => {
    const home = freshHome();
    const file = writeXfaPdf(join(home.home, 'membership.pdf'), staticFormXdp());
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const waitFor = async (what, pred, ms = 20000) => {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(150)) if (await pred()) return;
      throw new Error(`waited in vain for ${what}; log:\n${logText().slice(-3000)}`);
    };
    const app = await startDesktop([file], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', 'Folivane')).split('\n')[0];
      const title = () => xdotool('getwindowname', id);
      await waitFor('the first page', () => /perf first_paint/.test(logText()), 30000);
      await waitFor('the title', async () => (await title()) === 'membership.pdf — Folivane');
      await sleep(2500);
      await xdotool('windowfocus', '--sync', id);
      // Alt+6: the "forms" mode; Tab from no field goes to the first one,
      // the name field; its stored text is selected first and typed over.
      await xdotool('key', '--delay', '120', 'alt+6', 'Tab');
      await sleep(800);
      await xdotool('key', 'ctrl+a');
      await xdotool('type', '--delay', '90', 'Alice Ball');
      await sleep(500);
      await xdotool('key', 'Tab');
      await waitFor('the dirty title', async () => (await title()) === '* membership.pdf — Folivane');
      await waitFor('the notice in the log', () => /fallback xfa\/XFA_PHASE1_STATIC_WRITE/.test(logText()));
      await sleep(1500);
      await run('import', ['-window', 'root', join(screens, 'window-xfa.png')]);
      const before = statSync(file).mtimeMs;
      await xdotool('key', '--window', id, 'ctrl+s');
      await waitFor('the clean title', async () => (await title()) === 'membership.pdf — Folivane');
      assert.ok(statSync(file).mtimeMs > before, 'written in place');
      const xfa = execFileSync('mutool', ['show', file, 'trailer/Root/AcroForm/XFA'], { encoding: 'utf8' });
      const object = xfa.match(/\(datasets\)\s*(\d+)\s+0\s+R/)[1];
      assert.match(execFileSync('mutool', ['show', '-b', file, object], { encoding: 'utf8' }), /<fullName>Alice Ball<\/fullName>/);
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
