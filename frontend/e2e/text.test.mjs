// Page text against the real core over the loopback bridge, in Debian's
// chromium: copy against pdftotext, search, the scanned-page scan, undo and
// redo, links, and in-place editing: with scripted answers for the request
// and refusal paths, and against the real core for a replacement on a
// Ghostscript-made page (saved, read back with pdftotext, undone).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, assertOnLine, desktop, dragAlongLine, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { TEX_PARAGRAPH, pdftexPdf } from './editPdfs.mjs';
import { wordF1, writeTextPdf } from './textPdfs.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const haveSoffice = spawnSync('sh', ['-c', 'command -v soffice'], { encoding: 'utf8' }).status === 0;

// Two Arabic lines and a Latin one as LibreOffice writes them from plain
// text: each word a span, its glyphs in visual order (left to right).
// LibreOffice converts them once per run of this file (a start of it took
// a second and a half of processor time); each case gets its own copy of
// the bytes it wrote, so one that saves over its file leaves the others'
// as LibreOffice made them.
const ARABIC_LINES = ['مرحبا بالعالم هذا نص تجريبي', 'السطر الثاني من النص', 'A Latin line for contrast.'];
let libreOfficeArabic = null;
function libreOfficeArabicPdf(dir) {
  const pdf = join(dir, 'arabic.pdf');
  if (libreOfficeArabic) {
    writeFileSync(pdf, libreOfficeArabic);
    return pdf;
  }
  const txt = join(dir, 'arabic.txt');
  writeFileSync(txt, ARABIC_LINES.join('\n') + '\n');
  execFileSync('soffice', [`-env:UserInstallation=file://${join(dir, 'lo-profile')}`, '--headless', '--convert-to', 'pdf', '--outdir', dir, txt], { timeout: 120000, stdio: 'ignore' });
  libreOfficeArabic = readFileSync(pdf);
  return pdf;
}

// Three lines the core keeps in one paragraph.
const BODY = [
  'Payments are due within thirty days of the billing date',
  'and are made by bank transfer to the account named',
  'on the front of this statement, quoting its number.',
];

function pagesWithText() {
  return [
    {
      items: [
        { text: 'INVOICE NO. 2024-17', x: 72, y: 720, size: 18, font: 'bold' },
        ...BODY.map((text, i) => ({ text, x: 72, y: 680 - 14 * i, size: 12 })),
        { text: 'Invoice date: 1 March 2024', x: 72, y: 600, size: 12 },
        { text: 'Total due: 1,250.00 EUR', x: 72, y: 560, size: 12 },
        { text: 'plain', x: 72, y: 500, size: 12 },
        { text: 'bold', x: 104, y: 500, size: 12, font: 'bold' },
        { text: 'Visit our site for terms', x: 72, y: 440, size: 12 },
      ],
      links: [{ rect: [200, 455, 72, 436], uri: 'https://example.org/terms' }],
    },
    { items: [{ text: 'A second page without the word.', x: 72, y: 700, size: 12 }] },
    { items: [{ text: 'Another invoice is attached here.', x: 72, y: 700, size: 12 }] },
  ];
}

// A page that Ghostscript writes from PostScript: its pdfwrite device keeps
// Helvetica as an unembedded standard Type 1 font.
const GS_LINE = 'Quarterly report for the board';
function ghostscriptPdf(dir) {
  const ps = join(dir, 'report.ps');
  const pdf = join(dir, 'report.pdf');
  writeFileSync(ps, `%!PS\n/Helvetica findfont 18 scalefont setfont 72 700 moveto (${GS_LINE}) show\n/Helvetica findfont 12 scalefont setfont 72 660 moveto (Prepared by the finance team) show showpage\n`);
  execFileSync('gs', ['-q', '-dNOPAUSE', '-dBATCH', '-dSAFER', '-sDEVICE=pdfwrite', `-sOutputFile=${pdf}`, ps]);
  return pdf;
}

