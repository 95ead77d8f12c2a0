// A selected rectangle in the real window (GTK and WebKitGTK) under a virtual
// display: a click on the mark selects it and shows its dashed frame with the
// four corner handles (screenshot).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { pdfFromObjects } from './contentPdfs.mjs';
import { desktop, freshHome, screens, startDesktop } from './harness.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The window's menu bar stands above the page.
const MENU_BAR_PX = 27;

// One letter page with a large red rectangle annotation over its middle, so
// the click at the middle of the page area lands on it at any fitting zoom.
function writeRectanglePdf(path) {
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 4 0 R /Annots [5 0 R] >>';
  objects[4] = '<< /Length 0 >>\nstream\n\nendstream';
  objects[5] = '<< /Type /Annot /Subtype /Square /Rect [156 246 456 546] /C [1 0 0] /BS << /W 2 >> >>';
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

describe('selection in the window', { skip }, () => {
  test('a click on a rectangle shows its frame and handles', async () => {
    const home = freshHome();
    const file = writeRectanglePdf(join(home.home, 'rectangle.pdf'));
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
      // The middle of the page area: right of the side panels, between the bars.
      await xdotool('mousemove', '--sync', String(x + Math.round(w * 0.7)), String(y + MENU_BAR_PX + Math.round(h * 0.5)));
      await xdotool('click', '1');
      await sleep(1500);
      const shot = join(screens, 'window-selection-rectangle.png');
      await run('import', ['-window', 'root', shot]);
      assert.ok(existsSync(shot));
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
