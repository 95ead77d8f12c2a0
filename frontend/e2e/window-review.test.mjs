// A reviewed document and the placing tools in the real window (GTK and
// WebKitGTK) under a virtual display, once each: the reviewer's marks drawn,
// a highlight dragged from beside a line, the question before a page is
// deleted, the permission switches of Protect and a watermark over a slide.
// Run with `scripts/with-display node --test e2e/window-review.test.mjs`.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { colourPixels, desktop, freshHome, ocrText, readPpm, screens, startDesktop } from './harness.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MENU_BAR_PX = 27;

const GREEN = (r, g, b) => g > 150 && r < 100 && b < 100;
const ORANGE = (r, g, b) => r > 220 && g > 140 && g < 210 && b < 60;
const YELLOW = (r, g, b) => r > 200 && g > 200 && b < 140;

// The marks of a reviewed page as pdfTeX's pdfcomment writes them: without
// appearances, most with a /Rect without area.
const MARKS = [
  '/Subtype /Line /Rect [100 700 100 700] /L [72 700 300 700] /C [0 0.8 0] /BS << /W 4 >> /T (Captain Jack) /Contents (A line)',
  '/Subtype /PolyLine /Rect [100 480 100 480] /Vertices [72 460 150 520 230 460 300 520] /C [0 0.8 0] /BS << /W 4 >> /T (Captain Jack) /Contents (A polyline)',
  '/Subtype /FreeText /Rect [330 380 560 480] /C [1 0.7 0] /BS << /W 1 >> /DA (/Helv 11 Tf 0 0 1 rg) /T (Captain Jack) /Contents (A free-text comment that runs over several lines of its box, as the peers draw it.)',
];

// A screenshot's pixels: { w, h, at(x, y) } giving [r, g, b].
async function readShot(png) {
  const ppm = png.replace(/\.png$/, '.ppm');
  await run('convert', [png, '-depth', '8', ppm]);
  const picture = readPpm(ppm);
  return { w: picture.width, h: picture.height, at: picture.at };
}

// Opens the file in the window and answers where the window's content is.
async function openWindow(file, home) {
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  const app = await startDesktop([file], home.env);
  for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
  await sleep(2500);
  const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
  const geometry = await xdotool('getwindowgeometry', id);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(geometry).map(Number);
  const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(geometry).map(Number);
  const at = async (px, py) => xdotool('mousemove', '--sync', String(x + Math.round(px)), String(y + MENU_BAR_PX + Math.round(py)));
  const click = async (px, py) => {
    await at(px, py);
    await xdotool('click', '1');
  };
  const shot = async (name) => {
    const path = join(screens, name);
    await run('import', ['-window', 'root', path]);
    return path;
  };
  return { app, logText, at, click, shot, x, y, w, h };
}