// A code listing in Courier above a line of Helvetica prose: in a
// fixed-pitch font a mark or an "O" between letters is the listing's own.
const CODE_LINES = ['export=true', 'setOffset(rela;on)', 'x = getOffset();'];
function writeCodePdf(path) {
  const code = CODE_LINES.map((line, i) => `BT /F1 12 Tf 72 ${700 - 18 * i} Td (${line.replace(/[()\\]/g, '\\$&')}) Tj ET`).join('\n');
  const body = `${code}\nBT /F2 12 Tf 72 600 Td (Its informa>on stays as the page shows it.) Tj ET`;
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>';
  objects[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>';
  objects[5] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  objects[6] = `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

describe('page text over the bridge', { skip }, () => {
  let app, home, browser, files, tab;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    const chars = (n) => Array.from({ length: 10 }, () => ({ items: [{ text: 'x'.repeat(n), x: 72, y: 700, size: 12 }] }));
    files = {
      text: writeTextPdf(join(dir, 'text.pdf'), pagesWithText()),
      code: writeCodePdf(join(dir, 'code.pdf')),
      eleven: writeTextPdf(join(dir, 'eleven.pdf'), chars(11)),
      twelve: writeTextPdf(join(dir, 'twelve.pdf'), chars(12)),
      // A table's headings drawn turned, one running up the page and one
      // down it, beside level lines (which keep the page upright).
      headings: writeTextPdf(
        join(dir, 'headings.pdf'),
        [
          {
            items: [
              { text: 'Quarterly figures by region', x: 100, y: 300, size: 14, angle: 90 },
              { text: 'Totals carried forward', x: 520, y: 640, size: 14, angle: -90 },
              ...BODY.map((text, i) => ({ text, x: 140, y: 600 - 16 * i, size: 12 })),
            ],
          },
        ],
        undefined,
        { widths: true },
      ),
      // A line slanted 30 degrees between two level ones, as a picture's
      // label along a sloping edge is drawn. Steep enough that the "w" of
      // "words" rises further than the core's upright line tolerance, which
      // split the word into two spans and the copy into "w ords".
      slanted: writeTextPdf(
        join(dir, 'slanted.pdf'),
        [
          {
            items: [
              { text: 'Above the slope', x: 150, y: 500, size: 12 },
              { text: 'Slanted words run up here', x: 150, y: 400, size: 14, angle: 30 },
              { text: 'Below the slope', x: 150, y: 370, size: 12 },
            ],
          },
        ],
        undefined,
        { widths: true },
      ),
      // The three lines of BODY on a page the viewer shows turned a quarter.
      turned: writeTextPdf(join(dir, 'turned.pdf'), [{ items: BODY.map((text, i) => ({ text, x: 72, y: 680 - 14 * i, size: 12 })), extra: '/Rotate 90' }], undefined, { widths: true }),
      // 1,000 pages, one word on page 900 half-way down.
      far: writeTextPdf(
        join(dir, 'far.pdf'),
        Array.from({ length: 1000 }, (_, i) => ({ items: [{ text: i === 899 ? 'A faraway word' : `Page ${i + 1}`, x: 72, y: i === 899 ? 400 : 700, size: 12 }] })),
      ),
      // "compatibility" wrapped with a hyphen at the end of the first line,
      // "annotated" broken after its first two letters, as TeX breaks it.
      wrapped: writeTextPdf(join(dir, 'wrapped.pdf'), [
        {
          items: [
            { text: 'Backward compati-', x: 72, y: 700, size: 12 },
            { text: 'bility is kept for old files.', x: 72, y: 684, size: 12 },
            { text: 'Pages are an-', x: 72, y: 652, size: 12 },
            { text: 'notated by hand.', x: 72, y: 636, size: 12 },
          ],
        },
      ]),
      ghostscript: ghostscriptPdf(dir),
      tex: pdftexPdf(dir),
      attach: join(dir, 'note.txt'),
      attach2: join(dir, 'other.txt'),
    };
    writeFileSync(files.attach, 'first attachment');
    writeFileSync(files.attach2, 'second attachment');
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
    await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
    // Every case loads its page in this one tab, emptied of the case before.
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  // Each load of the tab is counted: a page kept for the next case is
  // taken again only while no other case has loaded the tab since.
  let loads = 0;
  const nextTab = () => {
    shared = null;
    loads += 1;
    return tab();
  };

  // Commands answered inside the page, as answerInPage does, each call told
  // to `onScripted` ({ name, args }) through the page's console: a route
  // made the browser hold every request of the page for the test runner,
  // which on a small machine cost most of a processor-second a load.
  const SCRIPTED = '\u0001scripted ';
  async function scriptedInPage(page, answers, onScripted) {
    page.on('console', (m) => {
      const text = m.text();
      if (text.startsWith(SCRIPTED)) onScripted(JSON.parse(text.slice(SCRIPTED.length)));
    });
    await page.addInitScript(
      ([table, mark]) => {
        const real = window.fetch.bind(window);
        window.fetch = (input, init) => {
          const path = new URL(typeof input === 'string' ? input : input.url, location.href).pathname;
          const name = path.startsWith('/invoke/') ? decodeURIComponent(path.slice('/invoke/'.length)) : null;
          if (name === null || !Object.hasOwn(table, name)) return real(input, init);
          let args = null;
          try {
            args = typeof init?.body === 'string' ? JSON.parse(init.body) : null;
          } catch {
            args = null;
          }
          console.debug(mark + JSON.stringify({ name, args }));
          return Promise.resolve(new Response(table[name], { status: 200, headers: { 'Content-Type': 'application/json' } }));
        };
      },
      [Object.fromEntries(Object.entries(answers).map(([name, answer]) => [name, JSON.stringify(answer)])), SCRIPTED],
    );
  }

  async function openDocument(path, { routes = {}, init = null, scripted = null, onScripted = null } = {}) {
    const page = await nextTab();
    const load = loads;
    const calls = [];
    await page.addInitScript(() => localStorage.clear());
    if (init) await page.addInitScript(init);
    await answerInPage(page, { take_pending_opens: [path] });
    if (scripted) await scriptedInPage(page, scripted, onScripted);
    for (const [name, answer] of Object.entries(routes)) {
      await page.route(`**/invoke/${name}`, async (r) => {
        const body = typeof answer === 'function' ? await answer(r.request().postDataJSON(), r) : answer;
        if (body !== undefined) r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
      });
    }
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (!url.pathname.startsWith('/invoke/')) return;
      calls.push({ name: url.pathname.slice('/invoke/'.length), args: r.postDataJSON?.() ?? null, at: Date.now() });
    });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.locator('.text-layer [data-span-index]').first().waitFor({ timeout: 20000 });
    return { page, calls, load };
  }

  const spanBox = async (page, text) => {
    const el = page.locator('.text-layer [data-span-index]', { hasText: text }).first();
    await el.waitFor();
    return el.boundingBox();
  };

  // The cases below look at text.pdf as it opens, each leaving it as it
  // found it or changing only what the ones after it do not look at (the
  // search's picture comes before the copy's "Copied"): they share one load
  // of it (each load cost the browser most of a processor-second). Before
  // each but the first, what the case before left open (a dialog, the
  // search) is closed with Escape; a page that cannot be brought back so is
  // loaded afresh.
  let shared = null;
  const UP = '[role="dialog"], [role="menu"], [data-testid="search-popover"]';
  const settled = async (page) => {
    for (let i = 0; i < 4 && (await page.locator(UP).count()) > 0; i++) {
      await page.keyboard.press('Escape');
      await until(async () => (await page.locator(UP).count()) === 0, 3000);
    }
    await page.evaluate(() => document.activeElement?.blur());
    return (await page.locator(UP).count()) === 0;
  };
  const openText = async () => {
    if (shared?.load === loads && !shared.page.isClosed() && (await settled(shared.page))) return shared;
    const opened = await openDocument(files.text);
    shared = opened;
    return opened;
  };

  test('"Native features" lists the core\'s seven capabilities for linux; About shows the app and version', async () => {
    const { page } = await openText();
    const more = page.getByTestId('top-bar').getByRole('button', { name: 'More', exact: true });
    await more.click();
    await page.getByRole('menuitem', { name: /Native features/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Native features' });
    await dialog.getByText('Platform: linux').waitFor();
    assert.equal(await dialog.locator('[data-feature]').count(), 7);
    await page.keyboard.press('Escape');
    await more.click();
    await page.getByRole('menuitem', { name: 'About', exact: true }).click();
    const about = page.getByRole('dialog', { name: 'About' });
    const text = await about.textContent();
    assert.ok(text.includes('Folivane') && text.includes('1.1.2'), text);
    await about.getByRole('button', { name: 'Close' }).click();
  });

  test('search: "Invoice" finds "INVOICE NO.", next wraps to the first result and shows its page, active is orange', async () => {
    const { page } = await openText();
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    await page.getByRole('searchbox', { name: 'Search in document' }).fill('Invoice');
    await page.locator('[data-testid="search-counter"]').filter({ hasText: '1/3' }).waitFor();
    const active = page.locator('[data-testid="search-highlight-active"]');
    await active.waitFor();
    const activeBox = await active.boundingBox();
    const heading = await spanBox(page, 'INVOICE NO.');
    assert.ok(Math.abs(activeBox.y - heading.y) < 4, 'the first result is the heading');
    const colours = await page.evaluate(() => ({
      active: getComputedStyle(document.querySelector('.search-highlight.active')).backgroundColor,
      other: getComputedStyle(document.querySelector('.search-highlight:not(.active)')).backgroundColor,
    }));
    assert.equal(colours.active, 'rgb(255, 140, 0)');
    assert.equal(colours.other, 'rgba(255, 221, 0, 0.2)');
    const next = page.getByRole('button', { name: 'Next search result' });
    await next.click();
    await next.click();
    await page.locator('[data-testid="search-counter"]').filter({ hasText: '3/3' }).waitFor();
    await page.locator('[data-testid="page-indicator"]').filter({ hasText: '3' }).waitFor();
    await next.click();
    await page.locator('[data-testid="search-counter"]').filter({ hasText: '1/3' }).waitFor();
    await page.waitForFunction(() => window.__folivane_test__.viewer.pageIndex === 0);
    await page.screenshot({ path: join(screens, 'text-search.png') });
  });

  test('Ctrl+A and Ctrl+C copy the page text as pdftotext reads it; span boxes lie over the glyphs', async () => {
    const { page } = await openText();
    await page.mouse.click(5, 400);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+c');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const peer = execFileSync('pdftotext', ['-f', '1', '-l', '1', files.text, '-'], { encoding: 'utf8' });
    const f1 = wordF1(copied, peer);
    assert.ok(f1 >= 0.97, `word F1 ${f1.toFixed(3)}: ${JSON.stringify(copied)}`);
    // Share of span area that holds ink of the rendered page.
    const cover = await page.evaluate(() => {
      const canvas = document.querySelector('canvas[data-page-canvas="0"]');
      // Read through a copy: the canvas may show its bitmap through the bitmap renderer.
      const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      const c = canvas.getBoundingClientRect();
      const sx = canvas.width / c.width;
      const sy = canvas.height / c.height;
      let inked = 0;
      let total = 0;
      for (const span of document.querySelectorAll('.text-layer [data-span-index]')) {
        const r = span.getBoundingClientRect();
        const x = Math.max(0, Math.floor((r.left - c.left) * sx));
        const y = Math.max(0, Math.floor((r.top - c.top) * sy));
        const w = Math.max(1, Math.floor(r.width * sx));
        const h = Math.max(1, Math.floor(r.height * sy));
        const data = ctx.getImageData(x, y, w, h).data;
        let dark = false;
        for (let i = 0; i < data.length && !dark; i += 4) dark = data[i] + data[i + 1] + data[i + 2] < 384;
        total += w * h;
        if (dark) inked += w * h;
      }
      return inked / total;
    });
    assert.ok(cover >= 0.9, `span area over glyphs ${cover}`);
    // A selection made with the mouse: "Copy text" in its toolbar, then "Copied".
    await page.mouse.click(5, 400);
    const line = await spanBox(page, 'Invoice date');
    await page.mouse.move(line.x + 1, line.y + line.height / 2);
    await page.mouse.down();
    await page.mouse.move(line.x + line.width - 1, line.y + line.height / 2, { steps: 4 });
    await page.mouse.up();
    await page.getByRole('button', { name: 'Copy text' }).click();
    await page.locator('[data-testid="shell-toast"]').filter({ hasText: 'Copied' }).waitFor();
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^Invoice date: 1 March 202/);
  });

  test('a code listing in Courier is shown, copied and found as pdftotext reads it; prose keeps its ligature repair', async () => {
    const { page } = await openDocument(files.code);
    await page.mouse.click(5, 400);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+c');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const lines = copied.split('\n').map((l) => l.trim()).filter(Boolean);
    assert.deepEqual(lines.slice(0, 3), CODE_LINES, JSON.stringify(copied));
    const peer = execFileSync('pdftotext', [files.code, '-'], { encoding: 'utf8' });
    for (const line of CODE_LINES) assert.ok(peer.includes(line), `pdftotext reads ${line}`);
    assert.equal(lines[3], 'Its information stays as the page shows it.');
    // The search (the core's) finds what the layer shows.
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    await page.getByRole('searchbox', { name: 'Search in document' }).fill('export=true');
    await page.locator('[data-testid="search-counter"]').filter({ hasText: '1/1' }).waitFor();
  });

  test('undo and redo follow the core: one step per press, two presses within 100 ms make one step', async () => {
    const { page } = await openText();
    const undo = page.getByRole('button', { name: 'Undo', exact: true });
    const redo = page.getByRole('button', { name: 'Redo', exact: true });
    assert.equal(await undo.isDisabled(), true);
    const items = page.locator('[data-testid="attachments-card"] li');
    for (const [i, file] of [files.attach, files.attach2].entries()) {
      assert.equal(await app.hook('dialogs', [[file]]), 200);
      await page.getByRole('button', { name: 'Add attachment' }).click();
      await page.waitForFunction((n) => document.querySelectorAll('[data-testid="attachments-card"] li').length === n, i + 1);
    }
    await page.locator('[data-testid="unsaved-dot"]').waitFor();
    await page.waitForFunction(() => !document.querySelector('button[aria-label="Undo"]').disabled);
    await undo.click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="attachments-card"] li').length === 1);
    await page.waitForFunction(() => !document.querySelector('button[aria-label="Redo"]').disabled);
    await redo.click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="attachments-card"] li').length === 2);
    // Two presses 50 ms apart: one step. Steps are spaced 120 ms from the
    // last one taken, so the redo above must lie further back than that.
    await page.waitForTimeout(200);
    // Both the gap and the undo requests are counted in the page: on a loaded
    // machine a 50 ms timer can fire much later (two presses further apart
    // than the spacing are two steps by design, which says nothing about the
    // rule under test), and the runner hears of a request through an event
    // that can come after the page has already shown its answer.
    const gap = await page.evaluate(async () => {
      const b = document.querySelector('button[aria-label="Undo"]');
      const probe = { sent: 0, done: 0, fetch: window.fetch, at: [] };
      window.__undoProbe = probe;
      window.fetch = function (input, init) {
        const answer = probe.fetch.call(this, input, init);
        if (String(input).startsWith('/invoke/undo_document')) {
          probe.sent += 1;
          answer.finally(() => (probe.done += 1)).catch(() => {});
        }
        return answer;
      };
      // Capture on the window runs just before the application's handler.
      window.addEventListener('click', (e) => e.target === b && probe.at.push(performance.now()), true);
      b.click();
      await new Promise((r) => setTimeout(r, 50));
      b.click();
      return probe.at[1] - probe.at[0];
    });
    const settled = () =>
      page.evaluate(() => {
        const p = window.__undoProbe;
        const shown = document.querySelectorAll('[data-testid="attachments-card"] li').length;
        return p.sent >= 1 && p.done === p.sent && shown === 2 - p.sent ? p.sent : 0;
      });
    let sent = 0;
    for (const end = Date.now() + 15000; Date.now() < end; ) {
      sent = await settled();
      if (sent) {
        // A second request, if one was asked, has had time to leave.
        await page.waitForTimeout(300);
        if ((await settled()) === sent) break;
      }
      await page.waitForTimeout(50);
    }
    await page.evaluate(() => (window.fetch = window.__undoProbe.fetch));
    if (gap < 100) {
      assert.equal(sent, 1, `presses ${gap.toFixed(1)} ms apart`);
    } else {
      // Too late for one step: take the second undo back so the rest runs as planned.
      assert.ok(sent === 1 || sent === 2, `${sent} undo requests`);
      if (sent === 2) {
        await page.waitForTimeout(200);
        await redo.click();
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="attachments-card"] li').length === 1);
      }
    }
    assert.equal(await items.count(), 1);
    await undo.click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="attachments-card"] li').length === 0);
    await page.waitForFunction(() => document.querySelector('button[aria-label="Undo"]').disabled);
    await page.locator('[data-testid="unsaved-dot"]').waitFor({ state: 'detached' });
  });

  test('a page turned by /Rotate: Ctrl+A and Ctrl+C copy its lines as pdftotext reads them, not a glyph a line', async () => {
    const { page } = await openDocument(files.turned);
    await page.mouse.click(5, 400);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+c');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const peer = execFileSync('pdftotext', ['-f', '1', '-l', '1', files.turned, '-'], { encoding: 'utf8' });
    // Each line's words: a piece of two letters of a turned line is as wide
    // as its letters, so no word comes apart ("wit hin").
    const lines = (text) => text.trim().split('\n').filter((l) => l.trim() !== '').map((l) => l.trim().replace(/\s+/g, ' '));
    assert.deepEqual(lines(copied), lines(peer), JSON.stringify(copied));
    assert.deepEqual(lines(copied), BODY);
    // The search finds the words those pieces belong to.
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    const field = page.getByRole('searchbox', { name: 'Search in document' });
    for (const query of ['within', 'thirty', 'billing', 'quoting its']) {
      await field.fill(query);
      await page.locator('[data-testid="search-counter"]').filter({ hasText: /^(1\/1|No results)$/ }).waitFor();
      assert.equal(await page.locator('[data-testid="search-counter"]').textContent(), '1/1', `"${query}" is found`);
    }
  });

  for (const [look, init] of [
    ['light', null],
    ['dark', () => localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }))],
  ]) {
    // The layer laid turned text level: its boxes lay beside the glyphs, so
    // a drag along a heading running up the page selected other letters than
    // those under the pointer, or none.
    test(`turned text: a drag along a heading running up or down the page, or along a line of a page turned by /Rotate, highlights and copies its words as pdftotext reads them there (${look})`, async () => {
      const { page } = await openDocument(files.headings, { init });
      for (const [first, last, name] of [
        ['Quarterly', 'region', 'up'],
        ['Totals', 'forward', 'down'],
        ['and', 'named', 'level'],
      ]) {
        const drag = await dragAlongLine(page, files.headings, 1, first, last);
        assert.equal(drag.copiedWords, drag.peerWords, `the ${name} line`);
        assertOnLine(drag);
        await page.screenshot({ path: join(screens, `text-turned-${name}-${look}.png`) });
      }
      const turned = await openDocument(files.turned, { init });
      const drag = await dragAlongLine(turned.page, files.turned, 1, 'and', 'named');
      assert.equal(drag.copiedWords, drag.peerWords, 'the line of the turned page');
      assert.equal(drag.copiedWords, BODY[1]);
      assertOnLine(drag);
      await turned.page.screenshot({ path: join(screens, `text-turned-page-${look}.png`) });
    });
  }

  for (const [look, init] of [
    ['light', null],
    ['dark', () => localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }))],
  ]) {
    // The layer laid a slanted line level from its start: the selection's
    // highlight was a level band that left the words rising above it
    // uncovered, a press on the line's far end found no text, and a search
    // match was highlighted level from its first glyph.
    test(`slanted text: its line is laid turned along it, so a drag along it highlights and copies it, and a search match on it is highlighted along it (${look})`, async () => {
      const { page } = await openDocument(files.slanted, { init });
      const span = page.locator('.text-layer [data-span-index]', { hasText: 'Slanted words' }).first();
      // Points of the span's own box (from its start, down from its top) on the screen.
      const onScreen = async (u, v) =>
        span.evaluate(
          (el, [u, v]) => {
            const m = new DOMMatrix(getComputedStyle(el).transform);
            const p = m.transformPoint(new DOMPoint(u, v));
            const layer = el.parentElement.getBoundingClientRect();
            return [layer.left + el.offsetLeft + p.x, layer.top + el.offsetTop + p.y];
          },
          [u, v],
        );
      const { angle, width, height } = await span.evaluate((el) => {
        const m = new DOMMatrix(getComputedStyle(el).transform);
        return { angle: (Math.atan2(m.b, m.a) * 180) / Math.PI, width: el.offsetWidth * Math.hypot(m.a, m.b), height: el.offsetHeight };
      });
      assert.ok(Math.abs(angle + 30) < 0.5, `turned 30 degrees up on the screen (${angle})`);
      const unstretched = await span.evaluate((el) => el.offsetWidth);
      const along = (share) => share * unstretched;
      // Its far end is found where it is drawn, high above its start.
      const end = await onScreen(along(0.97), 0.6 * height);
      assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.textContent, end), 'Slanted words run up here', 'the far end of the line is its text');
      await page.mouse.click(5, 400);
      await page.mouse.move(...(await onScreen(along(0.005), 0.6 * height)));
      await page.mouse.down();
      await page.mouse.move(...(await onScreen(along(0.999), 0.6 * height)), { steps: 12 });
      await page.mouse.up();
      await page.keyboard.press('Control+c');
      assert.equal((await page.evaluate(() => navigator.clipboard.readText())).trim(), 'Slanted words run up here');
      await span.evaluate((el) => el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' }));
      await page.screenshot({ path: join(screens, `text-slanted-selected-${look}.png`) });
      await page.mouse.click(5, 400);
      await page.keyboard.press('Control+f');
      await page.getByRole('searchbox', { name: 'Search in document' }).fill('run up');
      await page.locator('[data-testid="search-counter"]').filter({ hasText: /^(1\/1|No results)$/ }).waitFor();
      const found = page.locator('[data-testid="search-highlight-active"]');
      await found.waitFor();
      const shape = await found.evaluate((el) => {
        const m = new DOMMatrix(getComputedStyle(el).transform);
        const r = el.getBoundingClientRect();
        return { angle: (Math.atan2(m.b, m.a) * 180) / Math.PI, middle: [r.left + r.width / 2, r.top + r.height / 2] };
      });
      assert.ok(Math.abs(shape.angle + 30) < 0.5, `the match is highlighted turned with its line (${shape.angle})`);
      // Its middle is that of "run up" on the line, half a line up from the baseline.
      const text = 'Slanted words run up here';
      const [from, to] = [text.indexOf('run up') / text.length, (text.indexOf('run up') + 'run up'.length) / text.length];
      const want = await onScreen(along((from + to) / 2), height / 2);
      assert.ok(Math.hypot(shape.middle[0] - want[0], shape.middle[1] - want[1]) < 0.1 * width, `on the words: ${JSON.stringify({ shape, want })}`);
      await page.screenshot({ path: join(screens, `text-slanted-search-${look}.png`) });
    });

    test(`search: Ctrl+F finds a word a hyphen wraps to the next line and highlights both halves (${look})`, async () => {
      const { page } = await openDocument(files.wrapped, { init });
      await page.keyboard.press('Control+f');
      for (const [query, upperLine, lowerLine] of [
        ['compatibility', 'Backward compati-', 'bility is kept'],
        ['annotated', 'Pages are an-', 'notated by hand'],
      ]) {
        await page.getByRole('searchbox', { name: 'Search in document' }).fill(query);
        await page.locator('[data-testid="search-counter"]').filter({ hasText: /^(1\/1|No results)$/ }).waitFor();
        assert.equal(await page.locator('[data-testid="search-counter"]').textContent(), '1/1', query);
        const first = await spanBox(page, upperLine);
        const second = await spanBox(page, lowerLine);
        const halves = page.locator('[data-testid="search-highlight-active"]');
        // The highlight of this query: two halves, the upper on its line.
        const placed = async () => (await halves.count()) === 2 && Math.abs((await halves.nth(0).boundingBox()).y - first.y) < 4;
        assert.ok(await until(placed, 5000), `${query}: ${await halves.count()} highlights`);
        const [upper, lower] = [await halves.nth(0).boundingBox(), await halves.nth(1).boundingBox()];
        // The first half at the end of the upper line, hyphen included; the
        // second at the start of the next.
        assert.ok(Math.abs(upper.y - first.y) < 4 && Math.abs(lower.y - second.y) < 4, JSON.stringify({ query, upper, lower }));
        assert.ok(Math.abs(upper.x + upper.width - (first.x + first.width)) < 3, `${query}: the first half reaches the hyphen`);
        assert.ok(upper.x > first.x + first.width / 3, `${query}: the first half leaves the words before it out`);
        assert.ok(Math.abs(lower.x - second.x) < 3 && lower.width < second.width / 2, `${query}: the second half is the word's rest`);
        await page.screenshot({ path: join(screens, `text-search-wrapped-${query}-${look}.png`) });
      }
    });
  }

  test('search: a result 900 pages on is shown in the middle of the page area once the view has come to rest', async () => {
    const { page } = await openDocument(files.far);
    // When the view last scrolled.
    await page.evaluate(() => {
      window.__lastScroll = performance.now();
      document.querySelector('[data-testid="canvas-area"]').addEventListener('scroll', () => (window.__lastScroll = performance.now()));
    });
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    await page.getByRole('searchbox', { name: 'Search in document' }).fill('faraway');
    await page.locator('[data-testid="search-counter"]').filter({ hasText: '1/1' }).waitFor();
    await page.locator('[data-testid="search-highlight-active"]').waitFor();
    await until(() => page.evaluate(() => performance.now() - window.__lastScroll > 1000));
    const seen = await page.evaluate(() => {
      const area = document.querySelector('[data-testid="canvas-area"]').getBoundingClientRect();
      const hit = document.querySelector('[data-testid="search-highlight-active"]').getBoundingClientRect();
      return { offCentre: Math.round(hit.y + hit.height / 2 - (area.y + area.height / 2)), pageIndex: window.__folivane_test__.viewer.pageIndex };
    });
    assert.equal(seen.pageIndex, 899);
    // A smooth jump of 900 pages still under way when the result was centred
    // left it anywhere, at times above the area.
    assert.ok(Math.abs(seen.offCentre) < 30, `the result is ${seen.offCentre} px from the middle`);
  });

  test('Arabic written by LibreOffice: words typed in reading order are found; a right-to-left replacement is refused, the page kept', { skip: haveSoffice ? false : 'soffice is not installed (scripts/setup --bench)' }, async () => {
    const file = libreOfficeArabicPdf(join(home.home, 'Documents'));
    const text = () => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
    const before = text();
    assert.match(before, /السطر الثاني/, 'pdftotext reads the line in reading order');
    const { page, calls } = await openDocument(file);
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    const field = page.getByRole('searchbox', { name: 'Search in document' });
    for (const query of ['تجريبي', 'السطر الثاني', 'Latin line']) {
      await field.fill(query);
      await page.locator('[data-testid="search-counter"]').filter({ hasText: /^(1\/1|No results)$/ }).waitFor();
      assert.equal(await page.locator('[data-testid="search-counter"]').textContent(), '1/1', `"${query}" is found`);
    }
    await page.screenshot({ path: join(screens, 'text-search-arabic.png') });
    await page.keyboard.press('Escape');

    await page.getByRole('tab', { name: 'Edit', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
    const word = await page.locator('.text-layer [data-span-index]').first().boundingBox();
    await page.mouse.dblclick(word.x + word.width / 2, word.y + word.height / 2);
    await page.getByRole('textbox', { name: 'Edit text' }).waitFor();
    await page.keyboard.press('Control+a');
    // Letters the embedded font holds: written as they were, they would be
    // drawn from left to right and read backwards.
    await page.keyboard.type('هذا نص');
    await page.keyboard.press('Enter');
    await page.getByText(/Right-to-left text \(Arabic, Hebrew\) cannot be written into the page yet/).first().waitFor();
    await page.screenshot({ path: join(screens, 'text-edit-arabic-refused.png') });
    assert.ok(calls.some((c) => c.name === 'replace_text_paragraph' || c.name === 'replace_text_span'), 'the replacement was asked for');
    assert.equal(await page.evaluate(() => document.title.startsWith('* ')), false, 'the document is not changed');
    assert.equal(await page.evaluate((p) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path: p }), file), null);
    assert.equal(text(), before, 'the saved page reads as before');
  });

  for (const [look, storage] of [
    ['light', {}],
    ['dark', { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) }],
    ['arabic', { 'folivane-lang': 'ar' }],
  ]) {
    test(`Arabic written by LibreOffice: the editor opens the text under a double click in reading order (${look})`, { skip: haveSoffice ? false : 'soffice is not installed (scripts/setup --bench)' }, async () => {
      const dir = join(home.home, 'Documents', `arabic-edit-${look}`);
      mkdirSync(dir, { recursive: true });
      const file = libreOfficeArabicPdf(dir);
      const page = await nextTab();
      await page.addInitScript(() => localStorage.clear());
      await page.addInitScript((entries) => {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }, storage);
      await answerInPage(page, { take_pending_opens: [file] });
      await page.goto(app.url);
      await page.locator('.text-layer [data-span-index]').first().waitFor({ timeout: 30000 });
      await page.locator('[data-testid="edit-tab"], [role="tab"]').nth(1).click();
      await page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
      // The span under the pointer, or the paragraph of the two Arabic lines
      // where the editor takes it whole.
      const readings = [...ARABIC_LINES.join(' ').split(' '), ARABIC_LINES.slice(0, 2).join(' ')];
      const word = await page.locator('.text-layer [data-span-index]').first().boundingBox();
      await page.mouse.dblclick(word.x + word.width / 2, word.y + word.height / 2);
      const editor = page.getByTestId('inline-text-editor');
      await editor.waitFor();
      const shown = (await editor.textContent()).trim();
      // The layer holds the glyphs as drawn; the editor shows the text as read.
      assert.ok(readings.includes(shown), `the editor shows ${JSON.stringify(shown)}`);
      assert.equal(await editor.evaluate((el) => getComputedStyle(el).direction), 'rtl');
      await page.screenshot({ path: join(screens, `text-edit-arabic-open-${look}.png`) });
      await page.keyboard.press('Escape');
    });
  }

  test('Arabic written by LibreOffice: Ctrl+A, Ctrl+C copy each line in reading order; a word typed in reading order is redacted by search', { skip: haveSoffice ? false : 'soffice is not installed (scripts/setup --bench)' }, async () => {
    const dir = join(home.home, 'Documents', 'arabic-copy');
    mkdirSync(dir, { recursive: true });
    const file = libreOfficeArabicPdf(dir);
    // pdftotext marks its right-to-left lines with embedding controls.
    const lines = (text) => text.replace(/[\u202A-\u202E]/g, '').split('\n').map((l) => l.trim().replace(/\s+/g, ' ')).filter((l) => l !== '');
    const peer = lines(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }));
    assert.deepEqual(peer, ARABIC_LINES);
    const { page } = await openDocument(file);
    await page.mouse.click(5, 400);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+c');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    // The layer keeps its glyphs in visual order (what selection and
    // highlights address); only the copy is reordered.
    assert.deepEqual(lines(copied), peer, JSON.stringify(copied));

    const invoke = (name, args) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);
    const found = await invoke('find_redaction_matches', { query: 'تجريبي', matchCase: false, wholeWords: true });
    assert.equal(found.matches.length, 1, JSON.stringify(found));
    await invoke('redact_search', { query: 'تجريبي', matchCase: false, wholeWords: true });
    const saved = join(dir, 'redacted.pdf');
    assert.equal(await invoke('save_pdf', { path: saved }), null);
    const after = lines(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }));
    assert.deepEqual(after, ['مرحبا بالعالم هذا نص', ARABIC_LINES[1], ARABIC_LINES[2]]);
  });

  test('scanned pages: a page deleted while the scan runs is not asked for, and the scan names the pages left', async () => {
    const file = writeTextPdf(join(home.home, 'Documents', 'many.pdf'), Array.from({ length: 300 }, (_v, i) => ({ items: [{ text: `Page number ${i + 1}`, x: 72, y: 700, size: 12 }] })));
    const { page, calls } = await openDocument(file);
    const refused = [];
    page.on('response', (r) => {
      if (r.url().includes('/invoke/count_page_characters') && r.status() !== 200) refused.push(r.status());
    });
    const thumb = page.locator('button[data-thumbnail="0"]');
    await thumb.waitFor({ timeout: 10000 });
    await thumb.focus();
    await page.keyboard.press('Delete');
    await page.getByRole('dialog').getByTestId('confirm-action').click();
    await until(() => calls.some((c) => c.name === 'delete_pages'));
    const deleted = calls.findIndex((c) => c.name === 'delete_pages');
    await page.waitForFunction(() => Array.isArray(window.__folivane_test__?.scannedPages), null, { timeout: 60000 });
    const asked = calls.slice(deleted).filter((c) => c.name === 'count_page_characters').map((c) => c.args);
    assert.ok(asked.length > 0, 'the scan reads the pages left');
    for (const a of asked) assert.ok(a.pageIndex + a.pageCount <= 299, `asked for ${a.pageIndex}+${a.pageCount} of 299 pages`);
    assert.deepEqual(refused, []);
    assert.deepEqual(await page.evaluate(() => window.__folivane_test__.scannedPages), []);
  });

  for (const [name, scanned] of [
    ['eleven', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]],
    ['twelve', []],
  ]) {
    test(`scanned pages: ${name} characters per page`, async () => {
      const { page, calls } = await openDocument(files[name]);
      await page.waitForFunction(() => Array.isArray(window.__folivane_test__?.scannedPages), null, { timeout: 20000 });
      assert.deepEqual(await page.evaluate(() => window.__folivane_test__.scannedPages), scanned);
      const firstPaint = calls.find((c) => c.name === 'perf_mark' && c.args?.name === 'first_paint');
      const firstScan = calls.find((c) => c.name === 'count_page_characters' && c.args?.pageIndex === 0);
      assert.ok(firstPaint && firstScan && calls.indexOf(firstScan) > calls.indexOf(firstPaint), 'the scan reads after the first paint');
    });
  }

  test('read aloud: the spoken word is highlighted in the text layer and stop clears it', async () => {
    // A stand-in for the web view's speech that reports one word boundary.
    const init = () => {
      const voice = { name: 'Test', lang: 'en-US', default: true, localService: true, voiceURI: 'test' };
      window.__spoken = [];
      const fake = {
        getVoices: () => [voice],
        addEventListener() {},
        removeEventListener() {},
        cancel() {},
        pause() {},
        resume() {},
        speak(u) {
          window.__spoken.push({ text: u.text, lang: u.lang });
          window.__boundary = (i) => u.onboundary?.({ name: 'word', charIndex: i, charLength: 4 });
        },
      };
      Object.defineProperty(window, 'speechSynthesis', { value: fake, configurable: true });
      window.SpeechSynthesisUtterance = function (text) {
        this.text = text;
      };
    };
    const { page } = await openDocument(files.text, { init });
    await page.getByRole('button', { name: 'Read aloud', exact: true }).click();
    await page.locator('[data-testid="read-aloud-bar"]').waitFor();
    const spoken = await page.evaluate(() => window.__spoken[0]);
    assert.ok(spoken.text.startsWith('INVOICE NO. 2024-17'), spoken.text);
    assert.equal(spoken.lang, 'en-US');
    // The second span starts one character after the first one's end.
    const first = await page.locator('.text-layer [data-span-index="0"]').textContent();
    await page.evaluate((i) => window.__boundary(i), first.length + 1);
    await page.locator('.text-layer .read-highlight').waitFor();
    assert.equal(await page.locator('.text-layer .read-highlight').getAttribute('data-span-index'), '1');
    await page.getByRole('button', { name: 'Stop', exact: true }).click();
    await page.locator('.text-layer .read-highlight').waitFor({ state: 'detached' });
  });

  test('links: a button exactly over the rectangle; ask, open once, always allow, refusal as a notice; none with a tool', async () => {
    const opened = [];
    const { page } = await openDocument(files.text, {
      routes: {
        open_external_url: async (args, route) => {
          opened.push(args.url);
          if (opened.length === 3) {
            route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('url not allowed: not the product site') });
            return undefined;
          }
          return null;
        },
      },
    });
    const link = page.locator('[data-link-uri="https://example.org/terms"]');
    await link.waitFor();
    const box = await link.boundingBox();
    const canvas = await page.locator('canvas[data-page-canvas="0"]').boundingBox();
    const zoom = canvas.width / 612;
    assert.ok(Math.abs(box.x - canvas.x - 72 * zoom) < 1.5 && Math.abs(box.y - canvas.y - (792 - 455) * zoom) < 1.5, JSON.stringify({ box, canvas, zoom }));
    assert.ok(Math.abs(box.width - 128 * zoom) < 1.5 && Math.abs(box.height - 19 * zoom) < 1.5);
    await link.click();
    await page.getByRole('dialog', { name: 'Open link in your browser?' }).waitFor();
    await page.getByRole('button', { name: 'Open once' }).click();
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    await link.click();
    await page.getByRole('button', { name: 'Always allow' }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('folivane.links.autoOpen')), 'true');
    await link.click();
    await page.getByText('url not allowed: not the product site').first().waitFor();
    assert.deepEqual(opened, ['https://example.org/terms', 'https://example.org/terms', 'https://example.org/terms']);
    assert.equal(await page.locator('[role="dialog"]').count(), 0);
    for (const tool of ['highlight', 'rectangle', 'ink']) {
      await page.evaluate((t) => window.__folivane_test__.setAnnotationTool(t), tool);
      await page.waitForFunction(() => document.querySelectorAll('.link-button').length === 0);
      await page.evaluate(() => window.__folivane_test__.setAnnotationTool(null));
      await link.waitFor();
    }
  });

  describe('in-place editing with scripted answers', () => {
    const replaced = { replaced: true, reason: null, detail: null, font_substituted: false, usage_rights_invalidated: false };

    async function editing(answers = {}) {
      const sent = [];
      // The editing commands are answered in the page and listed in `sent`;
      // a case's own `routes` answer from outside it.
      const scripted = {
        begin_edit_group: null,
        end_edit_group: null,
        replace_text_span: answers.replace ?? replaced,
        replace_text_paragraph: answers.replace ?? replaced,
        set_text_run_style: { styled: true },
        format_text_span: { formatted: true },
      };
      for (const name of Object.keys(answers.routes ?? {})) delete scripted[name];
      const opened = await openDocument(answers.file ?? files.text, { routes: answers.routes ?? {}, init: answers.init ?? null, scripted, onScripted: (call) => sent.push(call) });
      await opened.page.getByRole('tab', { name: 'Edit', exact: true }).click();
      await opened.page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
      return { ...opened, sent };
    }

    // The group is closed after the editor has gone, in a later task: wait for
    // it instead of reading the list the moment the editor is detached.
    const groupClosed = async (sent) => {
      const until = Date.now() + 10000;
      while (!sent.some((s) => s.name === 'end_edit_group') && Date.now() < until) {
        await new Promise((done) => setTimeout(done, 20));
      }
    };

    const openEditorOn = async (page, text) => {
      const box = await spanBox(page, text);
      await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
      const editor = page.getByRole('textbox', { name: 'Edit text' });
      await editor.waitFor();
      await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'inline-text-editor');
      return editor;
    };
    const replaceAll = async (page, text) => {
      await page.keyboard.press('Control+a');
      if (text === '') await page.keyboard.press('Delete');
      else await page.keyboard.type(text);
    };
    const regionSum = (page, box) =>
      page.evaluate((b) => {
        const canvas = document.querySelector('canvas[data-page-canvas="0"]');
        const c = canvas.getBoundingClientRect();
        const sx = canvas.width / c.width;
        // The page image as shown: its pixels (read through a copy, since the
        // canvas may show them through the bitmap renderer) under the covers
        // laid over it.
        const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
        ctx.drawImage(canvas, 0, 0);
        for (const mask of canvas.parentElement.querySelectorAll('.page-text-mask')) {
          const m = mask.getBoundingClientRect();
          ctx.fillStyle = getComputedStyle(mask).backgroundColor;
          ctx.fillRect((m.left - c.left) * sx, (m.top - c.top) * sx, m.width * sx, m.height * sx);
        }
        const d = ctx.getImageData(Math.floor((b.x - c.left) * sx), Math.floor((b.y - c.top) * sx), Math.ceil(b.width * sx), Math.ceil(b.height * sx)).data;
        let dark = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 384) dark++;
        return dark;
      }, box);

    // The three cases below open text.pdf with the same scripted answers
    // and share that load (each load cost the browser most of a
    // processor-second); the two that send nothing come first. Before each
    // but the first, the editor the case before left open is closed with
    // Escape, which puts the page's text back, and the list of what was
    // sent is emptied, the notices dismissed; a page that cannot be brought
    // back so is loaded afresh.
    let sharedEditing = null;
    const editingShared = async () => {
      const reused = sharedEditing;
      if (reused?.load === loads && !reused.page.isClosed()) {
        const { page } = reused;
        const editor = page.getByTestId('inline-text-editor');
        for (let i = 0; i < 3 && (await editor.count()) > 0; i++) {
          await page.keyboard.press('Escape');
          await until(async () => (await editor.count()) === 0, 3000);
        }
        await page.mouse.click(5, 400);
        // The notices it raised are dismissed, as a user closes them.
        const notices = page.locator('.notice-stack .notice');
        for (let i = 0; i < 5 && (await notices.count()) > 0; i++) await notices.first().locator('button').click();
        if ((await editor.count()) === 0 && (await notices.count()) === 0) {
          reused.sent.length = 0;
          return reused;
        }
      }
      sharedEditing = await editing();
      return sharedEditing;
    };

    test('a line of two differently styled spans is refused with the multi-span explanation', async () => {
      const { page, sent } = await editingShared();
      const box = await spanBox(page, 'plain');
      const bold = await spanBox(page, 'bold');
      await page.mouse.move(box.x + 1, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(bold.x + bold.width - 2, bold.y + bold.height / 2, { steps: 4 });
      await page.mouse.up();
      await page.getByRole('button', { name: 'Edit text' }).click();
      await page.getByText('This line of text has several segments with different fonts or styles. Only single text segments are editable for now.').first().waitFor();
      assert.equal(await page.getByRole('textbox', { name: 'Edit text' }).count(), 0);
      assert.deepEqual(sent, []);
    });

    test('the same text sends nothing; empty text is refused and keeps the editor open', async () => {
      const { page, sent } = await editingShared();
      await openEditorOn(page, 'Total due');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      assert.deepEqual(sent, []);
      const editor = await openEditorOn(page, 'Total due');
      await replaceAll(page, '');
      await page.keyboard.press('Enter');
      await page.getByText('The replacement text must not be empty. Use the redaction tool to remove content.').first().waitFor();
      assert.equal(await editor.count(), 1);
      assert.deepEqual(sent, []);
    });

    test('a one-line span: the group, the raw text and the rectangle as anchor; the mask hides the old text and Escape brings it back', async () => {
      const { page, sent } = await editingShared();
      const box = await spanBox(page, 'Total due');
      const inkBefore = await regionSum(page, box);
      assert.ok(inkBefore > 0);
      const editor = await openEditorOn(page, 'Total due');
      await until(async () => (await regionSum(page, box)) === 0);
      assert.equal(await regionSum(page, box), 0, 'the mask covers the old text');
      await page.screenshot({ path: join(screens, 'text-edit-open.png') });
      await page.keyboard.press('Escape');
      await editor.waitFor({ state: 'detached' });
      assert.equal(await regionSum(page, box), inkBefore, 'Escape puts the pixels back');
      await openEditorOn(page, 'Total due');
      await replaceAll(page, 'Total paid: 0.00 EUR');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      await groupClosed(sent);
      assert.deepEqual(sent.map((s) => s.name), ['begin_edit_group', 'replace_text_span', 'end_edit_group']);
      assert.deepEqual(sent[0].args, { label: 'edit-text' });
      const request = sent[1].args.request;
      assert.equal(request.original_text, 'Total due: 1,250.00 EUR');
      assert.equal(request.replacement_text, 'Total paid: 0.00 EUR');
      assert.equal(request.page_index, 0);
      assert.ok(Math.abs(request.anchor.x - 72) < 1 && Math.abs(request.anchor.y - 560) < 4, JSON.stringify(request.anchor));
    });

    // At half size a 12 pt line is 6 px high, and the editor shows it at its
    // least size of 10 px: its text runs past the line it replaces. The box
    // grows with the text and is filled with the cover's colour, so nothing
    // of the page shows through the text being typed.
    const darkTheme = () => localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }));
    for (const [look, init] of [['light', null], ['dark', darkTheme]]) {
      test(`zoomed out, the editor holds all of its text and hides the page under it (${look})`, async () => {
        const { page } = await editing({ init });
        await page.evaluate(() => window.__folivane_test__.viewer.setZoom(0.5));
        await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 0.5);
        await page.waitForTimeout(600);
        await openEditorOn(page, 'Total due');
        await page.locator('.page-text-mask').waitFor();
        const shown = () =>
          page.evaluate(() => {
            const editor = document.querySelector('[data-testid="inline-text-editor"]');
            const mask = document.querySelector('.page-text-mask');
            return { fontSize: getComputedStyle(editor).fontSize, fill: getComputedStyle(editor).backgroundColor, cover: getComputedStyle(mask).backgroundColor, overflow: editor.scrollWidth - editor.clientWidth };
          });
        // The format bar, wider than the page at this size, wraps its buttons
        // and stays on the page: none of them is cut at the page's edge.
        const bar = await page.evaluate(() => {
          const pill = document.querySelector('[data-testid="text-format-pill"]');
          const within = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
          const pageBox = pill.closest('.page-text-overlay').getBoundingClientRect();
          const pillBox = pill.getBoundingClientRect();
          const controls = [...pill.querySelectorAll('button, .pill-size')].map((c) => c.getBoundingClientRect());
          return { page: pageBox.width, pill: pillBox.width, onPage: within(pillBox, pageBox), cut: controls.filter((c) => !within(c, pillBox) || !within(c, pageBox)).length, controls: controls.length };
        });
        await page.screenshot({ path: join(screens, `text-edit-zoomed-out-bar-${look}.png`) });
        assert.ok(bar.page < 450, `the page is ${bar.page} px wide`);
        assert.ok(bar.onPage && bar.cut === 0 && bar.controls === 12, JSON.stringify(bar));
        const before = await shown();
        assert.equal(before.fontSize, '10px');
        assert.equal(before.fill, before.cover);
        assert.ok(before.overflow <= 0, `the text runs ${before.overflow} px out of its box`);
        await page.keyboard.press('End');
        await page.keyboard.type(' and more words after it');
        const typed = await shown();
        assert.ok(typed.overflow <= 0, `typed text runs ${typed.overflow} px out of its box`);
        await page.screenshot({ path: join(screens, `text-edit-zoomed-out-${look}.png`) });
        await page.keyboard.press('Escape');
      });
    }

    test('a three-line paragraph of one span per line goes through replace_text_paragraph', async () => {
      const { page, sent } = await editing();
      await openEditorOn(page, 'Payments are due');
      await replaceAll(page, 'One paragraph of new text.');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      await until(() => sent.some((s) => s.name === 'replace_text_paragraph'));
      const paragraph = sent.find((s) => s.name === 'replace_text_paragraph');
      assert.ok(paragraph, JSON.stringify(sent.map((s) => s.name)));
      assert.deepEqual(paragraph.args.request.lines.map((l) => l.text), BODY);
    });

    test('text and bold changed together: the replacement, then the style addressed with the new text', async () => {
      const { page, sent } = await editing();
      await openEditorOn(page, 'Total due');
      await replaceAll(page, 'Grand total');
      await page.getByTestId('text-format-pill').getByRole('button', { name: 'Bold', exact: true }).click();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      await groupClosed(sent);
      assert.deepEqual(sent.map((s) => s.name), ['begin_edit_group', 'replace_text_span', 'set_text_run_style', 'end_edit_group']);
      assert.deepEqual(sent[2].args.request, { page_index: 0, original_text: 'Grand total', bold: true, italic: null });
    });

    for (const [reason, title, detailShown] of [
      ['document-signed', 'The document is signed', false],
      ['xyz', 'Something went wrong', true],
    ]) {
      test(`a refusal "${reason}" shows the banner and keeps the editor open`, async () => {
        const { page, sent } = await editing({ replace: { replaced: false, reason, detail: null } });
        const editor = await openEditorOn(page, 'Total due');
        const body = page.locator('.shell-body');
        const before = await body.boundingBox();
        await replaceAll(page, 'Changed');
        await page.keyboard.press('Enter');
        const banner = page.locator('[data-testid="text-rejection-banner"]');
        await banner.waitFor();
        await page.screenshot({ path: join(screens, `text-rejection-banner-${reason}.png`) });
        // The banner floats over the document: nothing below it moves.
        assert.deepEqual(await body.boundingBox(), before);
        const text = await banner.textContent();
        assert.ok(text.includes('This text was not changed') && text.includes(title) && text.includes(reason), text);
        assert.equal(text.includes('Reason reported by the PDF engine: xyz'), detailShown);
        assert.equal(await editor.count(), 1);
        assert.equal(sent.at(-1).name, 'end_edit_group');
      });
    }

    test("the edit panel's size and colour controls keep the editor open and go out with the commit", async () => {
      const { page, sent } = await editing();
      const panel = page.getByTestId('edit-panel');
      await panel.waitFor();
      assert.equal(await panel.getByTestId('edit-panel-size').count(), 0, 'no size while nothing is edited');
      await openEditorOn(page, 'Total due');
      assert.equal(await panel.getByTestId('edit-panel-size').textContent(), '12 pt');
      await panel.getByRole('button', { name: 'Larger' }).click();
      await panel.getByRole('button', { name: 'Larger' }).click();
      await panel.getByRole('button', { name: 'Color #dc2626' }).click();
      assert.equal(await panel.getByTestId('edit-panel-size').textContent(), '14 pt');
      assert.equal(await page.getByTestId('text-format-pill').locator('.pill-size').textContent(), '14 pt', 'the format bar shows the same size');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'inline-text-editor', 'the panel keeps the focus in the editor');
      await page.screenshot({ path: join(screens, 'edit-panel-light-en.png') });
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      await groupClosed(sent);
      assert.deepEqual(sent.map((s) => s.name), ['begin_edit_group', 'format_text_span', 'end_edit_group']);
      const request = sent[1].args.request;
      assert.equal(request.original_text, 'Total due: 1,250.00 EUR');
      assert.equal(request.font_size, 14);
      assert.deepEqual(request.color.map((c) => Math.round(c * 255)), [0xdc, 0x26, 0x26]);
    });

    test('the edit panel while editing, dark and right to left (screenshots)', async () => {
      for (const [lang, theme] of [['en', 'dark'], ['ar', 'light'], ['ar', 'dark']]) {
        const page = await nextTab();
        await page.addInitScript(
          ([l, th]) => {
            localStorage.clear();
            localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: th }));
            localStorage.setItem('folivane-lang', l);
          },
          [lang, theme],
        );
        await answerInPage(page, { take_pending_opens: [files.text] });
        await page.goto(app.url);
        await page.locator('.text-layer [data-span-index]').first().waitFor({ timeout: 30000 });
        await page.locator('.mode-tab').nth(1).click();
        await page.getByTestId('edit-panel').waitFor();
        await page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
        const box = await spanBox(page, 'Total due');
        await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
        await page.getByTestId('edit-panel-size').waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr');
        await page.screenshot({ path: join(screens, `edit-panel-${theme}-${lang}.png`) });
      }
    });

    test('against the real core: a Ghostscript line replaced in place, saved, read back by pdftotext, and undone', async () => {
      const { page, calls } = await openDocument(files.ghostscript);
      await page.getByRole('tab', { name: 'Edit', exact: true }).click();
      await page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(screens, 'text-edit-real-before.png') });
      await openEditorOn(page, 'Quarterly report');
      // The line keeps its font: no resource is added.
      await replaceAll(page, 'Quarterly report for the boat');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      await until(() => calls.some((c) => c.name === 'replace_text_span'));
      const answered = calls.find((c) => c.name === 'replace_text_span');
      assert.ok(answered, JSON.stringify(calls.map((c) => c.name)));
      await page.locator('.text-layer [data-span-index]', { hasText: 'the boat' }).first().waitFor({ timeout: 20000 });
      await page.waitForTimeout(500);
      await page.screenshot({ path: join(screens, 'text-edit-real-after.png') });
      const saved = files.ghostscript.replace(/\.pdf$/, '-edited.pdf');
      assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
      const text = execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' });
      assert.ok(text.includes('for the boat') && !text.includes('for the board'), text);
      const fonts = execFileSync('pdffonts', [saved], { encoding: 'utf8' });
      assert.equal(fonts.trim().split('\n').length - 2, execFileSync('pdffonts', [files.ghostscript], { encoding: 'utf8' }).trim().split('\n').length - 2, 'no font was added');
      await page.keyboard.press('Control+z');
      await page.locator('.text-layer [data-span-index]', { hasText: 'the board' }).first().waitFor({ timeout: 20000 });
      const again = files.ghostscript.replace(/\.pdf$/, '-undone.pdf');
      assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), again), null);
      const back = execFileSync('pdftotext', [again, '-'], { encoding: 'utf8' });
      assert.ok(back.includes(GS_LINE) && !back.includes('the boat'), back);
      assert.ok(readFileSync(again).length > 0);
    });

    test('against the real core: a size step and a swatch restyle only the picked run; saved, mutool and pdftotext agree', async () => {
      const { page, calls } = await openDocument(files.ghostscript);
      await page.getByRole('tab', { name: 'Edit', exact: true }).click();
      await page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
      const panel = page.getByTestId('edit-panel');
      await openEditorOn(page, 'Prepared by');
      await page.screenshot({ path: join(screens, 'text-format-real-before.png') });
      await panel.getByRole('button', { name: 'Larger' }).click();
      await panel.getByRole('button', { name: 'Color #dc2626' }).click();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      const until = Date.now() + 20000;
      while (!calls.some((c) => c.name === 'end_edit_group') && Date.now() < until) await page.waitForTimeout(50);
      assert.ok(calls.some((c) => c.name === 'format_text_span'), JSON.stringify(calls.map((c) => c.name)));
      await page.waitForTimeout(1500);
      await page.screenshot({ path: join(screens, 'text-format-real-after.png') });
      const saved = files.ghostscript.replace(/\.pdf$/, '-formatted.pdf');
      assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
      assert.equal(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }), execFileSync('pdftotext', [files.ghostscript, '-'], { encoding: 'utf8' }));
      // mutool: the picked line at its new size, the other line at its own.
      const trace = execFileSync('mutool', ['trace', saved], { encoding: 'utf8' });
      const sizes = [...trace.matchAll(/<span [^>]*trm="([^ "]+)[^>]*>\s*<g unicode="(.)"/g)].map((m) => [m[2], Number(m[1])]);
      assert.deepEqual(sizes.find(([c]) => c === 'P'), ['P', 13], JSON.stringify(sizes));
      assert.deepEqual(sizes.find(([c]) => c === 'Q'), ['Q', 18], JSON.stringify(sizes));
    });

    test('against the real core: Liberation Serif, Bold and a size step on one run; saved, pdffonts lists the embedded subsets', async () => {
      const { page, calls } = await openDocument(files.ghostscript);
      await page.getByRole('tab', { name: 'Edit', exact: true }).click();
      await page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(screens, 'text-font-real-before.png') });
      const panel = page.getByTestId('edit-panel');
      await openEditorOn(page, 'Prepared by');
      const select = page.getByTestId('typeface-select');
      await page.waitForFunction(() => !document.querySelector('[data-testid="typeface-select"]').disabled);
      await select.selectOption('LiberationSerif');
      await page.getByTestId('text-format-pill').getByRole('button', { name: 'Bold', exact: true }).click();
      await panel.getByRole('button', { name: 'Larger' }).click();
      await page.screenshot({ path: join(screens, 'text-font-real-choosing.png') });
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      const until = Date.now() + 20000;
      while (!calls.some((c) => c.name === 'end_edit_group') && Date.now() < until) await page.waitForTimeout(50);
      const names = calls.map((c) => c.name);
      assert.ok(names.includes('set_text_run_font') && names.includes('set_text_run_style'), JSON.stringify(names));
      assert.ok(names.indexOf('set_text_run_font') < names.indexOf('set_text_run_style'), JSON.stringify(names));
      await page.waitForTimeout(1500);
      await page.screenshot({ path: join(screens, 'text-font-real-after.png') });
      const saved = files.ghostscript.replace(/\.pdf$/, '-typeface.pdf');
      assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
      const fonts = execFileSync('pdffonts', [saved], { encoding: 'utf8' });
      // The picked run in the bold face of the chosen family, embedded as a
      // subset; the other line keeps its Helvetica.
      assert.match(fonts, /[A-Z]{6}\+LiberationSerif-Bold\s+CID TrueType\s+Identity-H\s+yes yes yes/, fonts);
      assert.match(fonts, /^Helvetica\s/m, fonts);
      assert.equal(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }), execFileSync('pdftotext', [files.ghostscript, '-'], { encoding: 'utf8' }));
      const trace = execFileSync('mutool', ['trace', saved], { encoding: 'utf8' });
      const sizes = [...trace.matchAll(/<span [^>]*font="([^"]+)"[^>]*trm="([^ "]+)[^>]*>\s*<g unicode="(.)"/g)].map((m) => [m[3], m[1], Number(m[2])]);
      assert.deepEqual(sizes.find(([c]) => c === 'P').slice(2), [13], JSON.stringify(sizes));
      assert.deepEqual(sizes.find(([c]) => c === 'Q'), ['Q', 'Helvetica', 18], JSON.stringify(sizes));
    });

    for (const [look, storage] of [
      ['light', {}],
      ['dark', { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) }],
      ['arabic', { 'folivane-lang': 'ar' }],
    ]) {
      test(`the typeface, bold and italic controls of a picked run (${look})`, async () => {
        const init = (entries) => {
          for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
        };
        const page = await nextTab();
        await page.addInitScript(() => localStorage.clear());
        await page.addInitScript(init, storage);
        await answerInPage(page, { take_pending_opens: [files.ghostscript] });
        await page.goto(app.url);
        await page.locator('.text-layer [data-span-index]').first().waitFor({ timeout: 30000 });
        if (look === 'arabic') assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
        await page.locator('[data-testid="edit-tab"], [role="tab"]').nth(1).click();
        await page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
        // By its test id: the editor's accessible name is translated.
        const box = await spanBox(page, 'Prepared by');
        await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
        await page.getByTestId('inline-text-editor').waitFor();
        await page.waitForFunction(() => !document.querySelector('[data-testid="typeface-select"]').disabled);
        await page.getByTestId('typeface-select').selectOption('LiberationSerif');
        await page.getByTestId('text-format-pill').getByRole('button').first().click();
        await page.screenshot({ path: join(screens, `text-font-controls-${look}.png`) });
        await page.keyboard.press('Escape');
      });
    }

    // Selects `word` in the open editor, as a double click on it does.
    const selectInEditor = (page, word) =>
      page.evaluate((w) => {
        const editor = document.querySelector('[data-testid="inline-text-editor"]');
        const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const at = n.data.indexOf(w);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(n, at);
          range.setEnd(n, at + w.length);
          getSelection().removeAllRanges();
          getSelection().addRange(range);
          return true;
        }
        return false;
      }, word);
    const openTex = async () => {
      const opened = await openDocument(files.tex);
      await opened.page.getByRole('tab', { name: 'Edit', exact: true }).click();
      await opened.page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.dataset.interaction === 'full');
      await opened.page.waitForTimeout(300);
      return opened;
    };
    // The heading case only opens editors and closes them: the case after
    // it changes the page in the same load (each load cost the browser most
    // of a processor-second), once no editor is left open; else it loads
    // afresh.
    let sharedTex = null;
    const openTexShared = async () => {
      const reused = sharedTex;
      sharedTex = null;
      if (reused?.load === loads && !reused.page.isClosed()) {
        const editor = reused.page.getByTestId('inline-text-editor');
        for (let i = 0; i < 3 && (await editor.count()) > 0; i++) {
          await reused.page.keyboard.press('Escape');
          await until(async () => (await editor.count()) === 0, 3000);
        }
        if ((await editor.count()) === 0) {
          reused.calls.length = 0;
          return reused;
        }
      }
      sharedTex = await openTex();
      return sharedTex;
    };
    const committed = async (page, calls) => {
      await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'), null, { timeout: 20000 });
      const until = Date.now() + 20000;
      const ends = calls.filter((c) => c.name === 'end_edit_group').length;
      while (calls.filter((c) => c.name === 'end_edit_group').length < Math.max(ends, 1) && Date.now() < until) await page.waitForTimeout(50);
    };
    const saveAs = async (page, path) => assert.equal(await page.evaluate((p) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path: p }), path), null);
    const layoutLines = (path) =>
      execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' })
        .split('\n')
        .map((l) => l.trim().replace(/\s+/g, ' '))
        .filter((l) => l && l !== '\f');
    // The editor's own text, as the user sees it.
    const editorText = (page) => page.evaluate(() => document.querySelector('[data-testid="inline-text-editor"]').innerText.replace(/\s+/g, ' ').trim());

    test('against the real core: a word of a justified pdfTeX paragraph changed (describez, explains); the other lines keep their text, pdftotext reads it', async (t) => {
      if (!files.tex) return t.skip('pdftex is not installed');
      for (const word of ['describez', 'explains']) {
        const { page, calls } = await openTex();
        const answers = [];
        page.on('response', async (r) => {
          if (r.url().endsWith('/invoke/replace_text_paragraph')) answers.push(await r.json().catch(() => null));
        });
        await openEditorOn(page, 'main graph can be');
        assert.equal(await editorText(page), TEX_PARAGRAPH);
        assert.ok(await selectInEditor(page, 'describes'));
        await page.keyboard.type(word);
        await page.screenshot({ path: join(screens, `text-tex-paragraph-${word}-editing.png`) });
        await page.keyboard.press('Enter');
        await committed(page, calls);
        await page.locator('.text-layer [data-span-index]', { hasText: word }).first().waitFor({ timeout: 20000 });
        assert.equal(await page.locator('[data-testid="text-rejection-banner"]').count(), 0);
        assert.deepEqual(answers.map((a) => a?.replaced), [true], JSON.stringify(answers));
        await page.waitForTimeout(800);
        await page.screenshot({ path: join(screens, `text-tex-paragraph-${word}-after.png`) });
        const saved = files.tex.replace(/\.pdf$/, `-${word}.pdf`);
        await saveAs(page, saved);
        const before = layoutLines(files.tex);
        const after = layoutLines(saved);
        assert.equal(after[0], before[0].replace('describes', word), after[0]);
        assert.deepEqual(after.slice(1), before.slice(1));
      }
    });

    test('against the real core: six centred heading lines open one at a time', async (t) => {
      if (!files.tex) return t.skip('pdftex is not installed');
      const { page } = await openTexShared();
      for (const heading of ['Second heading line', 'Fifth heading line']) {
        await openEditorOn(page, heading);
        assert.equal(await editorText(page), heading);
        await page.screenshot({ path: join(screens, 'text-tex-heading-editor.png') });
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => !document.querySelector('[data-testid="inline-text-editor"]'));
      }
    });

    test('against the real core: Liberation Sans on a pdfTeX paragraph keeps its words apart (pdftotext, mutool)', async (t) => {
      if (!files.tex) return t.skip('pdftex is not installed');
      const { page, calls } = await openTexShared();
      await openEditorOn(page, 'main graph can be');
      await page.waitForFunction(() => !document.querySelector('[data-testid="typeface-select"]').disabled);
      await page.getByTestId('typeface-select').selectOption('LiberationSans');
      await page.keyboard.press('Enter');
      await committed(page, calls);
      assert.ok(calls.some((c) => c.name === 'set_text_run_font'), JSON.stringify(calls.map((c) => c.name)));
      assert.equal(await page.locator('.notice', { hasText: 'could not' }).count(), 0);
      await page.waitForTimeout(1200);
      await page.screenshot({ path: join(screens, 'text-tex-typeface-after.png') });
      const saved = files.tex.replace(/\.pdf$/, '-sans.pdf');
      await saveAs(page, saved);
      assert.match(execFileSync('pdffonts', [saved], { encoding: 'utf8' }), /[A-Z]{6}\+LiberationSans\s+CID TrueType/);
      const words = (t) => t.replace(/\s+/g, ' ');
      const poppler = words(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }));
      const mupdf = words(execFileSync('mutool', ['draw', '-q', '-F', 'txt', saved, '1'], { encoding: 'utf8' }));
      for (const text of [poppler, mupdf]) {
        assert.ok(text.includes('We prove that a version of the layout is stable.'), text);
        assert.ok(text.includes('This language describes three main kinds of objects'), text);
      }
    });

    test('against the real core: a changed word of a CMR9 line made bold in the same step, and Larger from 8.97 pt to 10 pt; pdffonts, pdftotext, mutool', async (t) => {
      if (!files.tex) return t.skip('pdftex is not installed');
      const { page, calls } = await openTex();
      const panel = page.getByTestId('edit-panel');
      await openEditorOn(page, 'This line is set at');
      assert.ok(await selectInEditor(page, 'set'));
      await page.keyboard.type('put');
      await page.getByTestId('text-format-pill').getByRole('button', { name: 'Bold', exact: true }).click();
      await page.screenshot({ path: join(screens, 'text-tex-bold-choosing.png') });
      await page.keyboard.press('Enter');
      await committed(page, calls);
      const names = calls.map((c) => c.name);
      assert.ok(names.includes('replace_text_span') && names.includes('set_text_run_style'), JSON.stringify(names));
      assert.equal(await page.locator('.notice', { hasText: 'style could not be applied' }).count(), 0);
      await page.locator('.text-layer [data-span-index]', { hasText: 'is put at' }).first().waitFor({ timeout: 20000 });
      await openEditorOn(page, 'A second line at');
      await panel.getByRole('button', { name: 'Larger' }).click();
      await page.keyboard.press('Enter');
      await committed(page, calls);
      assert.ok(calls.some((c) => c.name === 'format_text_span'), JSON.stringify(calls.map((c) => c.name)));
      await page.waitForTimeout(1200);
      await page.screenshot({ path: join(screens, 'text-tex-bold-larger-after.png') });
      const saved = files.tex.replace(/\.pdf$/, '-bold.pdf');
      await saveAs(page, saved);
      // CMR9's subset lacks a letter of "put": the line is set in the standard
      // serif substitute, whose bold face is Times-Bold.
      assert.match(execFileSync('pdffonts', [saved], { encoding: 'utf8' }), /^(Times-Bold|[A-Z]{6}\+LiberationSerif-Bold)\s/m);
      const text = execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' });
      assert.ok(text.includes('This line is put at nine points.'), text);
      const trace = execFileSync('mutool', ['trace', saved], { encoding: 'utf8' });
      const sizes = [...trace.matchAll(/<span [^>]*font="([^"]+)"[^>]*trm="([^ "]+)[^>]*>\s*<g unicode="(.)"/g)].map((m) => [m[3], m[1], Number(m[2])]);
      assert.deepEqual(
        sizes.filter(([c]) => c === 'A').map((x) => x[2]),
        [10],
        JSON.stringify(sizes.filter(([c]) => c === 'A')),
      );
      assert.ok(sizes.some(([c, font]) => c === 'T' && /Bold/.test(font)), JSON.stringify(sizes.filter(([c]) => c === 'T')));
    });

    test('the typeface select lists the installed families and disables a face that may not be embedded', async () => {
      // From the start: the editor asks for the list once, when it starts.
      const locked = { family: 'Locked Sans', faces: [{ id: 'locked-1', family: 'Locked Sans', style: 'Regular', weight: 400, italic: false, embeddable: false, refusal: 'restricted' }] };
      const list_system_fonts = async (_args, route) => [...(await (await route.fetch()).json()), locked];
      const { page } = await editing({ routes: { list_system_fonts } });
      await openEditorOn(page, 'Total due');
      const select = page.getByTestId('typeface-select');
      await page.waitForFunction(() => !document.querySelector('[data-testid="typeface-select"]').disabled);
      const families = await select.locator('optgroup').count();
      const installed = JSON.parse(execFileSync(join(desktop, '..', 'folivane-tool'), ['invoke', 'list_system_fonts', '{}'], { encoding: 'utf8' }));
      const list = installed.ok;
      assert.equal(families, list.length + 1);
      const lockedFace = select.locator('option[value="locked-1"]');
      assert.equal(await lockedFace.isDisabled(), true);
      assert.equal(await lockedFace.getAttribute('title'), "Locked Sans: the font's licence does not allow embedding it in a PDF");
    });
  });
});
