// The annotation tools in the real window (GTK and WebKitGTK) under a
// virtual display: the rail's highlight tool and a drag over the page's text
// leave a yellow mark (screenshots before and after, counted), and a stamp
// armed from the edit panel is placed by a click on the page.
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

const YELLOW = (r, g, b) => r > 200 && g > 200 && b < 140;
const GREEN = (r, g, b) => r < 90 && g > 100 && b < 90;

// Pixels of a screenshot of one colour (yellow unless said).
const yellowPixels = (png, colour = YELLOW) => colourPixels(png, colour);

// Dense lines of large words over the middle of the page, so a drag across
// the middle of the page area runs over text at any fitting zoom.
const LINES = Array.from({ length: 14 }, (_, i) => ({ text: 'Marked words across the whole line here', x: 40, y: 560 - 26 * i, size: 26 }));

describe('annotation tools in the window', { skip }, () => {
  test('a highlight dragged over text with the rail tool', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'highlight.pdf'), [{ items: LINES }]);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
      await sleep(2500);
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
      const geometry = await xdotool('getwindowgeometry', id);
      const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(geometry).map(Number);
      const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(geometry).map(Number);
      const at = async (px, py) => xdotool('mousemove', '--sync', String(x + Math.round(px)), String(y + MENU_BAR_PX + Math.round(py)));
      const before = join(screens, 'window-highlight-before.png');
      await run('import', ['-window', 'root', before]);
      // The rail's highlight button: the fourth button of the rail beside the panel.
      await at(512, 213);
      await xdotool('click', '1');
      await sleep(800);
      const midY = (h - MENU_BAR_PX) * 0.5;
      const drag = async () => {
        await at(w * 0.52, midY);
        await xdotool('mousedown', '1');
        for (let i = 1; i <= 10; i++) await at(w * 0.52 + i * w * 0.025, midY + (i === 10 ? 20 : 0));
        await xdotool('mouseup', '1');
      };
      const yellowBefore = await yellowPixels(before);
      const after = join(screens, 'window-highlight.png');
      // The mark shows once the core has added it and the page has drawn it:
      // seconds on a busy machine. A drag made before the page's text had
      // arrived marks nothing and leaves the tool on: once more, then.
      let added = 0;
      for (let attempt = 0; attempt < 2 && added <= 2000; attempt++) {
        await drag();
        for (const end = Date.now() + 15000; Date.now() < end && added <= 2000; await sleep(500)) {
          await run('import', ['-window', 'root', after]);
          added = (await yellowPixels(after)) - yellowBefore;
        }
      }
      console.log(`the drag added ${added} yellow pixels`);
      assert.ok(added > 2000, 'a yellow mark shows over the text');
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('a stamp armed from the edit panel, the pointer over the page', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'stamp.pdf'), [{ items: LINES.slice(0, 3) }]);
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
      // The top bar's "Edit" tab, then the panel's "Place stamp" (the 1200 x 800 layout).
      await at(237, 25);
      await xdotool('click', '1');
      await sleep(1200);
      await at(337, 517);
      await xdotool('click', '1');
      await sleep(600);
      await at(850, 450);
      await sleep(600);
      const shot = join(screens, 'window-stamp-armed.png');
      await run('import', ['-window', 'root', shot]);
      assert.ok(existsSync(shot));
      // The click places it: the stamp's green shows over the page once the
      // core has answered, which on a busy two-core machine can take longer
      // than a fixed pause: look until it shows, or give up after 15 s.
      const before = await yellowPixels(shot, GREEN);
      await xdotool('click', '1');
      const placed = join(screens, 'window-stamp-placed.png');
      let after = 0;
      for (const end = Date.now() + 15000; ; ) {
        await sleep(1000);
        await run('import', ['-window', 'root', placed]);
        after = await yellowPixels(placed, GREEN);
        if (after - before > 300 || Date.now() > end) break;
      }
      console.log(`green pixels before ${before}, after ${after}`);
      assert.ok(after - before > 300, 'the stamp shows where the crosshair was');
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
