// The export dialog, compression, properties, PDF/A check, settings and the
// update check against the real core over the loopback bridge, in chromium.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop } from './harness.mjs';
import { writeContentPdf, writeTablePdf } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });

// A release description signed like minisign does, with a key of this test
// only: the program's configured key is another, so the check must refuse it.
function writeForeignSignedFeed(dir, version) {
  const { privateKey } = generateKeyPairSync('ed25519');
  const body = JSON.stringify({ version, notes: 'test', fixed_feedback: [] });
  const sig = sign(null, Buffer.from(body), privateKey);
  const block = Buffer.concat([Buffer.from('Ed'), randomBytes(8), sig]);
  const trusted = 'timestamp:0';
  const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
  const feed = join(dir, 'release.json');
  writeFileSync(feed, body);
  writeFileSync(`${feed}.minisig`, `untrusted comment: test\n${block.toString('base64')}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`);
  return `file://${feed}`;
}

describe('export, compression, properties and settings over the bridge', { skip }, () => {
  let app, home, browser, tab, docs;

  before(async () => {
    home = freshHome();
    docs = join(home.home, 'Documents');
    mkdirSync(docs);
    const feed = writeForeignSignedFeed(home.home, '1.2.0');
    app = await startDesktop(['--http-bridge', '--test-hooks'], { ...home.env, FOLIVANE_UPDATE_FEED: feed });
    browser = await launchChromium(join(home.home, 'chromium'));
    // Every case loads its page in this one tab, emptied of the case before.
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  async function openDocument(path, storage = {}) {
    const page = await tab();
    const calls = [];
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    await answerInPage(page, { take_pending_opens: path ? [path] : [] });
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push({ name: decodeURIComponent(url.pathname.slice('/invoke/'.length)), args: r.postDataJSON?.() ?? null });
    });
    await page.goto(app.url);
    await page.locator(path ? '[data-testid="tool-panel"]' : '[data-testid="welcome"]').waitFor({ timeout: 30000 });
    return { page, calls };
  }

  const taskLabel = (page, text) => page.locator('.task-label', { hasText: text }).first().waitFor({ timeout: 60000 });
  // A failed export is told once: the task names the export, the notice in
  // the corner says why, and those words are nowhere else on the page.
  const toldOnce = async (page, label, why) => {
    await page.locator('.task-label', { hasText: new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }).first().waitFor({ timeout: 60000 });
    await page.locator('.notice', { hasText: why }).first().waitFor({ timeout: 20000 });
    const times = await page.evaluate((words) => document.body.innerText.split(words).length - 1, why);
    assert.equal(times, 1, `"${why}" shown ${times} times`);
  };
  const exportDialog = async (page, format) => {
    await page.getByRole('button', { name: 'Share' }).click();
    await page.getByRole('menuitem', { name: /Export as/ }).click();
    await page.locator('[data-testid="export-dialog"]').waitFor();
    if (format) await page.locator('[data-testid="export-dialog"] select').selectOption(format);
  };

  test('export: Save As cancelled, JPEG of 12 pages against pdftoppm, Markdown, compressed PDF', async () => {
    const file = writeContentPdf(join(docs, 'twelve.pdf'), 12);
    const { page, calls } = await openDocument(file);

    await exportDialog(page, 'jpeg');
    await page.screenshot({ path: join(screens, 'export-dialog.png') });
    const out = join(docs, 'jpeg');
    mkdirSync(out);
    await page.getByRole('radio', { name: 'All pages (12)' }).click();
    await app.hook('dialogs', [out]);
    // Kept in the page and read once done: an exposed function would be
    // bound to the tab for good, and the next case would need a new one.
    await page.evaluate(() => {
      window.__progress = [];
      new MutationObserver(() => {
        const bar = document.querySelector('.task-progress > span');
        if (bar) window.__progress.push(bar.style.width);
      }).observe(document.body, { subtree: true, attributes: true, childList: true });
    });
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await taskLabel(page, '12 pages exported as JPEG');
    const names = readdirSync(out).sort();
    assert.deepEqual(names, Array.from({ length: 12 }, (_, i) => `page-${String(i + 1).padStart(4, '0')}.jpg`));
    const progress = await page.evaluate(() => window.__progress);
    const seen = [...new Set(progress.map((w) => Number.parseFloat(w)))];
    for (const step of seen) assert.ok(step === 0 || Array.from({ length: 12 }, (_, n) => Math.round((100 / 12) * (n + 1))).includes(step), `progress ${step}`);

    // Each page against pdftoppm at 150 dpi: same size, PSNR after a 3 x 3 blur at least 30 dB.
    const ref = join(docs, 'ref');
    mkdirSync(ref);
    run('pdftoppm', ['-r', '150', '-jpeg', file, join(ref, 'p')]);
    const refs = readdirSync(ref).sort();
    assert.equal(refs.length, 12);
    const scores = [];
    for (let i = 0; i < 12; i++) {
      const ours = readFileSync(join(out, names[i])).toString('base64');
      const theirs = readFileSync(join(ref, refs[i])).toString('base64');
      scores.push(
        await page.evaluate(async ([a, b]) => {
          const load = async (b64) => {
            const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], { type: 'image/jpeg' }));
            const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
            ctx.drawImage(bitmap, 0, 0);
            return { w: bitmap.width, h: bitmap.height, d: ctx.getImageData(0, 0, bitmap.width, bitmap.height).data };
          };
          const [x, y] = [await load(a), await load(b)];
          if (x.w !== y.w || x.h !== y.h) return { size: [x.w, x.h, y.w, y.h] };
          const blur = (img) => {
            const out = new Float32Array(img.w * img.h * 3);
            for (let r = 0; r < img.h; r++)
              for (let c = 0; c < img.w; c++)
                for (let k = 0; k < 3; k++) {
                  let sum = 0;
                  let n = 0;
                  for (let dr = -1; dr <= 1; dr++)
                    for (let dc = -1; dc <= 1; dc++) {
                      const rr = r + dr;
                      const cc = c + dc;
                      if (rr < 0 || cc < 0 || rr >= img.h || cc >= img.w) continue;
                      sum += img.d[(rr * img.w + cc) * 4 + k];
                      n++;
                    }
                  out[(r * img.w + c) * 3 + k] = sum / n;
                }
            return out;
          };
          const [p, q] = [blur(x), blur(y)];
          let se = 0;
          for (let i = 0; i < p.length; i++) se += (p[i] - q[i]) ** 2;
          const mse = se / p.length;
          return { psnr: mse === 0 ? 99 : 10 * Math.log10((255 * 255) / mse) };
        }, [ours, theirs]),
      );
    }
    for (const [i, s] of scores.entries()) assert.ok(s.psnr >= 30, `page ${i + 1}: ${JSON.stringify(s)}`);
    console.log(`# JPEG pages against pdftoppm -r 150: PSNR after blur ${scores.map((s) => s.psnr.toFixed(1)).join(' ')}`);

    await exportDialog(page);
    assert.equal(await page.locator('[data-testid="export-dialog"] select').inputValue(), 'pdf');
    await page.locator('[data-testid="export-dialog"] select').selectOption('png');
    assert.equal(await page.getByRole('radio', { name: /Current page/ }).isChecked(), true);
    // Markdown: the real export, on a worker of the core.
    await page.locator('[data-testid="export-dialog"] select').selectOption('markdown');
    const md = join(docs, 'twelve.md');
    await app.hook('dialogs', [md]);
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await taskLabel(page, 'Markdown exported');
    const markdown = readFileSync(md, 'utf8');
    assert.ok(markdown.includes('# Page 1\n') && markdown.includes('# Page 12\n'), markdown.slice(0, 300));
    await exportDialog(page);
    await page.locator('[data-testid="export-dialog"] select').selectOption('tables_xlsx');
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await toldOnce(page, 'Export error: Tables to Excel (.xlsx) - Preview', 'No tables were recognised in this document.');
    assert.equal(await page.locator('[data-testid="export-dialog"]').count(), 1, 'a failure before the dialog closed leaves it open');

    await page.locator('[data-testid="export-dialog"] select').selectOption('compressed_pdf');
    const small = join(docs, 'small.pdf');
    await app.hook('dialogs', [small]);
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await taskLabel(page, 'Compressed PDF exported');
    assert.ok(statSync(small).size < statSync(file).size, `${statSync(small).size} < ${statSync(file).size}`);
    run('qpdf', ['--check', small]);

    // A cancelled Save As keeps the dialog open and the document dirty.
    await page.getByRole('button', { name: 'Document properties' }).first().click();
    await page.getByRole('textbox', { name: 'Author' }).fill('Ada Lovelace');
    await page.getByRole('button', { name: 'Save properties' }).click();
    await taskLabel(page, 'Properties saved');
    assert.deepEqual(calls.find((c) => c.name === 'set_metadata').args, { title: null, author: 'Ada Lovelace' });
    await exportDialog(page, 'pdf');
    await app.hook('dialogs', [null]);
    const asked = page.waitForResponse((r) => r.url().endsWith('/invoke/save_pdf_as_dialog'), { timeout: 60000 });
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await asked;
    await page.getByRole('button', { name: 'Export', exact: true }).waitFor();
    assert.equal(await page.locator('[data-testid="export-dialog"]').count(), 1);
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.locator('[data-testid="unsaved-dot"]').count(), 1);
    const saved = page.waitForResponse((r) => r.url().endsWith('/invoke/save_pdf'), { timeout: 60000 });
    await page.locator('[data-testid="unsaved-dot"]').waitFor();
    await page.keyboard.press('Control+s');
    await saved;
    assert.match(run('pdfinfo', [file]), /Author:\s+Ada Lovelace/);
  });

  test('Word, Excel and PowerPoint: each office export of a two-page file, read back by python-docx, openpyxl and LibreOffice; a refused path', async () => {
    const file = writeContentPdf(join(docs, 'two.pdf'), 2);
    const { page, calls } = await openDocument(file);
    await page.getByRole('button', { name: 'Share' }).click();
    assert.equal(await page.getByRole('menuitem', { name: /Export as/ }).locator('.menu-value').textContent(), 'PDF / Word / JPG');
    await page.keyboard.press('Escape');
    await exportDialog(page);
    for (const format of ['docx', 'xlsx', 'pptx']) {
      const option = page.locator(`[data-testid="export-dialog"] option[value="${format}"]`);
      assert.equal(await option.isDisabled(), false, format);
      assert.doesNotMatch(await option.textContent(), /Not available/);
    }
    await page.getByRole('button', { name: 'Cancel' }).click();
    const rows = [
      ['docx', 'Word document exported'],
      ['xlsx', 'Excel spreadsheet exported'],
      ['pptx', 'PowerPoint presentation exported'],
    ];
    for (const [format, done] of rows) {
      await exportDialog(page, format);
      await app.hook('dialogs', [join(docs, `two.${format}`)]);
      await page.getByRole('button', { name: 'Export', exact: true }).click();
      await taskLabel(page, done);
      // The save dialog was opened on the document's name with the format's
      // extension, in the document's folder.
      assert.equal(calls.filter((c) => c.name === 'plugin:dialog|save').at(-1).args.defaultPath, join(docs, `two.${format}`));
    }
    await page.screenshot({ path: join(screens, 'export-office-done.png') });
    await page.getByText('To Word, Excel, JPG…').first().waitFor();
    const paragraphs = JSON.parse(run('/usr/bin/python3', ['-c', 'import json,sys,docx; print(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs]))', join(docs, 'two.docx')]));
    assert.ok(paragraphs.some((p) => p.includes('Page 2')), JSON.stringify(paragraphs));
    const sheets = JSON.parse(run('/usr/bin/python3', ['-c', 'import json,sys,openpyxl; print(json.dumps(openpyxl.load_workbook(sys.argv[1]).sheetnames))', join(docs, 'two.xlsx')]));
    assert.ok(sheets.length >= 1, JSON.stringify(sheets));
    const lo = join(home.home, 'lo');
    execFileSync('soffice', ['--headless', '--norestore', '--convert-to', 'pdf', '--outdir', lo, join(docs, 'two.pptx')], { env: { ...process.env, HOME: home.home }, stdio: 'ignore', timeout: 300000 });
    assert.match(run('pdfinfo', [join(lo, 'two.pdf')]), /Pages:\s+2\n/);

    // The dialog's answer is checked by the core before anything is written.
    await exportDialog(page, 'docx');
    await app.hook('dialogs', [join(docs, 'x.pdf')]);
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await toldOnce(page, 'Export error: Word document (.docx)', "Unsupported file extension '.pdf'. Allowed: docx");
    await page.screenshot({ path: join(screens, 'export-error-told-once.png') });
  });

  // The core refuses a presentation of more than 500 pages whole. Chosen
  // from the convert panel's PowerPoint row, the dialog says so and why, and
  // no save dialog opens; Word stays offered for the same document.
  test('PowerPoint of a 501-page file: not available, with the reason, before any save dialog', async () => {
    const refusal = 'Not available for this document: it has 501 pages, and this format takes at most 500.';
    const file = writeContentPdf(join(docs, 'long.pdf'), 501);
    const { page, calls } = await openDocument(file);
    await page.getByRole('button', { name: /Export \/ convert/ }).first().click();
    // The panel scrolled a little: under the dialog it stops scrolling (the
    // window drew its scrollbar over the dialog), and keeps its place.
    const body = page.locator('[data-testid="tool-panel"] .panel-body');
    await body.evaluate((b) => (b.scrollTop = 30));
    const scrolled = await body.evaluate((b) => b.scrollTop);
    assert.ok(scrolled > 0, 'the panel scrolls');
    await page.locator('[data-testid="convert-panel"] [data-format="pptx"]').click();
    const note = page.locator('[data-testid="export-too-many-pages"]');
    await note.waitFor();
    assert.deepEqual(await body.evaluate((b) => [getComputedStyle(b).overflowY, b.scrollTop]), ['hidden', scrolled]);
    assert.equal(await note.textContent(), refusal);
    const option = page.locator('[data-testid="export-dialog"] option[value="pptx"]');
    assert.equal(await option.isDisabled(), true);
    assert.equal(await option.textContent(), 'PowerPoint presentation (.pptx) (Not available for this document)');
    assert.equal(await option.getAttribute('title'), refusal);
    const button = page.getByRole('button', { name: 'Export', exact: true });
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.getAttribute('title'), refusal);
    await page.screenshot({ path: join(screens, 'export-pptx-too-many-pages.png') });
    await button.click({ force: true });
    await page.waitForTimeout(500);
    assert.deepEqual(calls.filter((c) => c.name === 'plugin:dialog|save' || c.name === 'convert_to_pptx'), []);
    assert.equal(await page.locator('.task-label').count(), 0);
    await page.locator('[data-testid="export-dialog"] select').selectOption('docx');
    assert.equal(await note.count(), 0);
    assert.equal(await button.isDisabled(), false);
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual(await body.evaluate((b) => [getComputedStyle(b).overflowY, b.scrollTop]), ['auto', scrolled]);
    // The panel shows the format chosen, and its button converts to that one.
    const chosen = () => page.locator('[data-testid="convert-panel"] .format-row[data-selected="true"]').evaluateAll((rows) => rows.map((r) => r.dataset.format));
    assert.deepEqual(await chosen(), ['pptx']);
    assert.equal(await page.locator('[data-testid="convert-panel"] > .button.primary').textContent(), 'Convert to PPTX');
    await page.screenshot({ path: join(screens, 'convert-panel-chosen-light.png') });
    await page.locator('[data-testid="convert-panel"] > .button.primary').click();
    await note.waitFor();
    assert.equal(await page.locator('[data-testid="export-dialog"] select').inputValue(), 'pptx');
    await page.getByRole('button', { name: 'Cancel' }).click();
    // The same note in the dark theme and in Arabic, for the eye.
    const looks = [
      ['dark', { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) }, /Export \/ convert/],
      ['ar', { 'folivane-lang': 'ar' }, /تصدير \/ تحويل/],
    ];
    for (const [name, storage, convert] of looks) {
      const { page: shown } = await openDocument(file, storage);
      await shown.getByRole('button', { name: convert }).first().click();
      await shown.locator('[data-testid="convert-panel"] [data-format="pptx"]').click();
      await shown.locator('[data-testid="export-too-many-pages"]').waitFor();
      await shown.screenshot({ path: join(screens, `export-pptx-too-many-pages-${name}.png`) });
      await shown.keyboard.press('Escape');
      await shown.locator('[data-testid="export-dialog"]').waitFor({ state: 'detached' });
      await shown.screenshot({ path: join(screens, `convert-panel-chosen-${name}.png`) });
    }
  });

  test('tables to Excel: the count, then the workbook with as many tables, read back by openpyxl', async () => {
    const file = writeTablePdf(join(docs, 'table.pdf'));
    const { page, calls } = await openDocument(file);
    await exportDialog(page, 'tables_xlsx');
    const xlsx = join(docs, 'table.xlsx');
    await app.hook('dialogs', [xlsx]);
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    const counted = JSON.parse(run(join(desktop, '..', 'folivane-tool'), ['invoke', '--open', file, 'count_document_tables', '{}'])).ok;
    assert.equal(counted, 1);
    await taskLabel(page, `Tables exported to Excel (${counted})`);
    await page.screenshot({ path: join(screens, 'export-tables-done.png') });
    assert.deepEqual(calls.map((c) => c.name).filter((n) => ['count_document_tables', 'export_tables_to_xlsx'].includes(n)), ['count_document_tables', 'export_tables_to_xlsx']);
    const cells = run('/usr/bin/python3', ['-c', 'import json,sys,openpyxl; wb=openpyxl.load_workbook(sys.argv[1]); print(json.dumps([wb.sheetnames, [list(r) for r in wb.worksheets[0].iter_rows(values_only=True)]]))', xlsx]);
    assert.deepEqual(JSON.parse(cells), [['Table 1 (p1)'], [['Item', 'Amount', 'Code'], ['Mass', 0.5, '007'], ['Length', -12.75, '0123'], ['Width', 3, 42]]]);
  });

  test("compression replaces the open document's own file, undo brings the original back; the PDF/A row opens the panel with its check and its conversion", async () => {
    const file = writeContentPdf(join(docs, 'X.PDF'), 4);
    const { page, calls } = await openDocument(file);
    await page.getByRole('button', { name: /Compress PDF/ }).first().click();
    await page.getByRole('button', { name: 'Compress and replace the open document' }).click();
    await taskLabel(page, 'PDF compressed:');
    // Written over the open document's own file, no path asked.
    assert.equal(calls.find((c) => c.name === 'plugin:dialog|save'), undefined);
    assert.equal(calls.find((c) => c.name === 'compress_pdf').args.outputPath, file);
    const toast = await page.locator('[data-testid="shell-toast"]').textContent();
    assert.match(toast, /^Compressed the open document: .+ to .+\. Undo brings the original back/);
    const sizes = await page.evaluate(async () => {
      const ipc = window.__FOLIVANE_IPC__;
      const history = await ipc.invoke('get_document_history', {});
      await ipc.invoke('undo_document', {});
      return { history, after: await ipc.invoke('get_document_history', {}) };
    });
    assert.ok(sizes.history.can_undo ?? sizes.history.canUndo, JSON.stringify(sizes.history));
    assert.equal(sizes.after.modified ?? false, false, JSON.stringify(sizes.after));

    // The core has the PDF/A check and the conversion: the row opens the
    // panel, whose two buttons are both available.
    const pdfa = page.getByRole('button', { name: /PDF\/A/ }).first();
    assert.equal(await pdfa.isDisabled(), false);
    await pdfa.click();
    const panel = page.locator('[data-testid="pdfa-panel"]');
    await panel.waitFor();
    assert.equal(await panel.getByRole('button', { name: 'Check this document' }).isDisabled(), false);
    const convert = panel.getByRole('button', { name: 'Save as PDF/A…' });
    assert.equal(await convert.isDisabled(), false);
    assert.notEqual(await convert.getAttribute('title'), 'Not available in this version');
  });

  test('settings: every control writes its key and survives a reload; update check with a foreign signature fails', async () => {
    const { page, calls } = await openDocument(null);
    await page.evaluate(() => window.__folivane_test__.openSettings());
    const panel = page.locator('[data-testid="settings-panel"]');
    await panel.waitFor();
    await page.locator('[data-testid="settings-ocr-status"]', { hasText: 'Tesseract' }).waitFor({ timeout: 30000 });
    assert.match(await page.locator('[data-testid="settings-ocr-status"]').textContent(), /^OCR component: Tesseract \S+ installed$/);
    await page.screenshot({ path: join(screens, 'settings-light.png') });
    const key = (k) => panel.locator(`[data-key="${k}"]`);
    // Settings nothing reads are not offered.
    assert.equal(await key('defaultReviewerName').count(), 0);
    assert.equal(await key('defaultExportFormat').count(), 0);
    await key('autosaveEnabled').uncheck();
    await key('defaultZoom').selectOption('actual-size');
    await key('ocrDefaultLanguage').fill('deu+eng');
    await key('automaticUpdateCheckEnabled').uncheck();
    await key('formScriptsMode').selectOption('never');
    await key('crashReportingEnabled').check();
    await key('crashReportAutoSend').check();
    await key('crashReportingEnabled').uncheck();
    assert.equal(await key('crashReportAutoSend').count(), 0);
    await key('themePreference').selectOption('dark');
    await page.screenshot({ path: join(screens, 'settings-dark.png') });
    // The first start had the automatic check on, and on a slow machine its
    // timer can fire before the box is unchecked: count from the reload only.
    const beforeReload = calls.length;
    await page.reload();
    await page.locator('[data-testid="welcome"]').waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('folivane.app.settings')));
    assert.deepEqual(
      {
        autosave: stored.autosaveEnabled,
        zoom: stored.defaultZoom,
        ocr: stored.ocrDefaultLanguage,
        updates: stored.automaticUpdateCheckEnabled,
        scripts: stored.formScriptsMode,
        crash: stored.crashReportingEnabled,
        autoSend: stored.crashReportAutoSend,
        theme: stored.themePreference,
      },
      { autosave: false, zoom: 'actual-size', ocr: 'deu+eng', updates: false, scripts: 'never', crash: false, autoSend: true, theme: 'dark' },
    );
    await page.evaluate(() => window.__folivane_test__.openSettings());
    assert.equal(await key('ocrDefaultLanguage').inputValue(), 'deu+eng');
    assert.equal(await key('automaticUpdateCheckEnabled').isChecked(), false);
    // The automatic check is off now: nothing was asked in the 6 s after start.
    await page.waitForTimeout(6000);
    assert.equal(calls.slice(beforeReload).filter((c) => c.name === 'plugin:updater|check').length, 0);
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.__folivane_test__.checkForUpdates());
    await page.locator('[data-testid="update-notice"]', { hasText: 'Update check failed' }).waitFor();
    assert.equal(await page.locator('[data-testid="update-banner"]').count(), 0);

    await page.evaluate(() => localStorage.setItem('folivane-lang', 'ar'));
    await page.reload();
    await page.locator('[data-testid="welcome"]').waitFor();
    await page.evaluate(() => window.__folivane_test__.openSettings());
    await panel.waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await page.screenshot({ path: join(screens, 'settings-arabic.png') });
  });
});
