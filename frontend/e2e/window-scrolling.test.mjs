// Scrolling panes in the real window (GTK and WebKitGTK) under a virtual
// display: scrollbars under a dialog (the start page's and the document
// tab strip's; the page area's and the organiser's are in
// window-organize.test.mjs), and the top of a start page taller than the
// window. Run with
// `xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --test e2e/window-scrolling.test.mjs`.
//
// The web view draws a scrolling pane's overlay scrollbar in a layer above
// every other, a dialog's backdrop included. In an 800 x 600 window the
// start page with five recent files is taller than its area, and ten tabs
// are wider than their strip: a wheel step over either shows its
// scrollbar, and a dialog opened at once (Preferences, the Help menu's
// License & Terms, Export) left it drawn bright over the backdrop until it
// faded: a line down the window's edge (on the left in a right-to-left
// language), a bar across the tabs.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, pressKeys, screens, startDesktop, until } from './harness.mjs';
import { writePdf } from './pdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A key press with no pause after it: the dialog is shot while the
// scrollbar the wheel step showed is still up.
const key = (...keys) => xdotool('key', '--delay', '120', ...keys);

const WIDTH = 800;
const HEIGHT = 600;
// A strip of the page's background under the menu bar: dimmed once a
// dialog's backdrop is drawn.
const BACKGROUND = [300, 31, 500, 35];

const looks = {
  light: {},
  dark: { GTK_THEME: 'Adwaita:dark' },
};

// The window started on `count` one-page documents (each a recent file from
// then on) in the look `env`, once they are all open, made 800 x 600.
async function windowWith(count, name, env) {
  const home = freshHome();
  const files = Array.from({ length: count }, (_, i) => writePdf(join(home.home, `${name}-${i + 1}.pdf`), 1));
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  const app = await startDesktop(files, { ...home.env, ...env });
  const w = { home, app, logText };
  try {
    assert.ok(await until(() => (logText().match(/perf doc_ready/g) || []).length >= count, 90000), 'the documents never became ready');
    await sleep(1500);
    w.id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
    await xdotool('windowsize', '--sync', w.id, String(WIDTH), String(HEIGHT));
    await sleep(1500);
    [, w.x, w.y] = /Position: (-?\d+),(-?\d+)/.exec(await xdotool('getwindowgeometry', w.id)).map(Number);
  } catch (e) {
    await app.stop();
    home.remove();
    throw e;
  }
  w.shot = async (shotName) => {
    const path = join(screens, shotName);
    await run('import', ['-window', 'root', path]);
    return path;
  };
  // The lightest and darkest grey in a region of the window in a screenshot, and its mean.
  w.greys = async (path, [x0, y0, x1, y1]) =>
    (await run('convert', [path, '-crop', `${x1 - x0 + 1}x${y1 - y0 + 1}+${w.x + x0}+${w.y + y0}`, '+repage', '-colorspace', 'Gray', '-format', '%[fx:round(255*minima)] %[fx:round(255*maxima)] %[fx:255*mean]', 'info:'])).stdout.trim().split(' ').map(Number);
  // A wheel step (`button`) with the pointer at `at`, then the dialog
  // `open` opens at once: the region `band`, where the pane's scrollbar
  // shows, must then be one dimmed colour (the scrollbar over the backdrop
  // spanned 55 levels of grey and more, the backdrop alone at most 7).
  w.underDialog = async (shotName, at, button, band, open) => {
    const before = (await w.greys(await w.shot(`${shotName}-before.png`), BACKGROUND))[2];
    // The pointer comes onto the pane from beside it: left where the last
    // window's test left it, it made no motion the new window saw, and the
    // wheel step moved nothing.
    await xdotool('mousemove', '--sync', String(w.x + at[0] - 20), String(w.y + at[1] + 4));
    await sleep(200);
    await xdotool('mousemove', '--sync', String(w.x + at[0]), String(w.y + at[1]));
    await sleep(200);
    await xdotool('click', button);
    await sleep(300);
    await open();
    let path;
    assert.ok(await until(async () => (await w.greys((path = await w.shot(`${shotName}.png`)), BACKGROUND))[2] < before - 4, 10000), `${shotName}: the dialog came up`);
    const [min, max] = await w.greys(path, band);
    console.log(`${shotName}: the scrollbar's place under the dialog from ${min} to ${max}`);
    assert.ok(max - min <= 12, `${shotName}: a scrollbar drawn over the backdrop (greys ${min} to ${max})`);
    await pressKeys('Escape');
    await until(async () => (await w.greys(await w.shot(`${shotName}-closed.png`), BACKGROUND))[2] > before - 2, 10000);
    await sleep(500);
  };
  w.closeTabs = async () => {
    for (let i = 0; i < count; i++) {
      await xdotool('key', '--window', w.id, 'ctrl+w');
      await sleep(700);
    }
    assert.ok(await until(async () => (await xdotool('getwindowname', w.id)) === 'Folivane', 20000), 'the tabs did not all close');
    await sleep(1500);
  };
  w.close = async () => {
    try {
      assert.doesNotMatch(logText(), /frontend: .*(Error|failed)/);
    } finally {
      await app.stop();
      home.remove();
    }
  };
  return w;
}

