// The page organiser in the real window (GTK and WebKitGTK) under a virtual
// display, and the scrollbars of the page area and of the organiser's grid
// under a dialog: run with `xvfb-run -a dbus-run-session -- node --test e2e/window-organize.test.mjs`.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, pressKeys, screens, startDesktop, until, windowOnScreen } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('the organiser in the window', { skip }, () => {
  test('"Organize pages" shows the grid of a 10-page document', async () => {
    const home = freshHome();
    const docs = join(home.home, 'Documents');
    mkdirSync(docs);
    const file = writeContentPdf(join(docs, 'ten.pdf'), 10);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      // Found once painted, under either title: "^Folivane" is the window's
      // title only until the document's name is put in front of it, which a
      // late search on a loaded machine never saw.
      const { x, y } = await windowOnScreen(log);
      assert.ok(await until(() => logText().includes('doc_ready'), 60000), 'the document never became ready');
      await sleep(1500);
      // "Organize pages" is the first row under "Pages" in the tools panel, under the menu bar.
      await xdotool('mousemove', String(x + 260), String(y + 325), 'click', '1');
      await sleep(2500);
      const shot = join(screens, 'window-organize-grid.png');
      await run('import', ['-window', 'root', shot]);
      assert.ok(existsSync(shot));
      assert.doesNotMatch(logText(), /frontend: .*(Error|failed)/);
    } finally {
      await app.stop();
      home.remove();
    }
  });

  // The web view draws a scrolling pane's overlay scrollbar in a layer above
  // every other, the dialog's backdrop included. A wheel step over the pane
  // shows its scrollbar; Ctrl+E opens the Export dialog at once. The column
  // the scrollbar takes, at the pane's end, must then be one dimmed colour
  // from top to bottom: the scrollbar's white edge over the backdrop was 45
  // levels lighter than the backdrop around it.
  const columns = {
    // Between the page's right edge and the page rail (window coordinates, menu bar included).
    page: [1134, 90, 1151, 780],
    // Between the grid's last column of cards and the window's edge.
    organiser: [1186, 90, 1199, 780],
  };
  for (const dark of [false, true]) {
    test(`no pane's scrollbar over the Export dialog's backdrop: the page area, the organiser's grid (${dark ? 'dark' : 'light'})`, async () => {
      const home = freshHome();
      const file = writeContentPdf(join(home.home, 'thirty.pdf'), 30);
      const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
      const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
      // The page follows the desktop's theme, which GTK_THEME gives.
      const app = await startDesktop([file], dark ? { ...home.env, GTK_THEME: 'Adwaita:dark' } : home.env);
      try {
        const { x, y } = await windowOnScreen(log);
        assert.ok(await until(() => logText().includes('doc_ready'), 60000), 'the document never became ready');
        await sleep(1500);
        const at = (px, py) => xdotool('mousemove', '--sync', String(x + px), String(y + py));
        const shot = async (name) => {
          const path = join(screens, name);
          await run('import', ['-window', 'root', path]);
          return path;
        };
        // The lightest and darkest grey in a region of a screenshot, and its mean.
        const greys = async (path, [x0, y0, x1, y1]) =>
          (await run('convert', [path, '-crop', `${x1 - x0 + 1}x${y1 - y0 + 1}+${x + x0}+${y + y0}`, '+repage', '-colorspace', 'Gray', '-format', '%[fx:round(255*minima)] %[fx:round(255*maxima)] %[fx:255*mean]', 'info:'])).stdout.trim().split(' ').map(Number);
        // The top bar's edge above its words: dimmed once the backdrop is drawn.
        const BAR = [300, 31, 560, 35];
        const underDialog = async (name, column) => {
          const before = (await greys(await shot(`${name}-before.png`), BAR))[2];
          await xdotool('click', '5');
          await sleep(300);
          await pressKeys('ctrl+e');
          let path;
          assert.ok(await until(async () => (await greys((path = await shot(`${name}.png`)), BAR))[2] < before - 4, 10000), 'the dialog came up');
          const [min, max] = await greys(path, column);
          console.log(`${name}: the scrollbar's column under the dialog from ${min} to ${max}`);
          assert.ok(max - min <= 12, `${name}: a scrollbar drawn over the backdrop (greys ${min} to ${max})`);
          await pressKeys('Escape');
          await sleep(500);
        };
        const theme = dark ? 'dark' : 'light';
        await at(700, 400);
        await xdotool('click', '1');
        await underDialog(`window-dialog-over-page-area-${theme}`, columns.page);
        // "Organize pages", the first row under "Pages" in the tools panel.
        await at(260, 325);
        await xdotool('click', '1');
        await sleep(2500);
        await at(700, 500);
        await underDialog(`window-dialog-over-organiser-${theme}`, columns.organiser);
        assert.doesNotMatch(logText(), /frontend: .*(Error|failed)/);
      } finally {
        await app.stop();
        home.remove();
      }
    });
  }
});
