// The checks of editor-ux.test.mjs once each in the real window (GTK and
// WebKitGTK) under a virtual display, driven by xdotool at the places the
// 1200 x 800 window lays its controls out: helper fields the author hid
// neither drawn nor reached by Tab, a form with usage rights flattened after
// the question, a signed form changed after the question and saved (pdfsig
// reads it), a damaged identity and a wrong password, a file that is not a
// PDF opened beside a changed document (the change saved after it), and the
// licence texts from the Help menu. Then the text editing of text.test.mjs
// on a page pdfTeX sets (a word of a justified paragraph, a centred heading,
// bold, Larger and another typeface), the annotations without an appearance
// of annotations.test.mjs and the runaway calculation of
// script-consent.test.mjs. What the window says is read back from its
// screenshots with tesseract; the screenshots are kept.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, ocrText, pressKeys, readPpm, screens, startDesktop, typeText, windowOnScreen } from './harness.mjs';
import { TEX_PARAGRAPH, UNDRAWN, pdftexPdf, undrawnPdf } from './editPdfs.mjs';
import { writeCalcPdf } from './formPdfs.mjs';
import { TAX_RECTS, makeIdentities, writeSignedTaxForm, writeTaxForm } from './uxPdfs.mjs';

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
// With `webConsole` the page's console is written to the program's standard
// error, which `w.webConsole()` reads.
async function inWindow(files, work, { dialogs = null, webConsole = false } = {}) {
  const home = freshHome();
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  const args = [...files(home)];
  if (dialogs) {
    const answers = join(home.home, 'dialogs.json');
    writeFileSync(answers, JSON.stringify(dialogs(home)));
    args.unshift('--test-dialogs', answers);
  }
  const app = await startDesktop(args, webConsole ? { ...home.env, FOLIVANE_WEB_CONSOLE_STDOUT: '1' } : home.env);
  try {
    const { id, x, y } = await windowOnScreen(log);
    const w = {
      home,
      webConsole: () => app.stderr(),
      origin: { x, y },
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
      keys: pressKeys,
      type: typeText,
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
        return ocrText(crop, '--psm', '6');
      },
      // The region read again until its text matches `pattern` (a loaded
      // machine may draw late); the last reading is returned either way.
      readUntil: async (name, region, pattern, ms = 45000) => {
        let text = '';
        for (const end = Date.now() + ms; Date.now() < end; await sleep(500)) if (pattern.test((text = await w.read(name, region)))) break;
        return text;
      },
      // The menu bar and what opens from it.
      readScreen: async (name, [x0, y0, x1, y1]) => {
        const path = await w.shot(name);
        const crop = join(home.home, `crop-${name}`);
        await run('convert', [path, '-crop', `${x1 - x0}x${y1 - y0}+${x + x0}+${y + y0}`, '+repage', '-resize', '200%', crop]);
        return ocrText(crop, '--psm', '6');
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
// The toast: above the page bar (and any notice or task), centred on the document's column.
const TOAST = [540, 300, 1150, 745];
// The Sign panel's certificate field, which names the chosen file.
const CERTIFICATE = [205, 432, 470, 472];
const NOTICE = [780, 600, 1200, 773];
const PANEL = [190, 430, 490, 773];

describe('the editor in the window', { skip }, () => {
  test('the helpers the author hid are not drawn, and Tab goes from a field to the next one a user fills, past them', async () => {
    let file;
    await inWindow(
      (home) => [(file = writeTaxForm(join(home.home, 'tax.pdf')))],
      async (w) => {
        // Each helper's appearance is a black bar: none of its box is dark
        // in the window, as in mutool's render; the fields a user fills
        // (their values) are inked.
        await sleep(1000);
        const page = await pageOnScreen(w, 'window-ux-hidden-fields-drawn.png');
        const img = readPpm(join(screens, 'window-ux-hidden-fields-drawn.ppm'));
        const dark = (name) => darkIn(w, page, img, TAX_RECTS[name]);
        const drawn = Object.fromEntries(['helperHidden', 'helperNoView', 'income'].map((n) => [n, dark(n)]));
        console.log('dark pixels per field box in the window:', JSON.stringify(drawn));
        assert.equal(drawn.helperHidden, 0, JSON.stringify(drawn));
        assert.equal(drawn.helperNoView, 0, JSON.stringify(drawn));
        assert.ok(drawn.income > 0, `the value of a field a user fills is drawn: ${JSON.stringify(drawn)}`);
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

  test('the Edit mode shows the values of a form that leaves drawing them to the reader', async () => {
    await inWindow(
      (home) => [writeTaxForm(join(home.home, 'modes.pdf'))],
      async (w) => {
        // Alt+3: the Edit mode, which fills nothing.
        await w.keys('alt+3');
        await sleep(1200);
        const values = await taxValuesOnScreen(w, 'window-ux-edit-mode-values');
        console.log('dark pixels of the values in the Edit mode:', values);
        assert.ok(values > 10, `the values are drawn in the Edit mode (${values} dark pixels)`);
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
        // The Sign mode shows the values the user is about to sign.
        await sleep(800);
        const values = await taxValuesOnScreen(w, 'window-ux-sign-mode-values');
        console.log('dark pixels of the values in the Sign mode:', values);
        assert.ok(values > 10, `the values are drawn in the Sign mode (${values} dark pixels)`);
        const attempt = async (password, file, shot, told) => {
          await w.click(337, 434); // Choose certificate
          // The password is typed only once the chooser has answered and the
          // panel names the file: before that the page has the keyboard.
          await w.readUntil(shot.replace('.png', '-file.png'), CERTIFICATE, file);
          await w.click(337, 489); // the password
          await w.keys('ctrl+a');
          await w.type(password);
          await w.click(294, 580); // Sign and save a copy
          return w.readUntil(shot, TOAST, told);
        };
        const damaged = await attempt('pw', /damaged/, 'window-ux-damaged-p12.png', /This certificate file is damaged or the password is\s*wrong/);
        assert.match(damaged, /This certificate file is damaged or the password is\s*wrong/, damaged);
        assert.doesNotMatch(damaged, /asn1|error:0|os error/, damaged);
        const wrong = await attempt('not-the-password', /leaf/, 'window-ux-wrong-password.png', /The password does not open this\s*certificate file/);
        assert.match(wrong, /The password does not open this\s*certificate file/, wrong);
      },
      { dialogs: (home) => [[join(home.home, 'ids', 'damaged.p12')], [join(home.home, 'ids', 'leaf.p12')]] },
    );
  });

  test('a file that is not a PDF opened beside a changed document is a notice; the document and its change stay; Help shows the licence texts', async () => {
    let file;
    await inWindow(
      (home) => {
        writeFileSync(join(home.home, 'notes.pdf'), 'These are my notes, not a PDF.\n');
        return [(file = writeTaxForm(join(home.home, 'keep.pdf')))];
      },
      async (w) => {
        await w.click(...FIELD.income);
        await w.keys('ctrl+a');
        await w.type('61000');
        await w.keys('Tab');
        await w.waitFor('the dirty title', async () => (await w.title()) === '* keep.pdf — Folivane');
        // File > Open (Ctrl+O), the chooser answered with the notes.
        await w.keys('ctrl+o');
        const text = await w.readUntil('window-ux-not-a-pdf.png', NOTICE, /This is not a PDF: notes\.pdf/);
        assert.match(text, /This is not a PDF: notes\.pdf/, text);
        assert.equal(await w.title(), '* keep.pdf — Folivane', 'the tab and its change stay');
        // The change is still there to be saved.
        await w.keys('ctrl+s');
        await w.waitFor('the clean title', async () => (await w.title()) === 'keep.pdf — Folivane');
        assert.equal(pypdfValues(file).income, '61000');
        // Help → License & Terms: the texts in the window.
        await w.menuClick(209, 13);
        const menu = await w.readScreen('window-ux-help-menu.png', [180, 20, 480, 200]);
        assert.match(menu, /License & Terms/, menu);
        await w.keys('Down', 'Down', 'Down', 'Return');
        const terms = await w.readUntil('window-ux-license-terms.png', [200, 150, 1000, 600], /Folivane is free to use, also\s*commercially/);
        assert.match(terms, /Folivane is free to use, also\s*commercially/, terms);
        await w.keys('Escape');
      },
      { dialogs: (home) => [[join(home.home, 'notes.pdf')]] },
    );
  });
});

// The dark pixels of the tax form's three values on screen, from a
// screenshot named `name`. The page may be scrolled a little: the title (its
// last dark row) anchors the column of the values below it (their boxes are
// drawn light, so only the values are dark).
async function taxValuesOnScreen(w, name) {
  const page = await pageOnScreen(w, `${name}.png`);
  const img = readPpm(join(screens, `${name}.ppm`));
  const [left] = page.at(72, 0);
  const [right] = page.at(272, 0);
  const darkRow = (wy) => {
    let n = 0;
    for (let wx = left; wx < right; wx++) if (img.at(Math.round(w.origin.x + wx), Math.round(w.origin.y + MENU_BAR_PX + wy)).every((c) => c < 80)) n++;
    return n;
  };
  let row = page.at(0, 792)[1];
  while (row < 400 && darkRow(row) === 0) row++;
  while (row < 400 && darkRow(row) > 0) row++;
  let values = 0;
  for (let wy = row + 3; wy < row + (747 - 618) * page.scale; wy++) values += darkRow(wy);
  return values;
}

// Where the page stands in the window: the white sheet's left and top edge
// (window places below the menu bar) and its pixels per point, read from a
// screenshot; and a point of the page (points, y up) as a window place.
// The dark pixels of a page rectangle (points) in the screenshot `img` in
// which `page` was found.
function darkIn(w, page, img, [x0, y0, x1, y1]) {
  const [wx0, wy0] = page.at(x0, y1);
  let n = 0;
  for (let dy = 0; dy < (y1 - y0) * page.scale; dy++)
    for (let dx = 0; dx < (x1 - x0) * page.scale; dx++) if (img.at(Math.round(w.origin.x + wx0 + dx), Math.round(w.origin.y + MENU_BAR_PX + wy0 + dy)).every((c) => c < 80)) n++;
  return n;
}

async function pageOnScreen(w, name) {
  const png = await w.shot(name);
  const ppm = png.replace(/\.png$/, '.ppm');
  await run('convert', [png, ppm]);
  const img = readPpm(ppm);
  const white = (ax, ay) => img.at(ax, ay).every((c) => c === 255);
  const row = w.origin.y + MENU_BAR_PX + 400;
  let left = -1;
  for (let ax = w.origin.x + 540; ax < w.origin.x + 1150 && left < 0; ax++) {
    let run = 0;
    while (run < 40 && white(ax + run, row)) run++;
    if (run === 40) left = ax;
  }
  let right = left;
  while (white(right + 1, row)) right++;
  let top = row;
  while (white(left + 2, top - 1)) top--;
  const scale = (right - left + 1) / 612;
  const at = (px, py) => [left - w.origin.x + px * scale, top - w.origin.y - MENU_BAR_PX + (792 - py) * scale];
  return { scale, at };
}

// The centre of a word's box as pdftotext -bbox places it (points, y up).
function wordCentre(file, word, nth = 0) {
  const out = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
  const found = [...out.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)</g)].filter((m) => m[5] === word)[nth];
  const [x0, y0, x1, y1] = found.slice(1, 5).map(Number);
  return [(x0 + x1) / 2, 792 - (y0 + y1) / 2];
}

describe('text editing, annotations and a runaway calculation in the window', { skip }, () => {
  const texSkip = existsSync('/usr/bin/pdftex') ? false : 'pdftex is not installed';
  const doubleClick = async (w, [px, py]) => {
    await xdotool('mousemove', '--sync', String(w.origin.x + Math.round(px)), String(w.origin.y + MENU_BAR_PX + Math.round(py)));
    await xdotool('click', '--repeat', '2', '--delay', '80', '1');
    await sleep(1200);
  };
  const EDIT_TAB = [234, 25];
  const RUN_FOR_DOCUMENT = [913, 76];
  // The edit panel while the editor is open.
  const EDIT_PANEL = { bold: [226, 295], larger: [449, 377], typeface: [337, 248] };

  test('a word of a justified pdfTeX paragraph changed, a centred heading opened alone; saved, pdftotext reads it', { skip: texSkip }, async () => {
    let file, before;
    await inWindow(
      (home) => {
        file = pdftexPdf(home.home);
        before = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
        return [file];
      },
      async (w) => {
        await w.click(...EDIT_TAB);
        await sleep(1000);
        const page = await pageOnScreen(w, 'window-tex-edit-mode.png');
        await doubleClick(w, page.at(...wordCentre(file, 'graph')));
        await w.shot('window-tex-paragraph-editor.png');
        // The editor sets the paragraph in the web view's own font, so its
        // words do not lie where the page has them: the text is typed anew.
        await w.keys('ctrl+a');
        await xdotool('type', '--delay', '12', TEX_PARAGRAPH.replace('describes', 'explains'));
        await sleep(800);
        await w.shot('window-tex-paragraph-typed.png');
        await w.keys('Return');
        await w.waitFor('the dirty title', async () => (await w.title()) === '* paper.pdf — Folivane');
        await sleep(1500);
        await w.shot('window-tex-paragraph-after.png');
        await doubleClick(w, page.at(...wordCentre(file, 'Fifth')));
        await w.shot('window-tex-heading-editor.png');
        await w.keys('Escape');
        await w.keys('ctrl+s');
        await w.waitFor('the clean title', async () => (await w.title()) === 'paper.pdf — Folivane');
        const after = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
        const lines = (t) => t.split('\n').map((l) => l.trim().replace(/\s+/g, ' ')).filter((l) => l && l !== '\f');
        console.log('pdftotext reads the saved paragraph:', JSON.stringify(lines(after).slice(0, 4)));
        assert.equal(lines(after)[0], lines(before)[0].replace('describes', 'explains'));
        assert.deepEqual(lines(after).slice(1), lines(before).slice(1));
      },
    );
  });

  test('a changed word made bold, Larger on a CMR9 line, Liberation Sans on the paragraph; saved, pdffonts, pdftotext and mutool read it', { skip: texSkip }, async () => {
    let file;
    await inWindow(
      (home) => [(file = pdftexPdf(home.home))],
      async (w) => {
        await w.click(...EDIT_TAB);
        await sleep(1000);
        const page = await pageOnScreen(w, 'window-tex-style-before.png');
        await doubleClick(w, page.at(...wordCentre(file, 'nine', 0)));
        // The editor sets the line in the web view's font: typed anew.
        await w.keys('ctrl+a');
        await w.type('This line is put at nine points.');
        await w.click(...EDIT_PANEL.bold);
        await w.shot('window-tex-bold-choosing.png');
        await w.keys('Return');
        await w.waitFor('the dirty title', async () => (await w.title()) === '* paper.pdf — Folivane');
        await sleep(1500);
        await doubleClick(w, page.at(...wordCentre(file, 'second')));
        await w.click(...EDIT_PANEL.larger);
        await w.keys('Return');
        await sleep(2000);
        await doubleClick(w, page.at(...wordCentre(file, 'graph')));
        await w.click(...EDIT_PANEL.typeface);
        await w.type('Liberation Sans');
        await w.keys('Return');
        await sleep(500);
        await w.shot('window-tex-typeface-choosing.png');
        // Back in the editor, Return commits.
        await w.click(...page.at(...wordCentre(file, 'graph')));
        await w.keys('Return');
        await sleep(2500);
        await w.shot('window-tex-style-after.png');
        await w.keys('ctrl+s');
        await w.waitFor('the clean title', async () => (await w.title()) === 'paper.pdf — Folivane');
        const fonts = execFileSync('pdffonts', [file], { encoding: 'utf8' });
        console.log(fonts);
        assert.match(fonts, /^(Times-Bold|[A-Z]{6}\+LiberationSerif-Bold)\s/m);
        assert.match(fonts, /[A-Z]{6}\+LiberationSans\s+CID TrueType/);
        const text = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
        const mupdf = execFileSync('mutool', ['draw', '-q', '-F', 'txt', file, '1'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
        for (const read of [text, mupdf]) {
          assert.ok(read.includes('This line is put at nine points.'), read);
          assert.ok(read.includes('We prove that a version of the layout is stable.'), read);
        }
        const trace = execFileSync('mutool', ['trace', file], { encoding: 'utf8' });
        const sizes = [...trace.matchAll(/<span [^>]*trm="([^ "]+)[^>]*>\s*<g unicode="A"/g)].map((m) => Number(m[1]));
        assert.deepEqual(sizes, [10], JSON.stringify(sizes));
      },
    );
  });

  test('annotations without an appearance are drawn where mutool draws them', async () => {
    let file;
    await inWindow(
      (home) => [(file = undrawnPdf(join(home.home, 'undrawn.pdf')))],
      async (w) => {
        await sleep(1000);
        const page = await pageOnScreen(w, 'window-annotations-undrawn.png');
        const img = readPpm(join(screens, 'window-annotations-undrawn.ppm'));
        const mutool = join(w.home.home, 'undrawn.pnm');
        execFileSync('mutool', ['draw', '-q', '-c', 'rgb', '-r', String(72 * page.scale), '-o', mutool, file, '1']);
        const mu = readPpm(mutool);
        // Ink of any colour: the page view lays its own dark mark over a
        // redaction mark not yet applied.
        const coloured = ([r, g, b]) => Math.min(r, g, b) < 200;
        const counts = UNDRAWN.map((a) => {
          const [x0, y0, x1, y1] = a.box;
          const [wx0, wy0] = page.at(x0, y1);
          let ours = 0;
          let theirs = 0;
          for (let dy = 0; dy < (y1 - y0) * page.scale; dy++)
            for (let dx = 0; dx < (x1 - x0) * page.scale; dx++) {
              if (coloured(img.at(Math.round(w.origin.x + wx0 + dx), Math.round(w.origin.y + MENU_BAR_PX + wy0 + dy)))) ours++;
              if (coloured(mu.at(Math.round(x0 * page.scale + dx), Math.round((792 - y1) * page.scale + dy)))) theirs++;
            }
          return { subtype: /\/Subtype \/(\w+)/.exec(a.entries)[1], ours, mutool: theirs };
        });
        console.log('coloured pixels per mark in the window and in mutool:', JSON.stringify(counts));
        for (const c of counts) assert.ok(c.mutool > 0 && c.ours >= 0.3 * c.mutool, JSON.stringify(counts));
      },
    );
  });

  test('a runaway calculation is stopped, named in the form bar and not run again until asked', async () => {
    await inWindow(
      (home) => [writeCalcPdf(join(home.home, 'runaway.pdf'), { script: 'while \\(true\\) {}', total: 'Total' })],
      async (w) => {
        // The consent bar's "Run for this document", then the first field.
        const bar = await w.readUntil('window-runaway-consent.png', [0, 50, 1200, 130], /Run them/);
        assert.match(bar, /This form contains scripts/, bar);
        await w.click(...RUN_FOR_DOCUMENT);
        await sleep(1500);
        const page = await pageOnScreen(w, 'window-runaway-allowed.png');
        await w.click(...page.at(150, 710));
        await w.type('2');
        await w.keys('Tab');
        const line = await w.readUntil('window-runaway-stopped.png', [0, 50, 1200, 130], /ran too long/, 30000);
        console.log('the form bar reads:', line);
        assert.match(line, /The calculation of Total was stopped: it ran too long/, line);
        // A change that ran the script into its limit again would be told on
        // the page's console as a failed calculation, "CONSOLE WARN [Folivane]
        // form calculation failed for Total" (the grant's own run is told in
        // the bar only; that the console reaches standard error at all is the
        // window suite's own check).
        const failures = () => w.webConsole().split('\n').filter((l) => /form calculation failed for Total/.test(l)).length;
        // The next change does not run the script again: no failure is told
        // by the time the save after it is done (the answer to the change
        // comes before the save). How long they took is only printed: on a
        // loaded machine it tells nothing. The bar has grown by a line: the
        // page is found again.
        const below = await pageOnScreen(w, 'window-runaway-stopped-page.png');
        await w.click(...below.at(150, 670));
        await w.type('3');
        const started = Date.now();
        await w.keys('Tab');
        await sleep(800);
        await w.keys('ctrl+s');
        await w.waitFor('the clean title', async () => (await w.title()) === 'runaway.pdf — Folivane');
        console.log(`the change and the save after it took ${Date.now() - started} ms`);
        assert.equal(failures(), 0, 'the stopped calculation ran again');
        const values = pypdfValues(join(w.home.home, 'runaway.pdf'));
        assert.deepEqual([values.a, values.b], ['2', '3'], JSON.stringify(values));
        assert.match(await w.read('window-runaway-still.png', [0, 50, 1200, 130]), /ran too long/);
      },
      { webConsole: true },
    );
  });
});

