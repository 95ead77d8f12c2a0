// The export dialog in the real window (GTK and WebKitGTK) under a virtual
// display, with the real save dialog: a name typed without its extension
// gets the chosen format's one (the export refused it before: "Path must
// have an allowed file extension"), and when that completed name is taken
// the save dialog opens again on it, so that nothing is replaced unasked;
// the dialog proposes the document's name with the format's extension in
// the document's folder.
// Run with `scripts/with-display node --test e2e/window-export.test.mjs`.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import {
  desktop, freshHome, newWindowShown, pressKeys, readPpm, screenChanged, screens, stillScreen, startDesktop, typeText, until, visibleWindows, windowOnScreen,
} from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Ctrl+E, then `keys` in the export dialog once it is drawn, and the file or
// folder chooser they open, waited for until it is on screen. Keys sent
// after fixed pauses reached the page behind the dialog on a loaded machine
// (a Down turned the page, the format stopped at JPEG) and the chooser's
// Return went nowhere.
async function exportThrough(keys) {
  const png = join(screens, 'window-export-before.png');
  const before = await stillScreen(png);
  const windows = await visibleWindows();
  await pressKeys('ctrl+e');
  assert.ok(await screenChanged(png, before), 'the export dialog never showed');
  await pressKeys(...keys);
  assert.ok(await newWindowShown(windows), 'the export opened no chooser');
}

// The Word export: the fifth format; Tab goes to Cancel, then Export.
const WORD = ['Down', 'Down', 'Down', 'Down', 'Tab', 'Tab', 'Return'];

