// The redaction tool in the real window (GTK and WebKitGTK) under a virtual
// display: the tools list's "Redact" row opens the panel, and a drag over the
// page's text leaves dark marks (screenshots before and after, counted); the
// search that redacts after its review (whole words, match case, a match
// unticked), a page set in a Type 3 font, a page that refuses beside one that
// does not, and the redacted copy saved from the panel. The native questions
// and the save dialog are answered from a script; the saved copies are read
// back with pdftotext and mutool, and what the window says with tesseract.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { colourPixels, desktop, freshHome, ocrText, pressKeys, screenChanged, screens, startDesktop, stillScreen, typeText, until, windowOnScreen } from './harness.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';
import { writeTextPdf, writeType3Pdf } from './textPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MENU_BAR_PX = 27;
// Black over the white page (the text's own black is there before).
const DARK = (r, g, b) => r < 60 && g < 60 && b < 60;
// The grey of a mark's dashed outline (black at 70 % over the page).
const OUTLINE = (r, g, b) => r >= 60 && r < 170 && Math.abs(r - g) < 8 && Math.abs(g - b) < 8;

const LINES = Array.from({ length: 14 }, (_, i) => ({ text: 'Private words across the whole line here', x: 40, y: 560 - 26 * i, size: 26 }));

describe('the redaction tool in the window', { skip }, () => {
  test('the tools list arms the tool and a drag over the text marks it', async () => {
    const home = freshHome();
    const file = writeTextPdf(join(home.home, 'private.pdf'), [{ items: LINES }], undefined, { widths: true });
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
      const at = async (px, py) => xdotool('mousemove', '--sync', String(x + Math.round(px)), String(y + MENU_BAR_PX + Math.round(py)));
      // The tools list's "Redact" row (the 1200 x 800 layout), clicked once
      // its hover is drawn, then until the panel is drawn in full.
      const click = join(home.home, 'click.png');
      await at(337, 490);
      const still = await stillScreen(click);
      await xdotool('click', '1');
      assert.ok(await screenChanged(click, still), 'the redaction panel never showed');
      // The picture the marks are told from shows the page's words where
      // the drag goes, and no longer changes. Taken after a fixed pause, a
      // loaded machine had not drawn the page yet: its words then counted as
      // added by the drag.
      const before = join(screens, 'window-redact-before.png');
      const midY = (h - MENU_BAR_PX) * 0.5;
      const band = join(home.home, 'band.png');
      const crop = `${Math.round(w * 0.4)}x120+${x + Math.round(w * 0.45)}+${y + MENU_BAR_PX + Math.round(midY) - 60}`;
      const drawn = await until(async () => {
        await stillScreen(before);
        await run('convert', [before, '-crop', crop, '+repage', band]);
        return /words across/.test(ocrText(band, '--psm', '6'));
      }, 60000);
      assert.ok(drawn, 'the page shows its words before the drag');
      await at(w * 0.55, midY);
      // On a busy two-core machine the web view handles the press later
      // than the pointer moves on: each step waits a little, so the drag
      // it sees starts where the pointer went down.
      await xdotool('mousedown', '1');
      await sleep(300);
      for (let i = 1; i <= 10; i++) {
        await at(w * 0.55 + i * w * 0.02, midY + (i === 10 ? 24 : 0));
        await sleep(40);
      }
      await xdotool('mouseup', '1');
      // Off the mark: under the pointer it shows the box applying leaves.
      await at(w * 0.3, 10);
      // The marks are drawn once the core has answered: look until they
      // show, or give up after 15 s. A mark not yet applied is its dashed
      // outline, as other readers draw it: the words under it stay
      // readable, so the black of the page hardly changes.
      const after = join(screens, 'window-redact-marked.png');
      const darkBefore = await colourPixels(before, DARK);
      const outlineBefore = await colourPixels(before, OUTLINE);
      let added = 0;
      let dark = 0;
      for (const end = Date.now() + 15000; ; ) {
        await sleep(1000);
        await run('import', ['-window', 'root', after]);
        added = (await colourPixels(after, OUTLINE)) - outlineBefore;
        dark = (await colourPixels(after, DARK)) - darkBefore;
        if (added > 300 || Date.now() > end) break;
      }
      console.log(`the drag added ${added} grey outline pixels and ${dark} dark ones`);
      assert.ok(added > 300, 'the marks show as outlines over the text');
      // (Filled marks added more than 4,000 here; the dashes over the
      // letters add a few hundred.)
      assert.ok(Math.abs(dark) < 1000, `the words under them stay as they were (${dark} dark pixels more)`);
    } finally {
      await app.stop();
      home.remove();
    }
  });

  // Panel places in the 1200 x 800 window below the menu bar, with the
  // review's three matches listed (both options on one line); once a
  // redaction is applied the save card stands above the search.
  const PANEL = { redactRow: [337, 490], field: [338, 413], matchCase: [219, 449], wholeWords: [331, 449], lastMatch: [219, 655], redactButton: [337, 715], saveCopy: [338, 466] };
  const COUNT = [200, 465, 475, 500];
  const BUTTON = [200, 700, 475, 732];
  // The toast: above the page bar (and any notice or task), centred on the document's column.
  const TOAST = [540, 300, 1150, 745];
  // The panel's column: below its search button, scrolled into view, what
  // a search left unredacted stays told until the next search (the toast
  // is gone in seconds, sooner than a loaded machine may read it).
  const KEPT = [190, 40, 485, 800];

  // One window on the file `setup` writes in the fresh home, its questions
  // and save dialog answered by the answers it gives, in turn; `work` gets
  // clicks, keys, screenshots and their text.
  async function inWindow(setup, work) {
    const home = freshHome();
    const { file, answers } = setup(home.home);
    const script = join(home.home, 'dialogs.json');
    writeFileSync(script, JSON.stringify(answers));
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop(['--test-dialogs', script, file], home.env);
    try {
      const { id, x, y } = await windowOnScreen(log);
      const shot = async (name) => {
        const path = join(screens, name);
        await run('import', ['-window', 'root', path]);
        return path;
      };
      const read = async (name, [x0, y0, x1, y1]) => {
        const crop = join(home.home, `crop-${name}`);
        await run('convert', [await shot(name), '-crop', `${x1 - x0}x${y1 - y0}+${x + x0}+${y + MENU_BAR_PX + y0}`, '+repage', '-resize', '200%', crop]);
        return ocrText(crop, '--psm', '6');
      };
      const w = {
        home: home.home,
        title: () => xdotool('getwindowname', id),
        click: async ([px, py]) => {
          await xdotool('mousemove', '--sync', String(x + px), String(y + MENU_BAR_PX + py));
          await xdotool('click', '1');
          await sleep(700);
        },
        // A click once the pointer's hover is drawn, then until what it
        // opens (`what`) is drawn in full: after a fixed pause a loaded
        // machine took the next click or the typing before the panel or
        // the field was there, and the word went nowhere.
        clickOpening: async ([px, py], what) => {
          const png = join(home.home, 'click.png');
          await xdotool('mousemove', '--sync', String(x + px), String(y + MENU_BAR_PX + py));
          const before = await stillScreen(png);
          await xdotool('click', '1');
          assert.ok(await screenChanged(png, before), `${what} never showed`);
        },
        keys: pressKeys,
        type: typeText,
        scrollPanelTop: async () => {
          await xdotool('mousemove', '--sync', String(x + 337), String(y + MENU_BAR_PX + 400));
          await xdotool('click', '--repeat', '10', '--delay', '50', '4');
          await sleep(700);
        },
        shot,
        // The region read again until its text matches (a loaded or
        // two-core machine may take half a minute to search, redact and
        // draw); the last reading is returned either way.
        readUntil: async (name, region, pattern, ms = 45000) => {
          let text = '';
          for (const end = Date.now() + ms; Date.now() < end; await sleep(500)) if (pattern.test((text = await read(name, region)))) break;
          return text;
        },
        waitFor: async (what, pred, ms = 20000) => {
          for (const end = Date.now() + ms; Date.now() < end; await sleep(200)) if (await pred()) return;
          throw new Error(`waited in vain for ${what}; log:\n${logText().slice(-3000)}`);
        },
      };
      await work(w);
      assert.doesNotMatch(logText(), /frontend: .*(Error|failed)/);
    } finally {
      await app.stop();
      home.remove();
    }
  }

  const pdftotext = (file, page) => execFileSync('pdftotext', [...(page ? ['-f', String(page), '-l', String(page)] : []), file, '-'], { encoding: 'utf8' });
  const mutoolText = (file, page = '1-N') => execFileSync('mutool', ['draw', '-q', '-F', 'txt', '-o', '-', file, page], { encoding: 'utf8' });
  const count = (text, word) => text.split(word).length - 1;
  // Where pdftotext -bbox places each word: { word: 'xMin yMin xMax yMax' }.
  const wordPlaces = (file) =>
    Object.fromEntries([...execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' }).matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)</g)].map((m) => [m[5], m.slice(1, 5).join(' ')]));

  // Search for `word` in the panel, answered Yes by the script; the toast
  // read back until it matches `told`.
  const searchRedact = async (w, word, told, shotName, region = TOAST) => {
    await w.clickOpening(PANEL.redactRow, 'the redaction panel');
    await w.clickOpening(PANEL.field, 'the focus in the search field');
    await w.type(word);
    await sleep(1500);
    await w.keys('Return');
    const toast = await w.readUntil(shotName, region, told);
    console.log('the window told:', toast);
    assert.match(toast, told, toast);
    await w.waitFor('the dirty title', async () => (await w.title()).startsWith('* '));
  };
  // "Save as redacted copy…", the path from the script; the copy stands as
  // the open document.
  const saveCopy = async (w, copy) => {
    await w.click(PANEL.saveCopy);
    await w.waitFor('the copy in the title', async () => (await w.title()) === `${copy.split('/').pop()} — Folivane`);
    assert.ok(existsSync(copy), 'the copy is written');
  };

  test('search and redact with review: whole words and case as chosen, an unticked match stays, saved as a redacted copy', async () => {
    let file, copy, original;
    await inWindow(
      (home) => {
        file = writeTextPdf(join(home, 'review.pdf'), [{ items: [
          { text: 'Read lines here', x: 72, y: 700, size: 12 },
          { text: 'call readline() and READLINE_LINE', x: 72, y: 670, size: 12 },
          { text: 'Readline twice: Readline', x: 72, y: 640, size: 12 },
        ] }], undefined, { widths: true });
        original = readFileSync(file);
        copy = join(home, 'review-redacted.pdf');
        return { file, answers: [true, copy] };
      },
      async (w) => {
        await w.clickOpening(PANEL.redactRow, 'the redaction panel');
        await w.clickOpening(PANEL.field, 'the focus in the search field');
        await w.type('readline');
        // Whole words on, case off: "readline()" and both "Readline".
        const three = await w.readUntil('window-redact-review.png', COUNT, /Matches found: 3/);
        assert.match(three, /Matches found: 3/, three);
        await w.click(PANEL.matchCase);
        const one = await w.readUntil('window-redact-review-case.png', COUNT, /Matches found: 1/);
        assert.match(one, /Matches found: 1/, one);
        await w.click(PANEL.matchCase);
        await w.click(PANEL.wholeWords);
        const four = await w.readUntil('window-redact-review-parts.png', COUNT, /Matches found: 4/);
        assert.match(four, /Matches found: 4/, four);
        await w.click(PANEL.wholeWords);
        await w.readUntil('window-redact-review-again.png', COUNT, /Matches found: 3/);
        // The last "Readline" unticked, then the two others redacted.
        await w.click(PANEL.lastMatch);
        const button = await w.readUntil('window-redact-review-unticked.png', BUTTON, /Redact 2 of 3 matches/);
        assert.match(button, /Redact 2 of 3 matches/, button);
        await w.click(PANEL.redactButton);
        const toast = await w.readUntil('window-redact-review-applied.png', TOAST, /Matches redacted: 2/);
        assert.match(toast, /Matches redacted: 2/, toast);
        await saveCopy(w, copy);
        await w.shot('window-redact-review-saved.png');
        for (const [peer, text] of [['pdftotext', pdftotext(copy)], ['mutool', mutoolText(copy)]]) {
          console.log(`${peer} reads the copy:`, JSON.stringify(text));
          assert.match(text, /Read lines here/, peer);
          assert.match(text, /READLINE_LINE/, peer);
          assert.equal(count(text, 'readline()'), 0, `${peer}: the ticked "readline" is gone`);
          assert.equal(count(text, 'Readline'), 1, `${peer}: the unticked "Readline" stays, the ticked one is gone`);
          assert.match(text, /twice: Readline/, `${peer}: the one that stays is the last`);
        }
        assert.deepEqual(readFileSync(file), original, 'the original is as it was');
      },
    );
  });

  test('a page set in a Type 3 font is search-redacted and saved as a redacted copy', async () => {
    let copy, before;
    await inWindow(
      (home) => {
        const file = writeType3Pdf(join(home, 'blocks.pdf'), [
          { text: 'alpha bravo charlie delta', x: 72.3, y: 700, size: 11 },
          { text: 'echo foxtrot golf', x: 72.3, y: 650, size: 11 },
        ]);
        before = wordPlaces(file);
        copy = join(home, 'blocks-redacted.pdf');
        return { file, answers: [true, copy] };
      },
      async (w) => {
        await searchRedact(w, 'bravo', /Matches redacted: 1/, 'window-redact-type3.png');
        await saveCopy(w, copy);
        for (const [peer, text] of [['pdftotext', pdftotext(copy)], ['mutool', mutoolText(copy)]]) {
          console.log(`${peer} reads the Type 3 copy:`, JSON.stringify(text));
          assert.equal(count(text, 'bravo'), 0, `${peer}: the redacted word is gone`);
          for (const kept of ['alpha', 'charlie', 'delta', 'echo', 'foxtrot', 'golf']) assert.equal(count(text, kept), 1, `${peer}: "${kept}" still reads`);
        }
        const after = wordPlaces(copy);
        for (const kept of ['alpha', 'charlie', 'delta', 'golf']) assert.equal(after[kept], before[kept], `"${kept}" keeps its place`);
      },
    );
  });

  test('a page whose redaction refuses keeps its matches and is named; the other page is redacted', async () => {
    let copy;
    await inWindow(
      (home) => {
        // Page 1 in Helvetica; page 2 in a Type 3 font without a bounding
        // box or glyph procedures, so nothing tells where its glyphs reach.
        const text = 'BT /F1 12 Tf 72 700 Td (Call 555-0100 today) Tj ET\n';
        const page = (font, contents) => `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${contents} 0 R >>`;
        const stream = `<< /Length ${text.length} >>\nstream\n${text}endstream`;
        const unbounded = `<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 0 0] /CharProcs << >> /Encoding << /Differences [] >> /FirstChar 32 /LastChar 126 /Widths [${Array(95).fill('500').join(' ')}] /Resources << >> >>`;
        const file = join(home, 'mixed.pdf');
        writeFileSync(file, pdfFromObjects([
          undefined,
          '<< /Type /Catalog /Pages 2 0 R >>',
          '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>',
          page(7, 5),
          page(8, 6),
          stream,
          stream,
          '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
          unbounded,
        ]));
        copy = join(home, 'mixed-redacted.pdf');
        return { file, answers: [true, copy] };
      },
      async (w) => {
        await searchRedact(w, '555-0100', /Matches redacted: 1\. Not redacted on page 2/, 'window-redact-page-refused.png', KEPT);
        // The panel scrolled to the notice: back to its top, where the save
        // card's button is looked for.
        await w.scrollPanelTop();
        await saveCopy(w, copy);
        for (const [peer, read] of [['pdftotext', (n) => pdftotext(copy, n)], ['mutool', (n) => mutoolText(copy, String(n))]]) {
          assert.equal(count(read(1), '555-0100'), 0, `${peer}: page 1 is redacted`);
          assert.equal(count(read(1), 'today'), 1, `${peer}: page 1 keeps the rest`);
          assert.equal(count(read(2), '555-0100'), 1, `${peer}: page 2 keeps its match, as told`);
        }
      },
    );
  });
});
