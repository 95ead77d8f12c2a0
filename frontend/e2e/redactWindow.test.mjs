// The redaction tool in the real window (GTK and WebKitGTK) under a virtual
// display: the tools list's "Redact" row opens the panel, and a drag over the
// page's text leaves dark marks (screenshots before and after, counted).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { colourPixels, desktop, freshHome, screens, startDesktop } from './harness.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MENU_BAR_PX = 27;
// The marks' black over the white page (the text's own black is there before).
const DARK = (r, g, b) => r < 60 && g < 60 && b < 60;

const LINES = Array.from({ length: 14 }, (_, i) => ({ text: 'Private words across the whole line here', x: 40, y: 560 - 26 * i, size: 26 }));

describe('the redaction tool in the window', { skip }, () => {
  test('the tools list arms the tool and a drag over the text marks it', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'private.pdf'), [{ items: LINES }], undefined, { widths: true });
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      for (const end = Date.now() + 30000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
      await sleep(2500);
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
      const geometry = await xdotool('getwindowgeometry', id);
      const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(geometry).map(Number);
      const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(geometry).map(Number);
      const at = async (px, py) => xdotool('mousemove', '--sync', String(x + Math.round(px)), String(y + MENU_BAR_PX + Math.round(py)));
      // The tools list's "Redact" row (the 1200 x 800 layout).
      await at(337, 490);
      await xdotool('click', '1');
      await sleep(1200);
      const before = join(screens, 'window-redact-before.png');
      await run('import', ['-window', 'root', before]);
      const midY = (h - MENU_BAR_PX) * 0.5;
      await at(w * 0.55, midY);
      // On a busy two-core machine the web view handles the press later
      // than the pointer moves on: each step waits a little, so the drag
      // it sees starts where the pointer went down.
      await xdotool('mousedown', '1');
      await sleep(300);
      for (let i = 1; i <= 10; i++) {
        await at(w * 0.55 + i * w * 0.02, midY + (i === 10 ? 24 : 0));
        await sleep(40);
      }
      await xdotool('mouseup', '1');
      // The marks are drawn once the core has answered: look until they
      // show, or give up after 15 s.
      const after = join(screens, 'window-redact-marked.png');
      const darkBefore = await colourPixels(before, DARK);
      let added = 0;
      for (const end = Date.now() + 15000; ; ) {
        await sleep(1000);
        await run('import', ['-window', 'root', after]);
        added = (await colourPixels(after, DARK)) - darkBefore;
        if (added > 4000 || Date.now() > end) break;
      }
      console.log(`the drag added ${added} dark pixels`);
      assert.ok(added > 4000, 'dark marks show over the text');
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