// A window on Documents/two.pdf of a fresh home, on screen; the body gets the
// Documents folder.
async function inTwoPageWindow(body) {
  const home = freshHome();
  const docs = join(home.home, 'Documents');
  mkdirSync(docs);
  const file = writeContentPdf(join(docs, 'two.pdf'), 2);
  const app = await startDesktop([file], home.env);
  try {
    const place = await windowOnScreen(join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log'));
    await body(docs, place);
  } finally {
    await app.stop();
    home.remove();
  }
}

// The height of the window's menu bar, above the page.
const MENU_BAR_PX = 27;

describe('the export dialog in the window', { skip }, () => {
  // The window's web view drew the tool panel's overlay scrollbar above a
  // dialog opened from the panel while the pointer rested on the panel: a
  // 1 px line crossed the dialog at the panel's right edge.
  test('a format row of the Convert panel opens the dialog with nothing of the panel drawn across it', async () => {
    await inTwoPageWindow(async (docs, { x, y }) => {
      const png = join(screens, 'window-export-from-convert.png');
      // Each click once what it opens is drawn in full: after fixed pauses
      // a loaded machine took the second click before the panel was there,
      // and no dialog opened. The pointer is moved first and the screen
      // left to show its hover before the click.
      const click = async (px, py, what) => {
        await run('xdotool', ['mousemove', '--sync', String(x + px), String(y + MENU_BAR_PX + py)]);
        const before = await stillScreen(png);
        await run('xdotool', ['click', '1']);
        assert.ok(await screenChanged(png, before), `${what} never showed`);
      };
      await click(304, 25, 'the Convert panel'); // the Convert tab
      await click(337, 224, 'the export dialog'); // its Excel row: the pointer stays on the panel
      // The pointer rests there as long as a user's would before looking.
      await sleep(1500);
      await run('import', ['-window', 'root', png]);
      // A strip of the dialog under its buttons, across the panel's right
      // edge (its scrollbar at x 482 of the page): the dialog's ground alone.
      const strip = join(docs, 'strip.ppm');
      await run('convert', [png, '-crop', `50x10+${x + 460}+${y + MENU_BAR_PX + 430}`, '+repage', strip]);
      const pixels = readPpm(strip);
      const ground = pixels.at(0, 0).join(',');
      const other = [];
      for (let py = 0; py < pixels.height; py++) for (let px = 0; px < pixels.width; px++) if (pixels.at(px, py).join(',') !== ground) other.push(460 + px);
      assert.deepEqual([...new Set(other)], [], `drawn across the dialog at x ${[...new Set(other)].join(', ')}`);
      assert.ok(Number(ground.split(',')[0]) > 200, `the strip is not the dialog's ground: ${ground}`);
    });
  });

  test('a Word export saved as "report" writes report.docx; a taken report.docx is asked about first', async () => {
    const home = freshHome();
    const docs = join(home.home, 'Documents');
    mkdirSync(docs);
    const file = writeContentPdf(join(docs, 'two.pdf'), 2);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    const exportAs = async (name) => {
      // Ctrl+E opens the dialog on PDF.
      await exportThrough(WORD);
      await pressKeys('ctrl+a');
      await typeText(join(docs, name));
      const windows = await visibleWindows();
      await pressKeys('Return');
      return windows;
    };
    try {
      await windowOnScreen(log);
      await exportAs('report');
      const docx = join(docs, 'report.docx');
      assert.ok(await until(() => existsSync(docx), 30000), `no ${docx}: ${logText().split('\n').filter((l) => /export|frontend/.test(l)).join('\n')}`);
      assert.equal(readFileSync(docx).subarray(0, 2).toString('latin1'), 'PK');
      assert.ok(!existsSync(join(docs, 'report')));
      assert.doesNotMatch(logText(), /allowed file extension/);
      await run('import', ['-window', 'root', join(screens, 'window-export-docx.png')]);

      // The completed name is taken: the dialog comes back on "report.docx"
      // and nothing is written until the user says so there.
      writeFileSync(docx, 'kept');
      const asked = await exportAs('report');
      assert.ok(await newWindowShown(asked), 'the save dialog did not come back on the taken name');
      await sleep(2500);
      await run('import', ['-window', 'root', join(screens, 'window-export-asked-again.png')]);
      assert.equal(readFileSync(docx, 'utf8'), 'kept');
      await pressKeys('Escape');
      await sleep(1500);
      assert.equal(readFileSync(docx, 'utf8'), 'kept');
      assert.doesNotMatch(logText(), /command convert_to_docx failed/);
    } finally {
      await app.stop();
      home.remove();
    }
  });

  // The save dialog opened on no name in the program's working folder; it
  // proposes the document's name with the format's extension, in the
  // document's own folder, so that Return alone saves it there.
  test('the Word export proposes two.docx beside two.pdf: Return alone writes it there', async () => {
    await inTwoPageWindow(async (docs) => {
      await exportThrough(WORD);
      await run('import', ['-window', 'root', join(screens, 'window-export-proposed-name.png')]);
      await pressKeys('Return');
      const docx = join(docs, 'two.docx');
      assert.ok(await until(() => existsSync(docx), 30000), `no ${docx}`);
      assert.equal(readFileSync(docx).subarray(0, 2).toString('latin1'), 'PK');

      // Proposed again, now that it is taken: Return brings GTK's question,
      // and nothing is replaced while it is not answered yes.
      writeFileSync(docx, 'kept');
      await exportThrough(WORD);
      const windows = await visibleWindows();
      await pressKeys('Return');
      assert.ok(await newWindowShown(windows), 'GTK did not ask about the taken two.docx');
      await sleep(2500);
      await run('import', ['-window', 'root', join(screens, 'window-export-proposed-taken.png')]);
      assert.equal(readFileSync(docx, 'utf8'), 'kept');
      await pressKeys('Escape');
      await sleep(1000);
      await pressKeys('Escape');
      await sleep(1500);
      assert.equal(readFileSync(docx, 'utf8'), 'kept');
    });
  });

  // The folder dialog of the all-pages image export opened in GTK's own
  // choice of folder; it opens in the document's folder, so that Return alone
  // writes the pages beside it.
  test('the all-pages PNG export opens its folder dialog in the document\'s folder', async () => {
    await inTwoPageWindow(async (docs) => {
      // PNG is the third format; Tab goes to the page range, Down to "All
      // pages", then Tab to Cancel and Export.
      await exportThrough(['Down', 'Down', 'Tab', 'Down', 'Tab', 'Tab', 'Return']);
      await run('import', ['-window', 'root', join(screens, 'window-export-folder-start.png')]);
      await pressKeys('Return');
      const pages = ['page-0001.png', 'page-0002.png'].map((name) => join(docs, name));
      assert.ok(await until(() => pages.every((p) => existsSync(p)), 30000), `not in ${docs}: ${readdirSync(docs).join(', ')}`);
      assert.equal(readFileSync(pages[0]).subarray(1, 4).toString('latin1'), 'PNG');
    });
  });
});
