// Tabs, saving and closing in the real window (GTK and WebKitGTK): the menu's
// accelerators, the window title, the close request, and printing from the More
// menu (the GTK print dialog, cancelled with Escape). Run under
// `xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --test e2e/window-tabs.test.mjs`.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, here, screens, startDesktop } from './harness.mjs';
import { writePdf } from './pdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function geometry(id) {
  const text = await xdotool('getwindowgeometry', id);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(text);
  return { x: +x, y: +y };
}

async function screenshot(name) {
  const path = join(screens, name);
  await run('import', ['-window', 'root', path]);
  return path;
}

describe('tabs and saving in the window', { skip }, () => {
  test('two documents, the title while dirty, Ctrl+S saves in place once, the close request asks', async () => {
    const home = freshHome();
    const first = writePdf(join(home.home, 'first.pdf'), 2);
    const second = writePdf(join(home.home, 'second.pdf'), 3);
    const notes = [1, 2, 3, 4].map((i) => {
      const path = join(home.home, `note${i}.txt`);
      writeFileSync(path, `note ${i}\n`);
      return path;
    });
    const answers = join(home.home, 'answers.json');
    writeFileSync(answers, JSON.stringify(notes.map((n) => [n])));
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const waitFor = async (what, pred, ms = 20000) => {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await pred()) return;
      throw new Error(`waited in vain for ${what}; log:\n${logText().slice(-3000)}`);
    };
    const app = await startDesktop(['--test-dialogs', answers, first, second], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', 'Folivane')).split('\n')[0];
      await waitFor('two documents', () => (logText().match(/perf doc_ready/g) || []).length >= 2);
      await waitFor('the title of the second', async () => (await xdotool('getwindowname', id)) === 'second.pdf — Folivane');
      await sleep(1500);
      await screenshot('window-tabs.png');
      const g = await geometry(id);
      const click = async (x, y) => xdotool('mousemove', String(g.x + x), String(g.y + y), 'click', '1');
      const title = () => xdotool('getwindowname', id);
      // The rail's "more" button, then its "Add attachment" item (the file comes from the scripted dialog).
      const addAttachment = async () => {
        await click(512, 449);
        await sleep(700);
        await click(607, 558);
      };
      await addAttachment();
      await waitFor('the dirty title', async () => (await title()) === '* second.pdf — Folivane');

      // Ctrl+Z undoes exactly one step: a second attachment goes again, the first stays.
      await sleep(500);
      await addAttachment();
      await sleep(1500);
      await xdotool('key', '--window', id, 'ctrl+z');
      await sleep(1500);

      // Ctrl+S reaches the page as the menu's "file_save": the file is written in place, once.
      const saves = () => (logText().match(/command save_pdf|save_pdf:|saved /g) || []).length;
      const before = statSync(second).mtimeMs;
      await xdotool('key', '--window', id, 'ctrl+s');
      await waitFor('the clean title', async () => (await title()) === 'second.pdf — Folivane');
      assert.ok(statSync(second).mtimeMs > before, 'written in place');
      assert.match(execFileSync('qpdf', ['--check', second], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
      const listed = execFileSync('qpdf', ['--list-attachments', second], { encoding: 'utf8' });
      assert.match(listed, /note1\.txt/);
      assert.doesNotMatch(listed, /note2\.txt/, 'Ctrl+Z took back the second attachment, and only that');
      const written = statSync(second).mtimeMs;
      await sleep(1500);
      assert.equal(statSync(second).mtimeMs, written, 'one key press, one write');
      void saves;

      // Ctrl+0 is the menu's actual size.
      await xdotool('key', '--window', id, 'ctrl+0');
      await sleep(800);
      await screenshot('window-actual-size.png');

      // Two dirty tabs; closing the window reviews the first, then the second; Cancel keeps it.
      await addAttachment();
      await waitFor('the second dirty again', async () => (await title()) === '* second.pdf — Folivane');
      await click(48, 99);
      await waitFor('the first tab', async () => (await title()) === 'first.pdf — Folivane');
      await sleep(800);
      await addAttachment();
      await waitFor('the first dirty', async () => (await title()) === '* first.pdf — Folivane');
      await run('python3', [join(here, 'close-window.py'), id]);
      await sleep(1500);
      await screenshot('window-unsaved-first.png');
      // Discard for the first, then the question about the second; Cancel keeps the window.
      await click(681, 416);
      await waitFor('the second tab asked about', async () => (await title()) === '* second.pdf — Folivane');
      await sleep(1000);
      await screenshot('window-unsaved-second.png');
      await click(565, 416);
      await sleep(1500);
      assert.equal(app.child.exitCode, null, 'the window stays');
      assert.equal(await title(), '* second.pdf — Folivane');
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('print from the More menu opens the GTK print dialog; Escape cancels it', async () => {
    const home = freshHome();
    const file = writePdf(join(home.home, 'print.pdf'), 1);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', 'Folivane$')).split('\n')[0];
      for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
      await sleep(1500);
      const g = await geometry(id);
      // Points of the 1200 × 800 page, below the window's 27-pixel menu bar.
      const click = async (x, y) => xdotool('mousemove', '--sync', String(g.x + x), String(g.y + 27 + y), 'click', '1');
      // On a slow machine the menu may not be open yet when its item is
      // clicked: the print copy's log line says the click reached Print, and
      // without it the menu is closed and opened once more.
      const asked = () => /print: handing a \d+ byte print copy/.test(logText());
      for (let attempt = 0; attempt < 2 && !asked(); attempt++) {
        await click(1041, 25); // More
        await sleep(800 + 2000 * attempt);
        await click(790, 70); // its Print item
        for (const end = Date.now() + 15000; Date.now() < end && !asked(); ) await sleep(200);
        if (!asked()) await xdotool('key', 'Escape');
      }
      assert.ok(asked(), 'Print in the More menu asks for a print copy');
      // GTK's dialog looks for printers before it shows: seconds on a busy machine.
      await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Print$'], { timeout: 90000 });
      await sleep(1000);
      await screenshot('window-print-dialog.png');
      await xdotool('key', 'Escape');
      for (const end = Date.now() + 15000; Date.now() < end && !/print: panel closed/.test(logText()); ) await sleep(200);
      assert.match(logText(), /print: panel closed \(printed: false\)/);
      assert.equal(app.child.exitCode, null, 'the window stays');
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('an attachment, then the Save button: written in place, pdfdetach lists it, Save on a clean document writes nothing', async () => {
    const home = freshHome();
    const file = writePdf(join(home.home, 'attach.pdf'), 2);
    const note = join(home.home, 'invoice-note.txt');
    writeFileSync(note, 'attached by the window check\n');
    const answers = join(home.home, 'answers.json');
    writeFileSync(answers, JSON.stringify([[note]]));
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const waitFor = async (what, pred, ms = 20000) => {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await pred()) return;
      throw new Error(`waited in vain for ${what}; log:\n${logText().slice(-3000)}`);
    };
    const app = await startDesktop(['--test-dialogs', answers, file], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', 'Folivane$')).split('\n')[0];
      const title = () => xdotool('getwindowname', id);
      await waitFor('the document', async () => (await title()) === 'attach.pdf — Folivane');
      await sleep(1500);
      const g = await geometry(id);
      const click = async (x, y) => xdotool('mousemove', '--sync', String(g.x + x), String(g.y + y), 'click', '1');
      // One document: no tab strip, so the rail sits 36 pixels higher than with two.
      await click(512, 413); // the rail's "more" button
      await sleep(700);
      await click(607, 522); // "Add attachment": the file comes from the scripted dialog
      await waitFor('the dirty title', async () => (await title()) === '* attach.pdf — Folivane');
      const before = statSync(file).mtimeMs;
      await click(1007, 52); // the top bar's Save button
      await waitFor('the clean title', async () => (await title()) === 'attach.pdf — Folivane');
      await sleep(300);
      await screenshot('window-saved-toast.png');
      assert.ok(statSync(file).mtimeMs > before, 'written in place');
      assert.match(execFileSync('pdfdetach', ['-list', file], { encoding: 'utf8' }), /invoice-note\.txt/);
      assert.match(execFileSync('qpdf', ['--check', file], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
      const written = statSync(file).mtimeMs;
      await click(1007, 52); // clean now: nothing to save
      await sleep(1500);
      assert.equal(statSync(file).mtimeMs, written, 'Save on a clean document writes nothing');
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
