// Filling forms on the page, against the real core over the loopback bridge
// in Debian's chromium, mostly the form made in code (formPdfs.mjs): typing
// and Tab with one write, the saved file read by qpdf, pdftotext and mutool,
// "Flatten" from the fields card and Ctrl+Z, Tab in the "forms" mode, the link
// tint beside the field tint, a document whose permissions forbid filling, the
// LibreOffice-exported and pikepdf-made fixtures read back by qpdf and pypdf,
// and screenshots of the filled form in the light and dark themes and right
// to left.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, here, launchChromium, reusableTab, screens, startDesktop } from './harness.mjs';
import { FORM_RECTS, writeFormPdf, writeSharedNamePdf } from './formPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
// The widgets on the page: seven fields of one widget and a radio group of two.
const WIDGETS = 9;

// Dark pixels of page 1 drawn by mutool at 100 dpi inside the rectangle
// `rect` (points, y upwards), 2 pixels in from its edges.
function mutoolInk(file, rect, out) {
  execFileSync('mutool', ['draw', '-q', '-r', '100', '-c', 'gray', '-o', out, file, '1']);
  const bytes = readFileSync(out);
  // Binary PGM: "P5", width, height, maximum, one byte per pixel.
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(bytes.subarray(0, 64).toString('latin1'));
  const [width, height] = [Number(header[1]), Number(header[2])];
  const data = bytes.subarray(header[0].length);
  const s = 100 / 72;
  const pageHeight = height / s;
  let dark = 0;
  for (let y = Math.ceil((pageHeight - rect[3]) * s) + 2; y < Math.floor((pageHeight - rect[1]) * s) - 2; y++)
    for (let x = Math.ceil(rect[0] * s) + 2; x < Math.floor(rect[2] * s) - 2; x++) if (data[y * width + x] < 128) dark++;
  return dark;
}

// The fields pypdf reads from a file, name → value.
const pypdfFields = (file) =>
  JSON.parse(
    execFileSync('/usr/bin/python3', ['-c', 'import json, sys, pypdf; print(json.dumps({k: str(v.get("/V")) for k, v in pypdf.PdfReader(sys.argv[1]).get_fields().items()}))', file], { encoding: 'utf8' }),
  );
const REPO = join(here, '..', '..');

const acroformOf = (file) => JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', file], { encoding: 'utf8' })).acroform;

