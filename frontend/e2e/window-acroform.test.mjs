// Filling a form in the real window (GTK and WebKitGTK) under a virtual
// display: the "forms" mode's Tab reaches the first field, keys typed with
// xdotool fill it, Tab commits it, Ctrl+S writes the file in place and qpdf
// reads the value back. A drop-down shows its field's background there too
// (WebKitGTK draws a native one in the theme's grey). Screenshots are kept.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, readPpm, screenChanged, screens, stillScreen, startDesktop, until } from './harness.mjs';
import { writeChoicePdf, writeFormPdf, writeSharedNamePdf } from './formPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Alt+6 (the "forms" mode), then Tab from no field to the first one, once
// the document is in (its title and "doc_ready" in the log `logText` reads)
// and, after the keys, once the window shows the change: keys sent a fixed
// pause after the first paint went to a page still loading on a loaded
// machine, and the text typed next reached no field.
async function toFirstField(id, logText, title = 'form.pdf — Folivane') {
  assert.ok(await until(() => logText().includes('doc_ready'), 60000), 'the document never became ready');
  assert.ok(await until(async () => (await xdotool('getwindowname', id)) === title, 30000), 'no title');
  await sleep(2000);
  await xdotool('windowfocus', '--sync', id);
  const png = join(screens, 'window-acroform-before.png');
  const before = await stillScreen(png);
  await xdotool('key', '--delay', '120', 'alt+6', 'Tab');
  assert.ok(await screenChanged(png, before), 'the keys changed nothing in the window');
  await sleep(800);
}

