// The signature dialog in the real window (GTK and WebKitGTK) under a
// virtual display: a name typed in the dialog is previewed in the shipped
// signature font, loaded from the core's bytes as a web font.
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

// Dark blue ink of the preview, rgb(13, 38, 115) and its anti-aliased edges.
const INK = (r, g, b) => b > 80 && b - r > 50 && b - g > 40 && r < 90;

describe('the signature dialog in the window', { skip }, () => {
  test('a typed name previewed in the signature font', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'sign.pdf'), [{ items: [{ text: 'Contract', x: 72, y: 700, size: 18 }] }]);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
      await sleep(2500);
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
      const geometry = await xdotool('getwindowgeometry', id);
      const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(geometry).map(Number);
      const at = async (px, py) => xdotool('mousemove', '--sync', String(x + Math.round(px)), String(y + MENU_BAR_PX + Math.round(py)));
      // The top bar's "Sign" tab (the 1200 x 800 layout).
      await at(364, 25);
      await xdotool('click', '1');
      await sleep(1500);
      const panelShot = join(screens, 'window-esign-panel.png');
      await run('import', ['-window', 'root', panelShot]);
      // "Add signature" under "Fill in your documents and sign".
      await at(253, 753);
      await xdotool('click', '1');
      await sleep(1500);
      const before = join(screens, 'window-signature-dialog-empty.png');
      await run('import', ['-window', 'root', before]);
      await xdotool('type', '--delay', '40', 'Ann Lovelace');
      await sleep(2500);
      const shot = join(screens, 'window-signature-dialog.png');
      await run('import', ['-window', 'root', shot]);
      const ink = (await colourPixels(shot, INK)) - (await colourPixels(before, INK));
      console.log(`the preview added ${ink} ink pixels`);
      assert.ok(ink > 300, 'the typed name shows in the preview');
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