describe('filling forms on the page', { skip }, () => {
  let app, home, browser, tab, dir;

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
    // Every case loads its page in this one tab, emptied of the case before.
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  // Opens `file` in the file's tab (theme and language as given) and waits for the
  // controls; every set_form_value request lands in `writes`.
  const open = async (file, { dark = false, language = null } = {}) => {
    const page = await tab();
    const writes = [];
    await page.addInitScript(
      ([d, lang]) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        localStorage.clear();
        if (d) localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }));
        if (lang) localStorage.setItem('folivane-lang', lang);
      },
      [dark, language],
    );
    await answerInPage(page, { take_pending_opens: [file] });
    // Only watched, not held: a route would hold every request of the page.
    page.on('request', (r) => new URL(r.url()).pathname === '/invoke/set_form_value' && writes.push(r.postDataJSON()));
    // Answered writes: a save asked of the core straight away (not through
    // the page's own save, which waits for them) must not overtake one.
    // (Not enumerable: the cases compare `writes` with what they expect.)
    Object.defineProperty(writes, 'answered', { value: 0, writable: true, enumerable: false });
    const answered = (r) => new URL(r.url()).pathname === '/invoke/set_form_value' && writes.answered++;
    page.on('requestfinished', answered);
    page.on('requestfailed', answered);
    await page.goto(app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    return { page, writes, control: (name) => page.locator(`[data-form-field="${name}"]`) };
  };
  const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-form-name') ?? null);
  // Until `n` writes are sent and every write sent is answered, then a pause
  // in which no further write comes.
  const settle = async (writes, n) => {
    for (let i = 0; i < 200 && (writes.length < n || writes.answered < writes.length); i++) await new Promise((r) => setTimeout(r, 100));
    await new Promise((r) => setTimeout(r, 300));
  };

  test('typing and Tab write once; the saved file shows the value; Flatten and Ctrl+Z', async (t) => {
    const file = writeFormPdf(join(dir, 'fill.pdf'));
    const { page, writes, control } = await open(file);
    const blank = mutoolInk(file, FORM_RECTS.name, join(dir, 'blank.pgm'));

    await control('name').click();
    await page.keyboard.type('Alice');
    await page.waitForTimeout(300);
    assert.equal(writes.length, 0, 'typing alone writes nothing');
    await page.keyboard.press('Tab');
    await settle(writes, 1);
    assert.deepEqual(writes, [{ request: { kind: 'text', name: 'name', value: 'Alice' } }]);
    // The next field of the tab order: the one below.
    assert.equal(await focused(page), 'secret');

    const saved = join(dir, 'fill-typed.pdf');
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
    execFileSync('qpdf', ['--check', saved]);
    assert.equal(acroformOf(saved).fields.find((f) => f.fullname === 'name').value.replace(/^u:/, ''), 'Alice');
    assert.match(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }), /Alice/);
    const ink = mutoolInk(saved, FORM_RECTS.name, join(dir, 'typed.pgm'));
    t.diagnostic(`mutool -r 100, dark pixels in the widget: ${blank} before, ${ink} after the fill`);
    assert.equal(blank, 0, 'the empty field draws nothing');
    assert.ok(ink > 50, `mutool draws the typed value in the widget (${ink} dark pixels)`);

    // "8 fields" and "Flatten": the controls and the bar go.
    const card = page.locator('[data-testid="fields-card"]');
    assert.match(await card.innerText(), /\b8 fields\b/);
    await card.locator('button', { hasText: 'Flatten' }).click();
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ state: 'detached', timeout: 20000 });
    await page.locator('[data-testid="form-bar"]').waitFor({ state: 'detached', timeout: 20000 });
    await page.getByText('Form flattened. Undo brings the fields back.').waitFor({ timeout: 10000 });
    const flat = join(dir, 'fill-flattened.pdf');
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), flat), null);
    execFileSync('qpdf', ['--check', flat]);
    assert.deepEqual(acroformOf(flat).fields, []);
    assert.match(execFileSync('pdftotext', [flat, '-'], { encoding: 'utf8' }), /Alice/);
    const flatInk = mutoolInk(flat, FORM_RECTS.name, join(dir, 'flat.pgm'));
    t.diagnostic(`mutool -r 100, dark pixels in the widget after flattening: ${flatInk}`);
    assert.ok(flatInk > 50, 'the flattened value is page content');

    // Ctrl+Z brings the fields and their controls back, with the typed value.
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.keyboard.press('Control+z');
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 20000 });
    await page.locator('[data-testid="form-bar"]').waitFor({ timeout: 20000 });
    assert.equal(await page.locator('[data-form-name]').count(), WIDGETS);
    assert.match(await page.locator('[data-testid="form-bar"]').innerText(), /Fields: 8 · Click a field to fill it in\./);
    assert.equal(await control('name').inputValue(), 'Alice');
  });

  // Where the focus is: a field's name and its page, or, outside the fields,
  // whether the element comes before (-1) or after (1) every field control.
  const focusPlace = (page) =>
    page.evaluate(() => {
      const active = document.activeElement;
      if (!active || active === document.body) return null;
      const name = active.getAttribute('data-form-name');
      if (name !== null) return { name, page: Number(active.closest('[data-page-index]')?.getAttribute('data-page-index')) };
      const controls = [...document.querySelectorAll('[data-form-name]')];
      const before = controls.every((c) => (active.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
      const after = controls.every((c) => (active.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_PRECEDING) !== 0);
      return { outside: before ? -1 : after ? 1 : 0, tag: active.tagName, label: active.getAttribute('aria-label') ?? active.textContent?.trim().slice(0, 40) };
    });

  test('in the "forms" mode Tab from no field focuses the first; past either end Tab leaves the fields for the window', async () => {
    const file = writeFormPdf(join(dir, 'tab.pdf'));
    const { page, control } = await open(file);
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    // Alt+6 is the "forms" mode; no field has the focus.
    await page.keyboard.press('Alt+6');
    await page.waitForFunction(() => document.querySelector('[data-testid="editor-shell"]')?.getAttribute('data-mode') === 'forms');
    assert.equal(await focused(page), null);
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-form-name') === 'name');
    // Shift+Tab from the first field: what comes before the pages (a
    // toolbar button), not the last field.
    await page.keyboard.press('Shift+Tab');
    const back = await focusPlace(page);
    assert.equal(back?.outside, -1, `Shift+Tab from the first field went to ${JSON.stringify(back)}`);
    // From there Tab is the window's own again: it does not jump back into
    // the fields, and Shift+Tab goes further back.
    await page.keyboard.press('Shift+Tab');
    const further = await focusPlace(page);
    assert.equal(further?.outside, -1, `Shift+Tab from a toolbar button went to ${JSON.stringify(further)}`);
    assert.notDeepEqual(further, back);
    // Tab from the last of the order (the list box, lowest on the page; the
    // read-only field is not in the order): what follows the pages.
    await control('fruit').focus();
    await page.keyboard.press('Tab');
    const on = await focusPlace(page);
    assert.equal(on?.outside, 1, `Tab from the last field went to ${JSON.stringify(on)}`);
    await page.screenshot({ path: join(screens, 'acroform-tab-past-last-field.png') });
    // Escape leaves the field; Tab again starts at the first.
    await control('secret').click();
    await page.keyboard.press('Escape');
    assert.equal(await focused(page), null);
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-form-name') === 'name');
  });

  test('Tab in a form whose fields share names across pages goes to the next widget itself, on its page, drawn', async () => {
    const file = writeSharedNamePdf(join(dir, 'shared-names.pdf'));
    // Dark: the window test beside this one shows the light theme.
    const { page } = await open(file, { dark: true });
    await page.keyboard.press('Alt+6');
    await page.waitForFunction(() => document.querySelector('[data-testid="editor-shell"]')?.getAttribute('data-mode') === 'forms');
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-form-name') === 'Text Box 1');
    assert.deepEqual(await focusPlace(page), { name: 'Text Box 1', page: 0 });
    await page.keyboard.type('First');
    await page.keyboard.press('Tab');
    assert.deepEqual(await focusPlace(page), { name: 'Text Box 2', page: 0 });
    await page.keyboard.press('Tab');
    // The field of that name on page 4, shown and drawn, and the page
    // counter says so.
    await page.waitForFunction(() => document.activeElement?.closest('[data-page-index]')?.getAttribute('data-page-index') === '3', null, { timeout: 10000 });
    assert.deepEqual(await focusPlace(page), { name: 'Text Box 1', page: 3 });
    // Fields of one name are filled together, as the core writes them: the
    // value comes once the core has answered the write made on leaving the
    // first field and its namesakes are read back, which on a busy machine
    // is after the focus got here.
    await page
      .waitForFunction(() => document.activeElement?.value === 'First', null, { timeout: 20000 })
      .catch(() => undefined);
    assert.equal(await page.evaluate(() => document.activeElement.value), 'First');
    assert.deepEqual(await focusPlace(page), { name: 'Text Box 1', page: 3 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="3"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 20000 });
    await page.waitForFunction(() => document.querySelector('.page-rail-count span')?.textContent === '4', null, { timeout: 10000 });
    const seen = await page.evaluate(() => {
      const box = document.activeElement.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight && box.width > 0;
    });
    assert.ok(seen, 'the focused field is in the view');
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(screens, 'acroform-shared-names-tab-dark.png') });
    // Shift+Tab goes back to page 1's second field, not to page 4's.
    await page.keyboard.press('Shift+Tab');
    await page.waitForFunction(() => document.activeElement?.closest('[data-page-index]')?.getAttribute('data-page-index') === '0', null, { timeout: 10000 });
    assert.deepEqual(await focusPlace(page), { name: 'Text Box 2', page: 0 });
    await page.waitForFunction(() => document.querySelector('.page-rail-count span')?.textContent === '1', null, { timeout: 10000 });
    const model = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_form_model', {}));
    assert.deepEqual(
      model.map((f) => [f.name, f.widgets[0].pageIndex, f.value]),
      [
        ['Text Box 1', 0, 'First'],
        ['Text Box 2', 0, null],
        ['Text Box 1', 3, 'First'],
        ['Text Box 2', 3, null],
      ],
    );
  });

  test('"Highlight fields" off takes the tint off the fields and off the link on the same page', async () => {
    const file = writeFormPdf(join(dir, 'link.pdf'), { link: true });
    const { page } = await open(file);
    const overlay = page.locator('[data-testid="acroform-overlay"]');
    const link = page.locator('[data-page-index="0"] .link-button');
    await link.waitFor({ timeout: 20000 });
    assert.match(await overlay.getAttribute('class'), /\bhighlighted\b/);
    assert.match(await link.getAttribute('class'), /\bhighlighted\b/);
    const tinted = await link.evaluate((el) => getComputedStyle(el).backgroundColor);
    await page.screenshot({ path: join(screens, 'acroform-form-link-tint.png') });
    await page.locator('[data-testid="form-bar"] button', { hasText: 'Highlight fields' }).click();
    assert.doesNotMatch(await overlay.getAttribute('class'), /\bhighlighted\b/);
    assert.doesNotMatch(await link.getAttribute('class'), /\bhighlighted\b/);
    assert.notEqual(await link.evaluate((el) => getComputedStyle(el).backgroundColor), tinted, 'the link area loses its tint');
    await page.screenshot({ path: join(screens, 'acroform-form-link-plain.png') });
  });

  test('a document whose permissions forbid filling shows read-only controls and says so once', async () => {
    const plain = writeFormPdf(join(dir, 'locked-plain.pdf'));
    const file = join(dir, 'locked.pdf');
    // Filling and annotating forbidden (P bits 6 and 9 clear), other changes allowed.
    execFileSync('qpdf', ['--encrypt', '', 'owner114', '256', '--form=n', '--annotate=n', '--', plain, file]);
    const { page, writes, control } = await open(file);
    const bar = page.locator('[data-testid="form-bar"]');
    const line = "The document's permissions do not allow filling in its fields.";
    assert.equal(await bar.getByText(line).count(), 1);
    assert.doesNotMatch(await bar.innerText(), /Click a field to fill it in/);
    assert.equal(await control('name').evaluate((el) => el.readOnly), true);
    await control('name').click();
    await page.keyboard.type('Alice');
    await page.keyboard.press('Tab');
    assert.equal(await control('name').inputValue(), '');
    assert.equal(await control('agree').isDisabled(), true);
    assert.equal(await control('fruit').isDisabled(), true);
    await page.waitForTimeout(500);
    assert.deepEqual(writes, []);
    await page.screenshot({ path: join(screens, 'acroform-form-locked.png') });
  });

  test('the LibreOffice-exported form and the pikepdf-made field tree: the stored values shown, a fill read back by qpdf and pypdf', async () => {
    const office = join(dir, 'libreoffice-form.pdf');
    copyFileSync(join(REPO, 'tests', 'fixtures', 'forms', 'libreoffice-form.pdf'), office);
    {
      const { page, writes, control } = await open(office);
      assert.equal(await control('name').inputValue(), 'Ada');
      assert.equal(await control('agree').isChecked(), true);
      assert.deepEqual(await page.locator('[data-form-name="size"]').evaluateAll((els) => els.map((e) => e.checked)), [false, true]);
      await control('name').fill('Alice');
      await control('name').press('Tab');
      await settle(writes, 1);
      assert.deepEqual(writes, [{ request: { kind: 'text', name: 'name', value: 'Alice' } }]);
      const saved = join(dir, 'libreoffice-filled.pdf');
      assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
      assert.equal(acroformOf(saved).fields.find((f) => f.fullname === 'name').value.replace(/^u:/, ''), 'Alice');
      assert.equal(pypdfFields(saved).name, 'Alice');
    }

    const made = join(dir, 'pikepdf');
    execFileSync('/usr/bin/python3', [join(REPO, 'libs', 'pdf-forms', 'tests', 'peers', 'make_fixtures.py'), made]);
    const { page, writes, control } = await open(join(made, 'forms-tree.pdf'));
    // a.b.c has two widgets: both show the stored value, and a fill in one
    // shows in the other.
    const nested = page.locator('[data-form-name="a.b.c"]');
    assert.deepEqual(await nested.evaluateAll((els) => els.map((e) => e.value)), ['nested', 'nested']);
    assert.deepEqual(await control('list').evaluate((el) => Array.from(el.selectedOptions, (o) => o.value)), ['a', 'c']);
    assert.equal(await control('combo').inputValue(), '2');
    assert.equal(await control('ja').isChecked(), true);
    const radios = page.locator('[data-form-name="radio"]');
    assert.deepEqual(await radios.evaluateAll((els) => els.map((e) => e.checked)), [false, true, false]);
    await nested.first().fill('Alice');
    await nested.first().press('Tab');
    await settle(writes, 1);
    assert.deepEqual(await nested.evaluateAll((els) => els.map((e) => e.value)), ['Alice', 'Alice']);
    await radios.nth(2).check();
    await settle(writes, 2);
    assert.deepEqual(writes, [
      { request: { kind: 'text', name: 'a.b.c', value: 'Alice' } },
      { request: { kind: 'radio', name: 'radio', export: 'C' } },
    ]);
    const saved = join(dir, 'tree-filled.pdf');
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
    const fields = acroformOf(saved).fields;
    assert.equal(fields.find((f) => f.fullname === 'a.b.c').value.replace(/^u:/, ''), 'Alice');
    assert.equal(fields.find((f) => f.fullname === 'radio').value, '/C');
    const read = pypdfFields(saved);
    assert.equal(read['a.b.c'], 'Alice');
    assert.equal(read.radio, '/C');
  });

  for (const [label, options] of [
    ['light', {}],
    ['dark', { dark: true }],
    ['ar', { language: 'ar' }],
  ]) {
    test(`the filled form with its bar (${label})`, async () => {
      const file = writeFormPdf(join(dir, `shot-${label}.pdf`), { link: true });
      const { page, writes, control } = await open(file, options);
      await control('name').click();
      await page.keyboard.type('Alice');
      await page.keyboard.press('Tab');
      await page.keyboard.type('secret');
      await control('code').click();
      await page.keyboard.type('12345');
      await control('agree').check();
      await page.locator('[data-form-name="size"]').nth(1).check();
      await control('fruit').selectOption(['a', 'c']);
      await control('colour').fill('Green');
      await control('name').click();
      await settle(writes, 7);
      assert.equal(writes.length, 7, JSON.stringify(writes));
      if (label === 'ar') {
        assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
        assert.doesNotMatch(await page.locator('[data-testid="form-bar"]').innerText(), /Fillable form/);
      }
      await page.waitForTimeout(500);
      await page.screenshot({ path: join(screens, `acroform-form-${label}.png`) });
    });
  }
});