describe('filling a form in the window', { skip }, () => {
  test('Tab in the "forms" mode, typing, Tab and Ctrl+S', async () => {
    const home = freshHome();
    const file = writeFormPdf(join(home.home, 'form.pdf'));
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const waitFor = async (what, pred, ms = 20000) => {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(150)) if (await pred()) return;
      throw new Error(`waited in vain for ${what}; log:\n${logText().slice(-3000)}`);
    };
    const app = await startDesktop([file], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', 'Folivane')).split('\n')[0];
      const title = () => xdotool('getwindowname', id);
      await waitFor('the first page', () => /perf first_paint/.test(logText()), 30000);
      await waitFor('the title', async () => (await title()) === 'form.pdf — Folivane');
      await toFirstField(id, logText);
      await xdotool('type', '--delay', '90', 'Alice');
      await sleep(500);
      await xdotool('key', 'Tab');
      await waitFor('the dirty title', async () => (await title()) === '* form.pdf — Folivane');
      await sleep(500);
      await run('import', ['-window', 'root', join(screens, 'window-acroform.png')]);
      const before = statSync(file).mtimeMs;
      await xdotool('key', '--window', id, 'ctrl+s');
      await waitFor('the clean title', async () => (await title()) === 'form.pdf — Folivane');
      assert.ok(statSync(file).mtimeMs > before, 'written in place');
      execFileSync('qpdf', ['--check', file]);
      const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', file], { encoding: 'utf8' })).acroform.fields;
      assert.equal(fields.find((f) => f.fullname === 'name').value.replace(/^u:/, ''), 'Alice');
      assert.match(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }), /Alice/);
    } finally {
      await app.stop();
      home.remove();
    }
  });
  test('a text typed and saved at once with Ctrl+S, the field never left, is in the saved file', async () => {
    const home = freshHome();
    const file = writeFormPdf(join(home.home, 'form.pdf'));
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', 'Folivane')).split('\n')[0];
      for (const end = Date.now() + 30000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(150);
      await toFirstField(id, logText);
      await xdotool('type', '--delay', '90', 'Bob');
      await sleep(500);
      const before = statSync(file).mtimeMs;
      await xdotool('key', '--window', id, 'ctrl+s');
      const value = () => {
        if (statSync(file).mtimeMs === before) return null;
        const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', file], { encoding: 'utf8' })).acroform.fields;
        return fields.find((f) => f.fullname === 'name').value;
      };
      for (const end = Date.now() + 20000; Date.now() < end && value() === null; ) await sleep(200);
      await sleep(1000);
      assert.equal(String(value()).replace(/^u:/, ''), 'Bob');
      assert.equal(await xdotool('getwindowname', id), 'form.pdf — Folivane');
    } finally {
      await app.stop();
      home.remove();
    }
  });
  test('Tab reaches the fields of one name on page 4, and past the last field leaves the fields', async () => {
    const home = freshHome();
    const file = writeSharedNamePdf(join(home.home, 'shared.pdf'));
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', 'Folivane')).split('\n')[0];
      for (const end = Date.now() + 30000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(150);
      await toFirstField(id, logText, 'shared.pdf — Folivane');
      // From page 1's first field past its second to page 4's first, of
      // the same name.
      await xdotool('key', '--delay', '300', 'Tab', 'Tab');
      await sleep(1200);
      await run('import', ['-window', 'root', join(screens, 'window-acroform-shared-page4.png')]);
      await xdotool('type', '--delay', '90', 'Z');
      // On to page 4's second field and past it, the last: the focus leaves
      // the fields, and the letter typed next goes into none of them.
      await xdotool('key', '--delay', '300', 'Tab', 'Tab');
      await sleep(600);
      await run('import', ['-window', 'root', join(screens, 'window-acroform-shared-left.png')]);
      await xdotool('type', '--delay', '90', 'Q');
      await sleep(500);
      const before = statSync(file).mtimeMs;
      await xdotool('key', '--window', id, 'ctrl+s');
      assert.ok(await until(() => statSync(file).mtimeMs > before, 20000), 'not written');
      await sleep(1000);
      const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', file], { encoding: 'utf8' })).acroform.fields;
      const value = (f) => (f.value === null || f.value === undefined ? '' : String(f.value).replace(/^u:/, ''));
      assert.deepEqual(
        fields.map((f) => [f.fullname, f.pageposfrom1, value(f)]),
        [
          ['Text Box 1', 1, 'Z'],
          ['Text Box 2', 1, ''],
          ['Text Box 1', 4, 'Z'],
          ['Text Box 2', 4, ''],
        ],
      );
    } finally {
      await app.stop();
      home.remove();
    }
  });
  test("a drop-down shows its field's background", async () => {
    const home = freshHome();
    const file = writeChoicePdf(join(home.home, 'choice.pdf'));
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const app = await startDesktop([file], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', 'Folivane')).split('\n')[0];
      for (const end = Date.now() + 30000; Date.now() < end && !(existsSync(log) && /perf first_paint/.test(readFileSync(log, 'utf8'))); ) await sleep(150);
      await sleep(2000);
      await xdotool('windowfocus', '--sync', id);
      await xdotool('key', '--delay', '120', 'alt+6');
      await sleep(1500);
      const png = join(screens, 'window-acroform-choice.png');
      await run('import', ['-window', 'root', png]);
      await run('convert', [png, png.replace(/\.png$/, '.ppm')]);
      const img = readPpm(png.replace(/\.png$/, '.ppm'));
      let green = 0;
      let yellow = 0;
      for (let i = 0; i + 2 < img.width * img.height * 3; i += 3) {
        const [r, g, b] = [img.data[i], img.data[i + 1], img.data[i + 2]];
        if (r === 204 && g === 255 && b === 204) green++;
        else if (r === 255 && g === 255 && b === 204) yellow++;
      }
      // "sex" (120 × 25 points, green) against the list box "kind" (120 × 80, yellow) beside it:
      // about a third as large, less its text and arrow. Drawn native, only the green of
      // the page's drawing at the control's edges showed (1 % of the yellow).
      assert.ok(yellow > 0 && green > 0.2 * yellow, `green ${green} against yellow ${yellow}`);
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