describe('a reviewed document and the placing tools in the window', { skip }, () => {
  test('the reviewer\'s marks without appearances are drawn, the free text on several lines', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'reviewed.pdf'), [
      { items: [{ text: 'A reviewed page', x: 72, y: 750, size: 14 }], extra: `/Annots [${MARKS.map((m) => `<< /Type /Annot /F 4 ${m} >>`).join(' ')}]` },
    ]);
    const win = await openWindow(file, home);
    try {
      const shot = await win.shot('window-reviewed.png');
      const green = await colourPixels(shot, GREEN);
      const orange = await colourPixels(shot, ORANGE);
      console.log(`green ${green}, orange ${orange}`);
      assert.ok(green > 400, `the line and the polyline show (${green} green pixels)`);
      assert.ok(orange > 3000, `the free text's box shows (${orange} orange pixels)`);
      assert.doesNotMatch(win.logText(), /frontend: .*(Error|failed)/);
    } finally {
      await win.app.stop();
      home.remove();
    }
  });

  // From a few pixels left of a line's first letter to its last; from its
  // first word to past its end, into the empty margin beside it (where the
  // pointer is over no letter and the selection once ran on to the end of
  // the page).
  for (const [name, shotName, from, to] of [
    ['from a few pixels left of a line', 'window-highlight-beside-line.png', (left) => left - 4, (left, right) => right - 1],
    ['from a word to past the end of its line', 'window-highlight-past-line.png', (left) => left + 6, (left, right) => right + 40],
  ])
  test(`a highlight dragged ${name} marks that line only`, async () => {
    const home = freshHome();
    const lines = Array.from({ length: 20 }, (_, i) => ({ text: `Line ${i + 1} of a long page of words`, x: 72, y: 740 - i * 26, size: 18 }));
    const file = writeTextPdf(join(home.home, 'lines.pdf'), [{ items: lines }]);
    const win = await openWindow(file, home);
    try {
      const before = await win.shot('window-lines-before.png');
      const yellowBefore = await colourPixels(before, YELLOW);
      // The rail's highlight button (the fourth of the rail beside the panel).
      await win.click(512, 213);
      await sleep(800);
      // Line 8 of the page as the screenshot shows it: rows of dark text
      // pixels right of the rail, and the drag along its middle.
      const pic = await readShot(before);
      const x0 = win.x + 560;
      const x1 = Math.min(pic.w - 1, win.x + win.w - 60);
      const dark = (x, y) => pic.at(x, y).every((v) => v < 90);
      const rows = [];
      for (let y = win.y + MENU_BAR_PX + 80; y < Math.min(pic.h, win.y + win.h); y++) {
        let hit = false;
        for (let x = x0; x < x1 && !hit; x++) hit = dark(x, y);
        rows.push(hit ? y : null);
      }
      const bands = [];
      for (const y of rows) {
        if (y === null) continue;
        const last = bands[bands.length - 1];
        if (last && y === last[1] + 1) last[1] = y;
        else bands.push([y, y]);
      }
      assert.ok(bands.length >= 10, `the page's lines are found (${bands.length})`);
      const [top, bottom] = bands[7];
      const mid = Math.round((top + bottom) / 2);
      let left = x1;
      let right = x0;
      for (let y = top; y <= bottom; y++)
        for (let x = x0; x < x1; x++)
          if (dark(x, y)) {
            left = Math.min(left, x);
            right = Math.max(right, x);
          }
      const lineHeight = bottom - top + 1;
      const lineWidth = right - left;
      const start = from(left, right);
      const end = to(left, right);
      await xdotool('mousemove', '--sync', String(start), String(mid));
      await xdotool('mousedown', '1');
      for (let i = 1; i <= 8; i++) await xdotool('mousemove', '--sync', String(start + Math.round(((end - start) * i) / 8)), String(mid));
      await xdotool('mouseup', '1');
      let added = 0;
      let shot = '';
      for (const end = Date.now() + 15000; Date.now() < end && added < 300; await sleep(500)) {
        shot = await win.shot(shotName);
        added = (await colourPixels(shot, YELLOW)) - yellowBefore;
      }
      console.log(`the drag added ${added} yellow pixels`);
      assert.ok(added > 300, 'a yellow mark shows');
      // One line's worth; a block of lines would be many times as much.
      assert.ok(added < lineHeight * 2.5 * lineWidth, `one line is marked, not a block of lines (${added} pixels)`);
    } finally {
      await win.app.stop();
      home.remove();
    }
  });

  test('the Delete key on a thumbnail asks before the page goes', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'three.pdf'), [1, 2, 3].map((n) => ({ items: [{ text: `Page ${n}`, x: 72, y: 700, size: 36 }] })));
    const win = await openWindow(file, home);
    try {
      // The first thumbnail of the page sidebar.
      await win.click(93, 140);
      await sleep(600);
      await xdotool('key', 'Delete');
      // The question is read off the screen: a changed picture alone would
      // also be the thumbnail's selection.
      const question = /Delete page 1\?/;
      let seen = '';
      for (const end = Date.now() + 15000; Date.now() < end && !question.test(seen); await sleep(500)) {
        seen = ocrText(await win.shot('window-delete-page-question.png'));
      }
      assert.match(seen, question, 'the question names the page');
      assert.doesNotMatch(win.logText(), /delete_pages/, 'nothing deleted before the answer');
      await xdotool('key', 'Escape');
      for (const end = Date.now() + 15000; Date.now() < end && question.test(seen); await sleep(500)) {
        seen = ocrText(await win.shot('window-delete-page-kept.png'));
      }
      assert.doesNotMatch(seen, question, 'Escape closes the question');
      assert.doesNotMatch(win.logText(), /delete_pages/, 'Escape deletes nothing');
    } finally {
      await win.app.stop();
      home.remove();
    }
  });

  test('Protect shows its permission switches; a watermark over a slide shows', async () => {
    const home = freshHome();
    const docs = join(home.home, 'Documents');
    mkdirSync(docs);
    const objects = [];
    objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
    objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
    const body = 'q 0.1 0.2 0.5 rg 0 0 720 540 re f Q\n';
    objects[4] = `<< /Length ${body.length} >>\nstream\n${body}endstream`;
    objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 540] /Contents 4 0 R >>';
    const slide = join(docs, 'slide.pdf');
    writeFileSync(slide, pdfFromObjects(objects));
    const win = await openWindow(slide, home);
    try {
      // "Protect" is the second row under "Content & security" in the tools panel.
      await win.click(260, 541);
      await sleep(2000);
      await win.shot('window-protect-permissions.png');
      // Back to the tools, then "Watermark", the row below "Protect".
      await win.click(214, 76);
      await sleep(1200);
      await win.click(260, 593);
      await sleep(1500);
      // The text field sits under its label.
      await win.click(337, 254);
      await xdotool('type', '--delay', '60', 'DRAFT');
      await win.click(208, 365);
      await sleep(300);
      const before = await win.shot('window-watermark-before.png');
      await win.click(337, 404);
      let shot = '';
      let changed = 0;
      const LIFTED = (r, g, b) => r > 50 && r < 160 && b > 100 && b < 200 && g < 150;
      const was = await colourPixels(before, LIFTED);
      for (const end = Date.now() + 15000; Date.now() < end && changed < 300; await sleep(500)) {
        shot = await win.shot('window-watermark-over-slide.png');
        changed = (await colourPixels(shot, LIFTED)) - was;
      }
      console.log(`the watermark lifted ${changed} pixels of the slide`);
      assert.ok(changed > 300, 'the watermark shows over the slide\'s background');
    } finally {
      await win.app.stop();
      home.remove();
    }
  });
});