// The start page with `count` recent files: the window started on as many
// documents, all closed again.
async function startPageWith(count, env) {
  const w = await windowWith(count, 'recent-document', env);
  try {
    await w.closeTabs();
  } catch (e) {
    await w.close().catch(() => {});
    throw e;
  }
  return w;
}

describe('scrolling panes in the window', { skip }, () => {
  for (const [name, env, rtl] of [...Object.entries(looks).map(([n, e]) => [n, e, false]), ['arabic', {}, true]]) {
    test(`no scrollbar of the start page over the backdrop of Preferences and of License & Terms (${name})`, async () => {
      const w = await startPageWith(5, env);
      try {
        if (rtl) {
          // Arabic from the start page's language picker (the third in its
          // list), at the top right corner.
          await xdotool('mousemove', '--sync', String(w.x + WIDTH - 144), String(w.y + 53));
          await xdotool('click', '1');
          await sleep(1200);
          await xdotool('key', '--delay', '150', 'Home', 'Down', 'Down', 'Return');
          await sleep(2500);
        }
        const page = await w.shot(`window-start-page-${name}.png`);
        // The menu bar's words at its start, the left end or (in Arabic) the right one.
        const ink = async (region) => {
          const [min, max] = await w.greys(page, region);
          return max - min > 60;
        };
        assert.deepEqual([await ink([0, 2, 150, 24]), await ink([WIDTH - 151, 2, WIDTH - 1, 24])], rtl ? [false, true] : [true, false], 'the menu bar starts at its side');
        // The column the scrollbar takes at the start page's edge (the
        // window's right edge, its left one right to left), below the
        // corner's language and theme buttons.
        const column = rtl ? [1, 90, 12, HEIGHT - 12] : [WIDTH - 13, 90, WIDTH - 2, HEIGHT - 12];
        const middle = [WIDTH / 2, HEIGHT / 2];
        await w.underDialog(`window-start-preferences-${name}`, middle, '5', column, () => key('ctrl+comma'));
        // Help (the last menu, before the first one going back along the
        // bar), its About, Website and then License & Terms.
        await w.underDialog(`window-start-license-${name}`, middle, '5', column, async () => {
          await pressKeys('F10', rtl ? 'Right' : 'Left', 'Down', 'Down', 'Down');
          await key('Return');
        });
      } finally {
        await w.close();
      }
    });
  }

  for (const [name, env] of Object.entries(looks)) {
    test(`no scrollbar of the tab strip over the backdrop of Export (${name})`, async () => {
      const w = await windowWith(10, 'tab', env);
      try {
        // The scrollbar runs along the strip's foot, under the tabs' names;
        // the band is over the first tabs (the tenth, the one shown, is
        // out of sight at the strip's other end).
        await w.underDialog(`window-tabs-export-${name}`, [600, 99], '7', [20, 105, 400, 112], () => key('ctrl+e'));
      } finally {
        await w.close();
      }
    });
  }

  // Centred in its area, a start page taller than the window had its top
  // half above the area's top, where no scrolling reaches: with large text
  // (GDK_DPI_SCALE 1.5) in an 800 x 600 window, only the foot of the
  // welcome's mark showed scrolled to the top, the name under the language
  // picker.
  test('a start page taller than the window starts at its top, where scrolling reaches', async () => {
    const w = await startPageWith(5, { GDK_DPI_SCALE: '1.5' });
    try {
      await xdotool('mousemove', '--sync', String(w.x + WIDTH / 2 - 20), String(w.y + HEIGHT / 2));
      await sleep(200);
      await xdotool('mousemove', '--sync', String(w.x + WIDTH / 2), String(w.y + HEIGHT / 2));
      for (let i = 0; i < 8; i++) {
        await xdotool('click', '4');
        await sleep(150);
      }
      await sleep(1000);
      const path = await w.shot('window-start-page-large-text-top.png');
      // The mark's blue (its gradient from #3b82f6 to #6b4ce6) above the
      // buttons, which lie lower: a square of 96 pixels a side, less its letter.
      const [x0, y0, x1, y1] = [300, 27, 500, 215];
      const { stdout } = await run('convert', [path, '-crop', `${x1 - x0 + 1}x${y1 - y0 + 1}+${w.x + x0}+${w.y + y0}`, '+repage', '-fx', 'b > 0.8 && r < 0.5 && g < 0.6 ? 1 : 0', '-format', '%[fx:round(w*h*mean)]', 'info:']);
      const blue = Number(stdout.trim());
      console.log(`the welcome's mark at the top: ${blue} pixels`);
      assert.ok(blue > 5000, `the welcome's mark is in reach at the top (${blue} of its pixels shown)`);
      // And the last recent file at the foot, once scrolled there.
      for (let i = 0; i < 10; i++) {
        await xdotool('click', '5');
        await sleep(150);
      }
      await sleep(1000);
      await w.shot('window-start-page-large-text-foot.png');
    } finally {
      await w.close();
    }
  });
});
