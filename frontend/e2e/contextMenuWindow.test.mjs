// The web view's own context menu in the real window (GTK and WebKitGTK)
// under a virtual display: a right click on a page or a thumbnail shows no
// browser menu (its Reload took the open document away without a question),
// and the last item the keyboard could reach there leaves the document open;
// a right click in a text field still offers the field's editing menu.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, newWindowShown, screens, startDesktop, visibleWindows } from './harness.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function windowOrigin() {
  const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
  const text = await xdotool('getwindowgeometry', id);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(text);
  return { id, x: +x, y: +y };
}

// The window's menu bar stands above the page.
const MENU_BAR_PX = 27;

async function click(origin, x, y, button = 1) {
  await xdotool('mousemove', '--sync', String(origin.x + x), String(origin.y + MENU_BAR_PX + y));
  await xdotool('click', String(button));
}

describe('the context menu in the window', { skip }, () => {
  test('a right click on a page or a thumbnail shows no browser menu and cannot reload the document away', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'menu.pdf'), [{ items: [{ text: 'A page that must stay open', x: 72, y: 720, size: 14 }] }]);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
      assert.match(logText(), /perf first_paint/);
      await sleep(2000);
      const origin = await windowOrigin();
      const loads = () => logText().match(/perf page_loaded/g)?.length ?? 0;
      const loadedBefore = loads();
      // A blank part of the page area, the page itself and the first thumbnail.
      for (const [x, y] of [
        [1120, 600],
        [800, 300],
        [90, 150],
      ]) {
        const before = await visibleWindows();
        await click(origin, x, y, 3);
        const shown = await newWindowShown(before, 3000);
        await run('import', ['-window', 'root', join(screens, `window-context-menu-${x}-${y}.png`)]);
        // Reload was the last item of the page's menu.
        await xdotool('key', 'Up');
        await sleep(200);
        await xdotool('key', 'Return');
        await sleep(1500);
        assert.equal(shown, false, `a menu opened on a right click at ${x},${y}`);
      }
      await sleep(2000);
      assert.equal(loads(), loadedBefore, 'the interface was loaded again');
      assert.match(await xdotool('getwindowname', origin.id), /^menu\.pdf — Folivane$/);
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('a right click in the search field offers its editing menu', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'field.pdf'), [{ items: [{ text: 'Some page text', x: 72, y: 720, size: 14 }] }]);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
      await sleep(2000);
      const origin = await windowOrigin();
      await click(origin, 900, 600); // the page area: the window has the keyboard
      await sleep(300);
      await xdotool('key', 'ctrl+f');
      await sleep(800);
      await xdotool('type', '--delay', '60', 'page');
      await sleep(500);
      // The field stands at the top of the page area, left of its middle.
      const before = await visibleWindows();
      await xdotool('mousemove', '--sync', String(origin.x + 620), String(origin.y + MENU_BAR_PX + 70));
      await xdotool('click', '3');
      const shown = await newWindowShown(before, 10000);
      await run('import', ['-window', 'root', join(screens, 'window-context-menu-field.png')]);
      await xdotool('key', 'Escape');
      assert.equal(shown, true, 'no editing menu in the search field');
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
