// Page text in the real window (GTK and WebKitGTK) under a virtual display:
// what WebKitGTK's own speech synthesis offers, read aloud of a Dutch page and
// of a long page (the log line of the start of reading), Ctrl+C in a text
// field and of Latin and Arabic page text (the clipboard read back with
// xclip), and the format bar of the inline
// editor (screenshot); keys typed into the search field while the
// search moves to another page.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, here, readPpm, recordingServer, screens, startDesktop } from './harness.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skipClipboard = skip || (existsSync('/usr/bin/xclip') ? false : 'xclip is missing: run scripts/setup');

async function windowOrigin() {
  const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
  const text = await xdotool('getwindowgeometry', id);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(text);
  return { id, x: +x, y: +y };
}

// On a busy machine a copy can land many seconds after the key (seen: the
// web view still showing the field without its last letter two seconds after
// it was typed): reads the clipboard until it holds `text` or 45 s have
// passed, and returns what it last held (once "before" has been read, the
// clipboard has no owner until the copy).
async function clipboardOnceItHolds(text) {
  let held = '';
  for (const end = Date.now() + 45000; ; await sleep(500)) {
    held = await run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 20000 }).then(
      (r) => r.stdout,
      () => '',
    );
    if (held === text || Date.now() > end) return held;
  }
}

const haveSoffice = spawnSync('sh', ['-c', 'command -v soffice'], { encoding: 'utf8' }).status === 0;
const ARABIC_LINES = ['مرحبا بالعالم هذا نص تجريبي', 'السطر الثاني من النص', 'A Latin line for contrast.'];
// Lines of text without pdftotext's embedding controls, spaces collapsed.
const readingLines = (text) => text.replace(/[\u202A-\u202E]/g, '').split('\n').map((l) => l.trim().replace(/\s+/g, ' ')).filter((l) => l !== '');

// Starts the window on `file` and waits (up to 30 s) for the log line of its
// first painted page; `logText` reads the program's log.
async function startOnDocument(file, home) {
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  const app = await startDesktop([file], home.env);
  for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
  return { app, logText };
}

// The window's menu bar stands above the page.
const MENU_BAR_PX = 27;
// The Edit menu in the bar, and its Copy item once it is open (from the
// window's top left).
const EDIT_MENU = { x: 123, y: 13, copyY: 134 };

// Clicks at a point of the 1200 × 800 page.
async function click(origin, x, y, repeat = 1) {
  await xdotool('mousemove', '--sync', String(origin.x + x), String(origin.y + MENU_BAR_PX + y));
  await xdotool('click', '--repeat', String(repeat), '--delay', '80', '1');
}

const DUTCH = [
  'Dit is de samenvatting van het document.',
  'De gemeente heeft een nieuw plan voor de haven.',
  'Het plan is niet af en wordt door de raad besproken.',
];

