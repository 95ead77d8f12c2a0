// The checks of editor-ux.test.mjs once each in the real window (GTK and
// WebKitGTK) under a virtual display, driven by xdotool at the places the
// 1200 x 800 window lays its controls out: helper fields Tab does not reach,
// a form with usage rights flattened after the question, a signed form
// changed after the question and saved (pdfsig reads it), a damaged identity
// and a wrong password, a file that is not a PDF beside an open one, and
// the licence texts from the Help menu. What the window says is read back
// from its screenshots with tesseract; the screenshots are kept.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, screens, startDesktop } from './harness.mjs';
import { makeIdentities, writeSignedTaxForm, writeTaxForm } from './uxPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MENU_BAR_PX = 27;

const pypdfValues = (file) =>
  JSON.parse(
    execFileSync('/usr/bin/python3', ['-c', 'import json, sys, pypdf; print(json.dumps({k: str(v.get("/V")) for k, v in (pypdf.PdfReader(sys.argv[1]).get_fields() or {}).items()}))', file], {
      encoding: 'utf8',
    }),
  );

// One window on `files`, with helpers: clicks and key presses at page
// places, screenshots, and their text as tesseract reads it (one line).
async function inWindow(files, work, { dialogs = null } = {}) {
  const home = freshHome();
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  const args = [...files(home)];
  if (dialogs) {
    const answers = join(home.home, 'dialogs.json');
    writeFileSync(answers, JSON.stringify(dialogs(home)));
    args.unshift('--test-dialogs', answers);
  }
  const app = await startDesktop(args, home.env);
  try {
    for (const end = Date.now() + 30000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
    await sleep(2500);
    const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
    const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(await xdotool('getwindowgeometry', id)).map(Number);
    await xdotool('windowfocus', '--sync', id);
    const w = {
      home,
      title: () => xdotool('getwindowname', id),
      click: async (px, py) => {
        await xdotool('mousemove', '--sync', String(x + Math.round(px)), String(y + MENU_BAR_PX + Math.round(py)));
        await xdotool('click', '1');
        await sleep(600);
      },
      // The menu bar itself, above the page.
      menuClick: async (px, py) => {
        await xdotool('mousemove', '--sync', String(x + px), String(y + py));
        await xdotool('click', '1');
        await sleep(700);
      },
      // The tools panel scrolled to its end.
      scrollPanel: async () => {
        await xdotool('mousemove', '--sync', String(x + 400), String(y + MENU_BAR_PX + 500));
        for (let i = 0; i < 15; i++) await xdotool('click', '5');
        await sleep(800);
      },
      keys: async (...keys) => {
        await xdotool('key', '--delay', '120', ...keys);
        await sleep(600);
      },
      type: async (text) => {
        await xdotool('type', '--delay', '60', text);
        await sleep(400);
      },
      shot: async (name) => {
        const path = join(screens, name);
        await run('import', ['-window', 'root', path]);
        return path;
      },
      // The text of a page region ([x0, y0, x1, y1]) of a new screenshot,
      // enlarged for tesseract, as one line.
      read: async (name, [x0, y0, x1, y1]) => {
        const path = await w.shot(name);
        const crop = join(home.home, `crop-${name}`);
        await run('convert', [path, '-crop', `${x1 - x0}x${y1 - y0}+${x + x0}+${y + MENU_BAR_PX + y0}`, '+repage', '-resize', '200%', crop]);
        return spawnSync('tesseract', [crop, '-', '--psm', '6'], { encoding: 'utf8' }).stdout.replace(/\s+/g, ' ');
      },
      // The region read again until its text matches `pattern` (a loaded
      // machine may draw late); the last reading is returned either way.
      readUntil: async (name, region, pattern, ms = 15000) => {
        let text = '';
        for (const end = Date.now() + ms; Date.now() < end; await sleep(500)) if (pattern.test((text = await w.read(name, region)))) break;
        return text;
      },
      // The menu bar and what opens from it.
      readScreen: async (name, [x0, y0, x1, y1]) => {
        const path = await w.shot(name);
        const crop = join(home.home, `crop-${name}`);
        await run('convert', [path, '-crop', `${x1 - x0}x${y1 - y0}+${x + x0}+${y + y0}`, '+repage', '-resize', '200%', crop]);
        return spawnSync('tesseract', [crop, '-', '--psm', '6'], { encoding: 'utf8' }).stdout.replace(/\s+/g, ' ');
      },
      waitFor: async (what, pred, ms = 20000) => {
        for (const end = Date.now() + ms; Date.now() < end; await sleep(200)) if (await pred()) return;
        throw new Error(`waited in vain for ${what}; log:\n${logText().slice(-3000)}`);
      },
    };
    await work(w);
  } finally {
    await app.stop();
    home.remove();
  }
}

// Page places in the 1200 x 800 window (the menu bar above them), and the
// regions its messages show in.
const FIELD = { income: [720, 175], deduction: [720, 212] };
const SIGN_TAB = [364, 25];
const DIALOG = [360, 240, 840, 540];
const TOAST = [280, 55, 920, 125];
const NOTICE = [780, 600, 1200, 773];
const PANEL = [190, 430, 490, 773];

describe('the editor in the window', { skip }, () => {
  test('Tab goes from a field to the next one a user fills, past the helpers the author hid', async () => {
    let file;
    await inWindow(
      (home) => [(file = writeTaxForm(join(home.home, 'tax.pdf')))],
      async (w) => {
        await w.click(...FIELD.income);
        await w.keys('Tab', 'ctrl+a');
        await w.type('777');
        await w.keys('Tab');
        await w.waitFor('the dirty title', async () => (await w.title()) === '* tax.pdf — Folivane');
        await w.shot('window-ux-hidden-fields.png');
        await w.keys('ctrl+s');
        await w.waitFor('the clean title', async () => (await w.title()) === 'tax.pdf — Folivane');
        const values = pypdfValues(file);
        assert.equal(values.deduction, '777', `Tab from income reached deduction: ${JSON.stringify(values)}`);
        assert.equal(values.helperHidden, '0.22');
        assert.equal(values.helperNoView, '1');
      },
    );
  });

  test('a form with usage rights is flattened after the question', async () => {
    let file;
    await inWindow(
      (home) => [(file = writeTaxForm(join(home.home, 'enabled.pdf'), { usageRights: true }))],
      async (w) => {
        // The tools panel's fields card, at the panel's end.
        await w.scrollPanel();
        await w.click(242, 669);
        const question = await w.readUntil('window-ux-usage-rights-question.png', DIALOG, /removed with your\s*first change/);
        assert.match(question, /removed with your\s*first change/, question);
        await w.keys('Return');
        await w.waitFor('the dirty title', async () => (await w.title()) === '* enabled.pdf — Folivane');
        await sleep(1000);
        const after = await w.readUntil('window-ux-usage-rights-flattened.png', TOAST, /Form flattened/);
        assert.match(after, /Form flattened/, after);
        await w.keys('ctrl+s');
        await w.waitFor('the clean title', async () => (await w.title()) === 'enabled.pdf — Folivane');
        const root = execFileSync('/usr/bin/python3', ['-c', 'import sys, pikepdf; p = pikepdf.open(sys.argv[1]); print("/Perms" in p.Root, "/AcroForm" in p.Root)', file], { encoding: 'utf8' });
        assert.equal(root.trim(), 'False False');
        assert.match(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }), /52000/);
      },
    );
  });

  test('a signed form changed after the question, saved in place and listed as pdfsig reads it', async () => {
    let file;
    await inWindow(
      (home) => [(file = writeSignedTaxForm(join(home.home, 'signed.pdf'), makeIdentities(join(home.home, 'ids'))))],
      async (w) => {
        await w.click(...FIELD.deduction);
        await w.keys('ctrl+a');
        await w.type('13850');
        await w.keys('Tab');
        const asked = /Changes are saved after the\s*signatures; the signatures stay valid for\s*the signed part/;
        const question = await w.readUntil('window-ux-signed-question.png', DIALOG, asked);
        assert.match(question, asked, question);
        await w.keys('Return');
        await w.waitFor('the dirty title', async () => (await w.title()) === '* signed.pdf — Folivane');
        await w.keys('ctrl+s');
        await w.waitFor('the clean title', async () => (await w.title()) === 'signed.pdf — Folivane');
        const peer = spawnSync('pdfsig', ['-no-ocsp', file], { encoding: 'utf8' }).stdout;
        assert.match(peer, /Signature is Valid\./);
        assert.match(peer, /Not total document signed/);
        assert.match(peer, /Certificate issuer isn't Trusted\./);
        await w.click(...SIGN_TAB);
        // "Check signatures" in the panel.
        await w.click(274, 695);
        await sleep(1500);
        // The list at the panel's end.
        await w.scrollPanel();
        const list = await w.readUntil('window-ux-signed-list.png', PANEL, /signer not trusted; document\s*changed after signing/);
        assert.match(list, /signer not trusted; document\s*changed after signing/, list);
        assert.doesNotMatch(list, /D:20\d\d/, 'the time in words');
      },
    );
  });

  test('a damaged identity and a wrong password are told in words', async () => {
    await inWindow(
      (home) => {
        const ids = makeIdentities(join(home.home, 'ids'));
        const whole = readFileSync(ids.leaf);
        writeFileSync(join(home.home, 'ids', 'damaged.p12'), whole.subarray(0, whole.length >> 1));
        return [writeTaxForm(join(home.home, 'to-sign.pdf'))];
      },
      async (w) => {
        await w.click(...SIGN_TAB);
        const attempt = async (password, shot, told) => {
          await w.click(337, 434); // Choose certificate
          await w.click(337, 489); // the password
          await w.keys('ctrl+a');
          await w.type(password);
          await w.click(294, 580); // Sign and save a copy
          return w.readUntil(shot, TOAST, told);
        };
        const damaged = await attempt('pw', 'window-ux-damaged-p12.png', /This certificate file is damaged or the password is\s*wrong/);
        assert.match(damaged, /This certificate file is damaged or the password is\s*wrong/, damaged);
        assert.doesNotMatch(damaged, /asn1|error:0|os error/, damaged);
        const wrong = await attempt('not-the-password', 'window-ux-wrong-password.png', /The password does not open this\s*certificate file/);
        assert.match(wrong, /The password does not open this\s*certificate file/, wrong);
      },
      { dialogs: (home) => [[join(home.home, 'ids', 'damaged.p12')], [join(home.home, 'ids', 'leaf.p12')]] },
    );
  });

  test('a file that is not a PDF opened after a document is a notice; the document stays; Help shows the licence texts', async () => {
    await inWindow(
      (home) => {
        const notPdf = join(home.home, 'notes.pdf');
        writeFileSync(notPdf, 'These are my notes, not a PDF.\n');
        return [writeTaxForm(join(home.home, 'keep.pdf')), notPdf];
      },
      async (w) => {
        const text = await w.readUntil('window-ux-not-a-pdf.png', NOTICE, /This is not a PDF: notes\.pdf/);
        assert.match(text, /This is not a PDF: notes\.pdf/, text);
        assert.equal(await w.title(), 'keep.pdf — Folivane');
        // Help → License & Terms: the texts in the window.
        await w.menuClick(209, 13);
        const menu = await w.readScreen('window-ux-help-menu.png', [180, 20, 480, 200]);
        assert.match(menu, /License & Terms/, menu);
        await w.keys('Down', 'Down', 'Down', 'Return');
        const terms = await w.readUntil('window-ux-license-terms.png', [200, 150, 1000, 600], /Folivane is free to use, also\s*commercially/);
        assert.match(terms, /Folivane is free to use, also\s*commercially/, terms);
        await w.keys('Escape');
      },
    );
  });
});
