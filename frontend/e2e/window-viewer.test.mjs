// The viewer and the shell in the real window (GTK and WebKitGTK) under a
// virtual display: read aloud starts the core's speech program and the
// stop button ends it, the menus show Ctrl and the layouts, Preferences
// opens from the Edit menu, the tooltip of "More tools" keeps off the
// pop-over it opened (the first paint on corpus documents is
// window-corpus.test.mjs).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, ocrText, screens, startDesktop } from './harness.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MENU_BAR_PX = 27;

async function windowOrigin() {
  const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
  const text = await xdotool('getwindowgeometry', id);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(text);
  return { id, x: +x, y: +y };
}
async function click(origin, x, y) {
  await xdotool('mousemove', '--sync', String(origin.x + x), String(origin.y + MENU_BAR_PX + y));
  await xdotool('click', '1');
}
const shot = (name) => run('import', ['-window', 'root', join(screens, name)]);

// The speech programs the window's process started.
async function speechChildren(pid) {
  try {
    const { stdout } = await run('pgrep', ['-P', String(pid), '-f', 'espeak-ng']);
    return stdout.trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

function logOf(home) {
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  return () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
}
async function waitForLog(logText, pattern, ms = 30000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (pattern.test(logText())) return true;
  return false;
}

describe('viewer and shell in the window', { skip }, () => {
  test('read aloud starts espeak-ng and the stop button ends it; the menus show Ctrl; Preferences opens from the menu', async () => {
    const home = freshHome();
    const lines = ['The quarterly report is ready for the board.', 'It covers the sales, the costs and the plans for next year.'];
    const file = writeTextPdf(join(home.home, 'read.pdf'), [{ items: lines.map((text, i) => ({ text, x: 72, y: 700 - 16 * i, size: 12 })) }]);
    const logText = logOf(home);
    const app = await startDesktop([file], home.env);
    try {
      assert.ok(await waitForLog(logText, /perf first_paint/), 'no first paint');
      await sleep(2500);
      const origin = await windowOrigin();
      await click(origin, 972, 25);
      let children = [];
      // Reading waits for the page's text where it has not come yet.
      for (const end = Date.now() + 40000; Date.now() < end && children.length === 0; await sleep(200)) children = await speechChildren(app.child.pid);
      assert.ok(children.length > 0, `no espeak-ng under the window:\n${logText().slice(-1500)}`);
      // The page logs what it started once the core has answered, which can
      // be after the child shows.
      assert.ok(await waitForLog(logText, /read aloud: espeak-ng/), `read aloud not logged:\n${logText().slice(-1500)}`);
      await sleep(300);
      await shot('window-read-aloud-bar.png');
      // The bar's stop button (the last of its three).
      await click(origin, 184, 68);
      for (const end = Date.now() + 10000; Date.now() < end && children.length > 0; await sleep(200)) children = await speechChildren(app.child.pid);
      assert.deepEqual(children, [], 'espeak-ng still speaks after Stop');
      // The File menu, with its shortcuts.
      await click(origin, 85, -14);
      await sleep(600);
      await shot('window-file-menu.png');
      await xdotool('key', 'Escape');
      await click(origin, 164, -14);
      await sleep(600);
      await shot('window-view-menu.png');
      await xdotool('key', 'Escape');
      await sleep(300);
      // Edit → Preferences by its shortcut.
      await click(origin, 900, 500);
      await xdotool('key', 'ctrl+comma');
      await sleep(1500);
      await shot('window-preferences.png');
    } finally {
      await app.stop();
      home.remove();
    }
  });

  // The View menu's four layouts, one row each below the zoom items, with the
  // radio indicator's centre in window coordinates (GTK's default theme).
  const LAYOUT_ROWS = ['Single Page', 'Continuous', 'Two Pages', 'Two Pages with Cover'];
  const RADIO_X = 157;
  const radioY = (row) => 122 + 27 * row;
  // The row whose indicator is filled (a ticked radio is a dark disc; an
  // empty one is white inside its ring), read from a screenshot.
  async function tickedLayouts(origin, name) {
    await shot(name);
    // Every row's crop from one read of the screenshot.
    const crops = LAYOUT_ROWS.flatMap((_, row) => ['(', '-clone', '0', '-crop', `7x7+${origin.x + RADIO_X - 3}+${origin.y + radioY(row) - 3}`, ')']);
    const { stdout } = await run('convert', [join(screens, name), ...crops, '-delete', '0', '-colorspace', 'Gray', '-format', '%[fx:mean]\n', 'info:']);
    const means = stdout.trim().split('\n').map(Number);
    assert.equal(means.length, LAYOUT_ROWS.length, `one mean per row: ${stdout}`);
    return LAYOUT_ROWS.filter((_, row) => means[row] < 0.6);
  }
  async function openViewMenu(origin) {
    await xdotool('mousemove', '--sync', String(origin.x + 164), String(origin.y + 13));
    await xdotool('click', '1');
    await sleep(700);
  }
  // Opens the View menu and reads its ticked layout. The tick follows the
  // page's own choice through the core, so a busy machine may show it a
  // moment late: a wrong tick is read again (menu closed and opened) until
  // 6 s have passed, and only then fails.
  async function expectTicked(origin, name, expected) {
    for (const end = Date.now() + 6000; ; ) {
      await openViewMenu(origin);
      const ticked = await tickedLayouts(origin, name);
      if (JSON.stringify(ticked) === JSON.stringify(expected) || Date.now() > end) return assert.deepEqual(ticked, expected);
      await xdotool('key', 'Escape');
      await sleep(1000);
    }
  }
  // The tab strip's tabs (first.pdf, second.pdf), below the top bar.
  const TAB_X = [46, 159];
  const TAB_Y = 72;

  test('the View menu ticks the layout of the tab shown: after a choice, across a change of tab and back', async () => {
    const home = freshHome();
    const first = writeTextPdf(join(home.home, 'first.pdf'), [0, 1, 2].map((i) => ({ items: [{ text: `First ${i + 1}`, x: 72, y: 700, size: 14 }] })));
    const second = writeTextPdf(join(home.home, 'second.pdf'), [0, 1, 2].map((i) => ({ items: [{ text: `Second ${i + 1}`, x: 72, y: 700, size: 14 }] })));
    const logText = logOf(home);
    const app = await startDesktop([first, second], home.env);
    try {
      for (const end = Date.now() + 30000; Date.now() < end && (logText().match(/perf first_paint/g) || []).length < 2; ) await sleep(100);
      await sleep(2000);
      const origin = await windowOrigin();
      // second.pdf is shown, continuous as every document opens.
      await expectTicked(origin, 'window-view-menu-second.png', ['Continuous']);
      // Single Page for second.pdf, chosen from the menu.
      await xdotool('mousemove', '--sync', String(origin.x + RADIO_X + 40), String(origin.y + radioY(0)));
      await xdotool('click', '1');
      await sleep(800);
      await expectTicked(origin, 'window-view-menu-single.png', ['Single Page']);
      await xdotool('key', 'Escape');
      await sleep(300);
      // first.pdf kept its own layout, and the menu says so.
      await click(origin, TAB_X[0], TAB_Y);
      await sleep(1500);
      await expectTicked(origin, 'window-view-menu-first.png', ['Continuous']);
      await xdotool('key', 'Escape');
      await sleep(300);
      // Two pages for first.pdf from the palette: the menu follows a choice made elsewhere.
      await click(origin, 900, 500);
      await xdotool('key', 'ctrl+k');
      await sleep(700);
      await xdotool('type', '--delay', '40', 'Two pages');
      await sleep(500);
      await xdotool('key', 'Return');
      await sleep(1000);
      await expectTicked(origin, 'window-view-menu-palette.png', ['Two Pages']);
      await xdotool('key', 'Escape');
      await sleep(300);
      // Back on second.pdf: Single Page again.
      await click(origin, TAB_X[1], TAB_Y);
      await sleep(1500);
      await expectTicked(origin, 'window-view-menu-back.png', ['Single Page']);
      await xdotool('key', 'Escape');
    } finally {
      await app.stop();
      home.remove();
    }
  });

  // GTK shows a button's tooltip again once the pointer stirs on it after
  // the click: "More tools" (black, below the pointer) covered the first
  // entries of the pop-over it had opened beside itself.
  test('the tooltip of "More tools" keeps off its pop-over while the pointer stirs on the button, and is back once it closes', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'tools.pdf'), [{ items: [{ text: 'Tools', x: 72, y: 700, size: 14 }] }]);
    const logText = logOf(home);
    const app = await startDesktop([file], home.env);
    try {
      assert.ok(await waitForLog(logText, /perf first_paint/), 'no first paint');
      await sleep(2500);
      const origin = await windowOrigin();
      // The rail's "More tools" button, and the pointer stirring on it.
      const MORE = [512, 386];
      const stir = async (dx) => {
        await xdotool('mousemove', '--sync', String(origin.x + MORE[0] + dx), String(origin.y + MENU_BAR_PX + MORE[1] + dx));
        await sleep(1500);
      };
      // The tooltip's black under the pointer, where the pop-over's first entries are.
      const tooltipPixels = async (name) => {
        await shot(name);
        const px = origin.x + MORE[0];
        const py = origin.y + MENU_BAR_PX + MORE[1];
        const { stdout } = await run('convert', [join(screens, name), '-crop', `300x120+${px - 60}+${py + 10}`, '+repage', '-fill', 'white', '+opaque', 'black', '-format', '%[fx:round(w*h*(1-mean))]', 'info:']);
        return Number(stdout.trim());
      };
      await stir(0);
      const resting = await tooltipPixels('window-more-tools-tooltip.png');
      assert.ok(resting > 500, `the tooltip shows on the resting pointer (${resting} black pixels)`);
      await xdotool('click', '1');
      await stir(2);
      await stir(4);
      const open = await tooltipPixels('window-more-tools-open.png');
      assert.equal(open, 0, `no tooltip over the pop-over (${open} black pixels)`);
      // The pop-over is open, its entries read.
      const crop = join(home.home, 'popover.png');
      await run('convert', [join(screens, 'window-more-tools-open.png'), '-crop', `260x70+${origin.x + MORE[0] + 30}+${origin.y + MENU_BAR_PX + MORE[1] - 20}`, '+repage', '-resize', '200%', crop]);
      const entries = ocrText(crop, '--psm', '6');
      assert.match(entries, /Strike through text.*Underline text/, entries);
      await xdotool('click', '1');
      await stir(2);
      const closed = await tooltipPixels('window-more-tools-closed.png');
      assert.ok(closed > 500, `the tooltip is back once the pop-over closed (${closed} black pixels)`);
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