describe('page text in the window', { skip }, () => {
  test("WebKitGTK's speech synthesis: voices, and whether it reports word boundaries", async (t) => {
    const home = freshHome();
    const site = join(home.home, 'site');
    mkdirSync(site);
    for (const f of readdirSync(join(here, 'speech-page'))) copyFileSync(join(here, 'speech-page', f), join(site, f));
    copyFileSync(join(here, '..', 'public', 'ipc.js'), join(site, 'ipc.js'));
    const report = await recordingServer();
    const app = await startDesktop(['--frontend-dir', site], { ...home.env, FOLIVANE_REPORT_ORIGIN: report.origin });
    try {
      const results = JSON.parse((await report.waitFor((r) => r.path === '/results', 90000)).body);
      t.diagnostic(`speech in WebKitGTK: ${JSON.stringify(results)}`);
      assert.equal(results.hasSpeech, true);
      assert.ok(results.voices.length > 0, 'some voice');
      assert.ok(results.dutch.includes('start'), 'the utterance starts');
    } finally {
      await app.stop();
      await report.close();
      home.remove();
    }
  });

  // The long page takes a minute under load: run it with FOLIVANE_LONG_CHECKS=1.
  const long = process.env.FOLIVANE_LONG_CHECKS === '1';
  for (const [name, pages, language, characters] of [
    ['a Dutch page is read with nl-NL', [{ items: DUTCH.map((text, i) => ({ text, x: 72, y: 700 - 16 * i, size: 12 })) }], 'nl-NL', null],
    [
      'a 30,000-character page speaks its first 20,000 characters',
      [{ items: Array.from({ length: 60 }, (_, i) => ({ text: `Line ${i} `.padEnd(500, 'x '), x: 10, y: 780 - 12 * i, size: 2 })) }],
      'en-US',
      20000,
    ],
  ]) {
    test(`read aloud: ${name}`, { skip: characters && !long ? 'set FOLIVANE_LONG_CHECKS=1' : false }, async () => {
      const home = freshHome();
      const file = writeTextPdf(join(home.home, 'read.pdf'), pages);
      const { app, logText } = await startOnDocument(file, home);
      try {
        await sleep(1500);
        const origin = await windowOrigin();
        // The read-aloud button of the top bar; again while the page's text is
        // not there yet ("There is no text to read aloud.").
        let line = null;
        let failures = 0;
        await click(origin, 972, 25);
        for (const end = Date.now() + 60000; Date.now() < end && !line; await sleep(250)) {
          line = /read aloud: (.*)/.exec(logText())?.[1] ?? null;
          const failed = (logText().match(/read aloud failed/g) ?? []).length;
          if (!line && failed > failures) {
            failures = failed;
            await sleep(2000);
            await click(origin, 972, 25);
          }
        }
        assert.ok(line, `no read-aloud line in the log:\n${logText().slice(-2000)}`);
        assert.ok(line.includes(`, ${language},`), line);
        if (characters) assert.ok(line.includes(`, ${characters} characters`), line);
        await sleep(500);
        await run('import', ['-window', 'root', join(screens, `window-read-aloud-${language}.png`)]);
      } finally {
        await app.stop();
        home.remove();
      }
    });
  }

  test("Ctrl+C in a text field copies the field's selected text to the clipboard", { skip: skipClipboard }, async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'copy.pdf'), [{ items: [{ text: 'Page text that must not be copied', x: 72, y: 720, size: 14 }] }]);
    const { app } = await startOnDocument(file, home);
    try {
      await sleep(5000);
      const origin = await windowOrigin();
      // Something else on the clipboard first; xclip serves it once at most and
      // leaves when the window takes the clipboard over.
      await run('sh', ['-c', 'printf before | xclip -loops 1 -selection clipboard >/dev/null 2>&1']);
      await click(origin, 900, 600); // the page area: the window has the keyboard
      await sleep(300);
      await xdotool('key', 'ctrl+f'); // the search field, focused
      await sleep(800);
      // Word by word, with pauses: this check is about the copy; typing in one
      // go has a test of its own.
      await xdotool('type', '--delay', '60', 'quarterly');
      await sleep(700);
      await xdotool('key', 'space');
      await sleep(700);
      await xdotool('type', '--delay', '60', 'copy');
      await sleep(700);
      await xdotool('key', 'ctrl+a'); // in a field: the field's text only
      await sleep(700);
      await xdotool('key', 'ctrl+c');
      await sleep(700);
      await run('import', ['-window', 'root', join(screens, 'window-copy-field.png')]);
      assert.equal(await clipboardOnceItHolds('quarterly copy'), 'quarterly copy');
    } finally {
      await app.stop();
      home.remove();
    }
  });

  // What other programs paste after a copy of page text: plain text in
  // reading order, from Ctrl+C and from the Edit menu's Copy.
  const LATIN_LINES = ['Quarterly report of the harbour board', 'Second line of the page'];
  for (const [name, lines, needsSoffice] of [
    ['Latin', LATIN_LINES, false],
    ['Arabic', ARABIC_LINES, true],
  ]) {
    test(`a copy of ${name} page text pastes in other programs, in reading order`, { skip: skipClipboard || (needsSoffice && !haveSoffice ? 'soffice is not installed (scripts/setup --bench)' : false) }, async () => {
      const home = freshHome();
      let file;
      if (needsSoffice) {
        // As LibreOffice writes plain text: each word a span, its glyphs in
        // visual order (left to right).
        const txt = join(home.home, 'copy.txt');
        writeFileSync(txt, lines.join('\n') + '\n');
        execFileSync('soffice', [`-env:UserInstallation=file://${join(home.home, 'lo-profile')}`, '--headless', '--convert-to', 'pdf', '--outdir', home.home, txt], { timeout: 120000, stdio: 'ignore' });
        file = join(home.home, 'copy.pdf');
      } else {
        file = writeTextPdf(join(home.home, 'copy.pdf'), [{ items: lines.map((text, i) => ({ text, x: 72, y: 720 - 20 * i, size: 14 })) }]);
      }
      const peer = readingLines(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }));
      assert.deepEqual(peer, lines);
      const { app } = await startOnDocument(file, home);
      try {
        await sleep(3000);
        const origin = await windowOrigin();
        const clipboard = () => run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 20000 }).then((r) => r.stdout, (e) => `xclip failed: ${e.stderr}`);
        const targets = () => run('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { timeout: 20000 }).then((r) => r.stdout.split('\n'), () => []);
        const pastedOnce = async () => {
          let held = '';
          for (const end = Date.now() + 45000; Date.now() < end; await sleep(500)) {
            held = await clipboard();
            if (JSON.stringify(readingLines(held)) === JSON.stringify(peer)) break;
          }
          return held;
        };
        for (const via of ['ctrl+c', 'menu']) {
          await run('sh', ['-c', 'printf before | xclip -loops 1 -selection clipboard >/dev/null 2>&1']);
          await click(origin, 900, 600); // the page area: the window has the keyboard
          await sleep(300);
          await xdotool('key', 'ctrl+a'); // the page's text
          await sleep(1000);
          await run('import', ['-window', 'root', join(screens, `window-copy-selection-${name}.png`)]);
          if (via === 'ctrl+c') {
            await xdotool('key', 'ctrl+c');
          } else {
            await click(origin, EDIT_MENU.x, EDIT_MENU.y - MENU_BAR_PX);
            await sleep(800);
            await run('import', ['-window', 'root', join(screens, `window-copy-menu-${name}.png`)]);
            await click(origin, EDIT_MENU.x + 30, EDIT_MENU.copyY - MENU_BAR_PX);
          }
          const held = await pastedOnce();
          assert.deepEqual(readingLines(held), peer, `${via}: ${JSON.stringify(held)}`);
          for (const target of ['UTF8_STRING', 'STRING', 'text/plain']) assert.ok((await targets()).includes(target), `${via}: ${target} in ${await targets()}`);
        }
      } finally {
        await app.stop();
        home.remove();
      }
    });
  }

  // The line breaks between the page's text spans made empty lines at the
  // top of the text layer, and the web view fills a selection out to the
  // layer's edges on each of its lines: Ctrl+A showed a band across the top
  // of the page. The lines here are short and far below the top, so every
  // row of the selection's colour belongs to a line of text, narrower than
  // half the page.
  test('Ctrl+A highlights the lines of the page and no band along its top', async () => {
    const home = freshHome();
    const lines = ['First short line', 'Second one', 'Third line', 'Last'];
    const file = writeTextPdf(join(home.home, 'lines.pdf'), [{ items: lines.map((text, i) => ({ text, x: 250, y: 420 - 24 * i, size: 14 })) }]);
    const { app } = await startOnDocument(file, home);
    try {
      await sleep(3000);
      const origin = await windowOrigin();
      await click(origin, 900, 600);
      await sleep(300);
      await xdotool('key', 'ctrl+a');
      await sleep(1500);
      const shot = join(screens, 'window-select-all-lines.png');
      await run('import', ['-window', 'root', shot]);
      // The selection's colour over the white page: rgba(47, 110, 220, 0.3).
      const ppm = shot.replace(/\.png$/, '.ppm');
      await run('convert', [shot, '-depth', '8', ppm]);
      const { width, height, at } = readPpm(ppm);
      const selected = ([r, g, b]) => Math.abs(r - 193) <= 10 && Math.abs(g - 212) <= 10 && Math.abs(b - 245) <= 10;
      const rows = [];
      for (let y = 0; y < height; y++) {
        let n = 0;
        for (let x = 0; x < width; x++) if (selected(at(x, y))) n++;
        if (n > 0) rows.push(n);
      }
      assert.ok(rows.length >= 4 * 8, `the lines are highlighted (${rows.length} rows)`);
      // At the window's 78 % the page is 477 px wide; the longest line about 85 px.
      assert.ok(Math.max(...rows) < 200, `a row of ${Math.max(...rows)} selected pixels: a band across the page`);
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('every key typed into the search field arrives while the search moves to another page', { skip: skipClipboard }, async () => {
    // The first hit is on the third page: the view goes there after the first
    // letter, while the rest of the word is still being typed.
    const home = freshHome();
    const pages = [0, 1, 2].map((n) => ({
      items: [{ text: n === 2 ? 'The quarterly report and a copy of it' : `Nothing to find on page ${n + 1}`, x: 72, y: 720, size: 14 }],
    }));
    const file = writeTextPdf(join(home.home, 'typing.pdf'), pages);
    const { app } = await startOnDocument(file, home);
    try {
      await sleep(3000);
      const origin = await windowOrigin();
      await run('sh', ['-c', 'printf before | xclip -loops 1 -selection clipboard >/dev/null 2>&1']);
      await click(origin, 900, 600);
      await sleep(300);
      await xdotool('key', 'ctrl+f');
      await sleep(800);
      await xdotool('type', '--delay', '60', 'quarterly copy');
      await sleep(1500);
      await run('import', ['-window', 'root', join(screens, 'window-search-typing.png')]);
      // On a starved machine the page takes the typed keys seconds late, and
      // the window's own Ctrl+C can copy before they are in: select and copy
      // again until the field's text comes back or 30 s have passed (a field
      // that lost keys keeps returning what it holds).
      let typed = '';
      for (const end = Date.now() + 30000; typed !== 'quarterly copy' && Date.now() < end; ) {
        await xdotool('key', 'ctrl+a');
        await sleep(300);
        await xdotool('key', 'ctrl+c');
        await sleep(1000);
        typed = await run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 10000 }).then(
          (r) => r.stdout,
          () => '',
        );
      }
      assert.equal(typed, 'quarterly copy');
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('the format bar of the open editor, with English tooltips', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'edit.pdf'), [
      { items: [{ text: 'Quarterly statement', x: 72, y: 720, size: 18, font: 'bold' }, { text: 'Total due: 1,250.00 EUR', x: 72, y: 560, size: 12 }] },
    ]);
    const { app } = await startOnDocument(file, home);
    try {
      await sleep(1500);
      const origin = await windowOrigin();
      await click(origin, 234, 25); // the Edit tab
      await sleep(800);
      await run('import', ['-window', 'root', join(screens, 'window-edit-mode.png')]);
      await click(origin, 700, 252, 2); // the total line, as the window lays it out at 78 %
      await sleep(800);
      await xdotool('mousemove', '--sync', String(origin.x + 621), String(origin.y + MENU_BAR_PX + 208)); // over the bold button
      await sleep(1500);
      await run('import', ['-window', 'root', join(screens, 'window-format-bar.png')]);
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
