// Filling XFA forms on the page against the real core over the loopback
// bridge, in Debian's chromium: a positioned form with a field of each
// fillable kind (made in xfaPdfs.mjs), a flowed form with a repeating row
// subform, and a generated static form (tools/xfa-fixtures). Typing and
// leaving a field sends one commit_xfa_field_value; the static-write notice
// shows once per load; a refused value gives one notice and a reload; the
// FormCalc total is computed only after consent; a note that pushes rows
// onto a second page shows that page; a field a script hid stays hidden
// after the next write and a reopen; "Convert to standard PDF" replaces
// the form by a standard PDF, asking first (with both word counts) when a
// form drawn on its page would lose words. Saved files are read with mutool and
// pdftotext; screenshots light, dark and Arabic are kept to look at.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { drawnFormXdp, dynamicFormXdp, multiSelectFormXdp, staticFormXdp, turnedFormXdp, writeXfaPdf } from './xfaPdfs.mjs';

const fixtures = process.env.FOLIVANE_XFA_FIXTURES || (desktop ? join(dirname(desktop), 'xfa-fixtures') : '');
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;

// The datasets packet of a saved file, through its /XFA array.
function datasetsOf(file) {
  const xfa = execFileSync('mutool', ['show', file, 'trailer/Root/AcroForm/XFA'], { encoding: 'utf8' });
  const object = xfa.match(/\(datasets\)\s*(\d+)\s+0\s+R/)[1];
  return execFileSync('mutool', ['show', '-b', file, object], { encoding: 'utf8' });
}

describe('filling XFA forms on the page', { skip }, () => {
  let app, home, browser, dir, form, dynamic, tab;

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    form = writeXfaPdf(join(dir, 'membership.pdf'), staticFormXdp());
    dynamic = writeXfaPdf(join(dir, 'order.pdf'), dynamicFormXdp());
    mkdirSync(screens, { recursive: true });
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
    // Every form is loaded in this one tab, emptied of the case before.
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  // A page that opens `file` (local storage seeded once), recording every
  // command it sends; `routes` handles commands by name instead of the core.
  // The pending open is answered inside the page and the commands are read
  // as they leave it: a route for every command made the browser hold each
  // request of the page, bitmaps too, for the test runner, and turned its
  // cache off, so only the commands a case handles itself are routed.
  async function openForm(file, { storage = {}, routes = {} } = {}) {
    const page = await tab();
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('seeded')) return;
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      sessionStorage.setItem('seeded', '1');
    }, storage);
    await answerInPage(page, { take_pending_opens: [file] });
    const sent = [];
    page.on('request', (r) => {
      const path = new URL(r.url()).pathname;
      if (!path.startsWith('/invoke/')) return;
      sent.push({ name: path.split('/').pop(), args: r.postDataJSON?.() ?? null });
    });
    for (const [name, handle] of Object.entries(routes)) await page.route(`**/invoke/${name}`, handle);
    await page.goto(app.url);
    await page.locator('[data-testid="xfa-overlay"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    const count = (name) => sent.filter((c) => c.name === name).length;
    // The application log's lines of published notices, by their start.
    const logged = (prefix) => sent.filter((c) => c.name === 'frontend_log' && String(c.args?.message).startsWith(prefix)).map((c) => c.args.message);
    return { page, sent, count, logged };
  }
  const control = (page, name) => page.locator(`[data-form-name="${name}"]`);
  const invoke = (page, name, args = {}) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);
  async function type(page, name, value) {
    await control(page, name).click();
    await control(page, name).fill(value);
    await page.keyboard.press('Tab');
  }
  const settle = (page) => page.waitForFunction(() => !document.querySelector('[data-testid="xfa-banner"] button[disabled]'), null, { timeout: 20000 });
  // The notices stand above the page bar, not over its controls (the bar's
  // box and the stack's share no pixel).
  async function noticesClearOfPageBar(page) {
    const [notices, bar] = [await page.locator('.notice-stack').boundingBox(), await page.getByTestId('bottom-bar').boundingBox()];
    assert.ok(notices && bar, 'the notices and the page bar show');
    const apart = notices.y + notices.height <= bar.y || bar.y + bar.height <= notices.y || notices.x + notices.width <= bar.x || bar.x + bar.width <= notices.x;
    assert.ok(apart, `the notices ${JSON.stringify(notices)} clear of the page bar ${JSON.stringify(bar)}`);
  }
  const commits = (sent) => sent.filter((c) => c.name === 'commit_xfa_field_value').map((c) => c.args);

  test('each kind of field writes its request; the saved datasets hold the values and the reopened form shows them', async () => {
    const { page, sent, logged } = await openForm(form);
    // Every shown field has its control; the stored values show.
    for (const name of ['form1.fullName', 'form1.qty', 'form1.price', 'form1.born', 'form1.agree', 'form1.plan', 'form1.memberId', 'form1.total'])
      assert.equal(await control(page, name).count(), 1, name);
    assert.equal(await control(page, 'form1.payment').count(), 2);
    assert.equal(await control(page, 'form1.fullName').inputValue(), 'Ada Lovelace');
    assert.equal(await control(page, 'form1.plan').inputValue(), 'plus');
    assert.equal(await control(page, 'form1.agree').isChecked(), false);
    assert.equal(await page.locator('[data-form-name="form1.payment"][value="cash"]').isChecked(), true);
    assert.equal(await control(page, 'form1.memberId').getAttribute('readonly'), '');
    // The tooltip is the field's SOM path.
    assert.equal(await control(page, 'form1.fullName').getAttribute('title'), 'form1[0].fullName[0]');

    await type(page, 'form1.fullName', 'Grace Hopper');
    await page.waitForFunction(() => document.querySelector('.notice-title')?.textContent === 'Form filled without recalculation', null, { timeout: 20000 });
    await until(() => commits(sent).length >= 1);
    assert.deepEqual(commits(sent), [{ request: { kind: 'text', name: 'form1.fullName', value: 'Grace Hopper' } }]);
    await control(page, 'form1.agree').check();
    await page.locator('[data-form-name="form1.payment"][value="card"]').check();
    await control(page, 'form1.plan').selectOption('gold');
    await type(page, 'form1.born', '1906-12-09');
    await page.waitForFunction(() => window.__folivane_test__ && document.querySelector('[data-form-name="form1.born"]')?.value === '1906-12-09');
    await until(() => commits(sent).length >= 5);
    await page.waitForTimeout(1500);
    assert.deepEqual(commits(sent).slice(1), [
      { request: { kind: 'checkbox', name: 'form1.agree', checked: true } },
      { request: { kind: 'radio', name: 'form1.payment', export: 'card' } },
      { request: { kind: 'text', name: 'form1.plan', value: 'gold' } },
      { request: { kind: 'text', name: 'form1.born', value: '1906-12-09' } },
    ]);
    // Five answers without recalculation, one notice.
    assert.equal(logged('fallback xfa/XFA_PHASE1_STATIC_WRITE').length, 1);
    assert.equal(await page.locator('.notice-title', { hasText: 'Form filled without recalculation' }).count(), 1);
    await noticesClearOfPageBar(page);
    await page.screenshot({ path: join(screens, 'xfa-fill-light.png') });

    const saved = join(dir, 'membership-filled.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    const data = datasetsOf(saved);
    for (const element of ['<fullName>Grace Hopper</fullName>', '<born>1906-12-09</born>', '<payment>card</payment>', '<plan>gold</plan>', '<agree>1</agree>'])
      assert.ok(data.includes(element), `${element} in ${data}`);

    const again = await openForm(saved);
    const model = await invoke(again.page, 'xfa_form_model');
    const value = (name) => model.fields.find((f) => f.name === name).value;
    assert.deepEqual(['form1.fullName', 'form1.born', 'form1.payment', 'form1.plan', 'form1.agree'].map(value), ['Grace Hopper', '1906-12-09', 'card', 'gold', '1']);
    assert.equal(await control(again.page, 'form1.fullName').inputValue(), 'Grace Hopper');
    assert.equal(await control(again.page, 'form1.agree').isChecked(), true);
    // Reopened: the next write without recalculation tells it again.
    await type(again.page, 'form1.fullName', 'Grace B. Hopper');
    await again.page.waitForFunction(() => document.querySelector('.notice-title')?.textContent === 'Form filled without recalculation', null, { timeout: 20000 });
    assert.equal(again.logged('fallback xfa/XFA_PHASE1_STATIC_WRITE').length, 1);
  });

  test('closing and opening the form again in the same window shows the static-write notice again', async () => {
    const { page, logged } = await openForm(form);
    await type(page, 'form1.qty', '5');
    await type(page, 'form1.price', '6');
    await page.waitForFunction(() => document.querySelectorAll('.notice-title').length > 0, null, { timeout: 20000 });
    await until(() => logged('fallback xfa/XFA_PHASE1_STATIC_WRITE').length >= 1);
    await page.waitForTimeout(1000);
    assert.equal(logged('fallback xfa/XFA_PHASE1_STATIC_WRITE').length, 1);
    await page.evaluate(() => window.__folivane_test__.tabs.requestClose(window.__folivane_test__.tabs.snapshot().activeId));
    // The changed form asks whether to save; the answer is not to.
    await page.getByRole('button', { name: 'Discard changes' }).click();
    await page.waitForFunction(() => window.__folivane_test__.tabs.snapshot().tabs.length === 0, null, { timeout: 10000 });
    await page.evaluate((path) => window.__folivane_test__.tabs.openPath(path), form);
    await page.locator('[data-testid="xfa-overlay"]').waitFor({ timeout: 30000 });
    await type(page, 'form1.qty', '7');
    for (let i = 0; i < 80 && logged('fallback xfa/XFA_PHASE1_STATIC_WRITE').length < 2; i++) await page.waitForTimeout(250);
    assert.equal(logged('fallback xfa/XFA_PHASE1_STATIC_WRITE').length, 2);
  });

  test('a refused value shows one notice naming the field, then the form is read again', async () => {
    // The request routed to the read-only field: the core refuses it.
    const toReadOnly = (r) => {
      const body = r.request().postDataJSON();
      return r.continue({ postData: JSON.stringify({ request: { ...body.request, name: 'form1.memberId' } }) });
    };
    const { page, count, logged } = await openForm(form, { routes: { commit_xfa_field_value: toReadOnly } });
    await until(() => count('xfa_form_model') >= 1);
    await page.waitForTimeout(800);
    const loads = count('xfa_form_model');
    await type(page, 'form1.fullName', 'Nobody');
    await page.waitForFunction(() => document.querySelector('.notice-title')?.textContent === 'The form did not accept the value', null, { timeout: 20000 });
    for (let i = 0; i < 200 && count('xfa_form_model') === loads; i++) await page.waitForTimeout(100);
    assert.equal(count('xfa_form_model'), loads + 1, 'the model is read again');
    await page.waitForTimeout(800);
    assert.equal(await page.locator('.notice-title').count(), 1);
    assert.equal(await page.locator('.notice-message').innerText(), 'The field “form1.memberId” is read-only in this form and cannot be changed.');
    assert.deepEqual(logged('fallback xfa/'), ['fallback xfa/XFA_FIELD_READ_ONLY: The field “form1.memberId” is read-only in this form and cannot be changed.']);
    assert.equal(logged('command commit_xfa_field_value').length, 0);
    // The reload gave back the stored value.
    assert.equal(await control(page, 'form1.fullName').inputValue(), 'Ada Lovelace');

    // Any other failure: the ordinary notice, once, then a reload.
    const failing = (r) => r.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('disk went away') });
    const second = await openForm(form, { routes: { commit_xfa_field_value: failing } });
    await second.page.waitForTimeout(800);
    const before2 = second.count('xfa_form_model');
    await type(second.page, 'form1.fullName', 'Nobody');
    await second.page.waitForFunction(() => document.querySelector('.notice-title')?.textContent === 'disk went away', null, { timeout: 20000 });
    for (let i = 0; i < 40 && second.count('xfa_form_model') === before2; i++) await second.page.waitForTimeout(100);
    assert.equal(second.count('xfa_form_model'), before2 + 1);
    await second.page.waitForTimeout(800);
    assert.equal(await second.page.locator('.notice-title').count(), 1);
  });

  test('the FormCalc total keeps its stored value before consent and is computed after "Run for this document"', async () => {
    const { page, count, sent } = await openForm(form);
    const bar = page.locator('[data-testid="script-consent-bar"]');
    await bar.waitFor({ timeout: 20000 });
    assert.equal(await control(page, 'form1.total').inputValue(), '1');
    const loads = count('xfa_form_model');
    await page.screenshot({ path: join(screens, 'xfa-fill-before-consent.png') });
    await bar.getByRole('button', { name: 'Run for this document' }).click();
    await bar.waitFor({ state: 'detached', timeout: 20000 });
    await page.waitForFunction(() => document.querySelector('[data-form-name="form1.total"]')?.value === '12', null, { timeout: 20000 });
    assert.ok(count('xfa_form_model') > loads, 'the model is read again after the run');
    assert.ok(sent.findIndex((c) => c.name === 'set_form_scripts_allowed') < sent.findLastIndex((c) => c.name === 'xfa_form_model'));
    // Typing now recalculates through the commit.
    await type(page, 'form1.qty', '5');
    await page.waitForFunction(() => document.querySelector('[data-form-name="form1.total"]')?.value === '20', null, { timeout: 20000 });
    await page.waitForTimeout(1500);
    await page.screenshot({ path: join(screens, 'xfa-fill-after-consent.png') });
  });

  test('the text of a field being typed in is written before an answer hides the field', async () => {
    const hiding = writeXfaPdf(join(dir, 'hiding.pdf'), staticFormXdp({ hideOnAgree: true }));
    // The check box's write held back while the user types in the name field.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const holdFirst = async (r) => {
      if (r.request().postDataJSON()?.request?.kind === 'checkbox') await held;
      return r.continue();
    };
    const { page, sent } = await openForm(hiding, { routes: { commit_xfa_field_value: holdFirst } });
    const lines = [];
    page.on('console', (m) => m.text().startsWith('[Folivane] XFA commit') && lines.push(m.text()));
    const bar = page.locator('[data-testid="script-consent-bar"]');
    await bar.getByRole('button', { name: 'Run for this document' }).click();
    await bar.waitFor({ state: 'detached', timeout: 20000 });
    await control(page, 'form1.agree').check();
    await control(page, 'form1.fullName').click();
    await control(page, 'form1.fullName').fill('Typed while waiting');
    release();
    // The control goes with the field; the text typed before the answer is
    // still written (the field stays hidden: the next case shows that).
    for (let i = 0; i < 200 && commits(sent).length < 2; i++) await page.waitForTimeout(100);
    assert.deepEqual(commits(sent), [
      { request: { kind: 'checkbox', name: 'form1.agree', checked: true } },
      { request: { kind: 'text', name: 'form1.fullName', value: 'Typed while waiting' } },
    ]);
    assert.deepEqual(lines, ['[Folivane] XFA commit form1.agree interactive=true scriptsExecuted=1 pages 1 → 1; fullName: visible → hidden']);
    await page.waitForTimeout(1000);
    const saved = join(dir, 'hiding-saved.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    assert.ok(datasetsOf(saved).includes('<fullName>Typed while waiting</fullName>'));
  });

  test('a field a script hid stays hidden after a write to another field, and after the save and a reopen', async () => {
    const hiding = writeXfaPdf(join(dir, 'hiding-kept.pdf'), staticFormXdp({ hideOnAgree: true }));
    const { page, sent } = await openForm(hiding);
    const bar = page.locator('[data-testid="script-consent-bar"]');
    await bar.getByRole('button', { name: 'Run for this document' }).click();
    await bar.waitFor({ state: 'detached', timeout: 20000 });
    // Ticking "I agree" runs its click script, which hides the name field.
    await control(page, 'form1.agree').check();
    await control(page, 'form1.fullName').waitFor({ state: 'detached', timeout: 20000 });
    const hidden = async (p) => (await invoke(p, 'xfa_form_model')).fields.find((f) => f.name === 'form1.fullName').hidden;
    assert.equal(await hidden(page), true);
    // The next write, to another field, keeps it hidden.
    await type(page, 'form1.qty', '5');
    for (let i = 0; i < 100 && commits(sent).length < 2; i++) await page.waitForTimeout(100);
    assert.deepEqual(commits(sent).map((c) => c.request.name), ['form1.agree', 'form1.qty']);
    await settle(page);
    await page.waitForTimeout(1000);
    assert.equal(await control(page, 'form1.fullName').count(), 0);
    assert.equal(await hidden(page), true);
    await page.screenshot({ path: join(screens, 'xfa-fill-hidden-after-next-write.png') });

    const saved = join(dir, 'hiding-kept-saved.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    const again = await openForm(saved);
    await again.page.waitForTimeout(800);
    assert.equal(await hidden(again.page), true);
    assert.equal(await control(again.page, 'form1.fullName').count(), 0);
    assert.equal(await control(again.page, 'form1.qty').inputValue(), '5');
    await again.page.screenshot({ path: join(screens, 'xfa-fill-hidden-reopened.png') });
  });

  test('a right-aligned field is typed in aligned right, a plain one left', async () => {
    const { page } = await openForm(form);
    const price = control(page, 'form1.price');
    await price.click();
    await price.fill('12');
    const align = (name) => control(page, name).evaluate((e) => getComputedStyle(e).textAlign);
    assert.equal(await align('form1.price'), 'right');
    assert.match(await align('form1.fullName'), /^(left|start)$/);
    await page.screenshot({ path: join(screens, 'xfa-fill-typing-aligned.png') });
  });

  test('a turned field is typed in turned, on the text the page draws turned, and its new value is saved', async () => {
    const file = writeXfaPdf(join(dir, 'turned.pdf'), turnedFormXdp());
    const { page, sent } = await openForm(file);
    const spine = control(page, 'form1.spine');
    assert.equal(await spine.inputValue(), 'Turned upwards');
    assert.equal(await spine.evaluate((e) => e.style.transform), 'rotate(-90deg)');
    // The turned control covers the page box of the turned field: 22 wide and
    // 240 tall (points), its bottom where the field's anchor is.
    const zoom = await page.evaluate(() => {
      const view = document.querySelector('[data-page-index="0"] .page-view').getBoundingClientRect();
      return view.width / 612;
    });
    const box = await spine.boundingBox();
    const view = await page.locator('[data-page-index="0"] .page-view').boundingBox();
    assert.ok(box.height > 4 * box.width, `taller than wide: ${JSON.stringify(box)}`);
    assert.ok(Math.abs(box.width / zoom - 22) < 1.5 && Math.abs(box.height / zoom - 240) < 1.5, JSON.stringify(box));
    assert.ok(Math.abs((box.x - view.x) / zoom - 36) < 1.5, `at the content area's left edge: ${(box.x - view.x) / zoom}`);
    assert.ok(Math.abs((box.y + box.height - view.y) / zoom - 336) < 1.5, `ends at the anchor: ${(box.y + box.height - view.y) / zoom}`);
    const note = control(page, 'form1.note');
    assert.equal(await note.evaluate((e) => e.style.transform), '', 'the upright field is not turned');
    await page.screenshot({ path: join(screens, 'xfa-fill-turned.png') });
    const answered = page.waitForResponse((r) => r.url().includes('/invoke/commit_xfa_field_value'));
    await type(page, 'form1.spine', 'Typed turned');
    await answered;
    assert.deepEqual(commits(sent), [{ request: { kind: 'text', name: 'form1.spine', value: 'Typed turned' } }]);
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    await page.screenshot({ path: join(screens, 'xfa-fill-turned-typed.png') });
    const saved = join(dir, 'turned-filled.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    assert.ok(datasetsOf(saved).includes('<spine>Typed turned</spine>'));
    // The turned field in the dark theme and in the mirrored Arabic window:
    // the page is not mirrored, so the control stays turned where it was.
    for (const [name, storage] of [
      ['dark', { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) }],
      ['rtl', { 'folivane-lang': 'ar' }],
    ]) {
      const { page: shown } = await openForm(file, { storage });
      const turned = control(shown, 'form1.spine');
      assert.equal(await turned.evaluate((e) => e.style.transform), 'rotate(-90deg)', name);
      await shown.screenshot({ path: join(screens, `xfa-fill-turned-${name}.png`) });
      await shown.close();
    }
  });

  // The options a multiple-selection list shows chosen, by save text.
  const chosen = (page, name) => control(page, name).evaluate((e) => Array.from(e.selectedOptions, (o) => o.value));
  for (const [look, storage] of [
    ['light', {}],
    ['dark', { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) }],
    ['ar', { 'folivane-lang': 'ar' }],
  ]) {
    test(`a multiple-selection list shows every chosen item, writes a new choice, and shows it again once saved and reopened (${look})`, async () => {
      const file = writeXfaPdf(join(dir, `colours-${look}.pdf`), multiSelectFormXdp());
      const { page, sent } = await openForm(file, { storage });
      const list = control(page, 'form1.colours');
      assert.equal(await list.evaluate((e) => e.multiple), true, 'a list of several choices');
      assert.deepEqual(await chosen(page, 'form1.colours'), ['r', 'b'], 'the data chooses Red and Blue');
      await page.screenshot({ path: join(screens, `xfa-fill-multiselect-${look}.png`) });
      if (look !== 'light') return;
      const answered = page.waitForResponse((r) => r.url().includes('/invoke/commit_xfa_field_value'));
      await list.selectOption(['g', 'b']);
      await answered;
      assert.deepEqual(commits(sent), [{ request: { kind: 'text', name: 'form1.colours', value: 'g\nb' } }]);
      await page.waitForFunction(() => Array.from(document.querySelector('[data-form-name="form1.colours"]').selectedOptions, (o) => o.value).join() === 'g,b');
      const saved = join(dir, 'colours-filled.pdf');
      assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
      const data = datasetsOf(saved);
      assert.ok(data.includes('<colours>g\nb</colours>'), `the chosen save texts, one a line, in ${data}`);
      const again = await openForm(saved);
      assert.deepEqual(await chosen(again.page, 'form1.colours'), ['g', 'b'], 'reopened: Green and Blue');
      await again.page.screenshot({ path: join(screens, 'xfa-fill-multiselect-reopened.png') });
    });
  }

  test('on the flowed form, a note that pushes rows onto a second page shows that page', async () => {
    const { page } = await openForm(dynamic);
    assert.equal(await page.evaluate(() => window.__folivane_test__.viewer.pageCount), 1);
    // Only a run of the form's scripts lays the form out again after a write.
    await invoke(page, 'set_form_scripts_allowed', { allowed: true });
    const notes = control(page, 'order.notes');
    await notes.click();
    await notes.fill(Array.from({ length: 40 }, (_, i) => `Line ${i + 1} of the delivery notes`).join('\n'));
    await page.locator('[data-form-name="order.Rows.Row.item"]').click();
    await page.waitForFunction(() => window.__folivane_test__.viewer.pageCount === 2, null, { timeout: 20000 });
    await page.locator('[data-page-index="1"]').waitFor({ timeout: 10000 });
    await page.evaluate(() => window.__folivane_test__.viewer.goToPage(1));
    await page.waitForFunction(() => document.querySelector('[data-page-index="1"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    // The rows that moved have their controls on the second page.
    await page.locator('[data-page-index="1"] [data-testid="xfa-overlay"]').waitFor({ timeout: 20000 });
    await page.waitForTimeout(800);
    await page.screenshot({ path: join(screens, 'xfa-fill-second-page.png') });
  });

  test('"Convert to standard PDF" shows Busy…, then the converted first page without the banner; a failing one leaves the form', async () => {
    // A failing conversion first: the banner tells, the form stays.
    const failing = (r) => r.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('the layout ran out of memory') });
    const bad = await openForm(form, { routes: { flatten_xfa: failing } });
    await bad.page.locator('[data-testid="xfa-convert"]').click();
    await bad.page.locator('[data-testid="xfa-banner-error"]').waitFor({ timeout: 20000 });
    assert.equal(await bad.page.locator('[data-testid="xfa-banner-error"]').innerText(), 'Conversion failed: the layout ran out of memory');
    assert.equal(await bad.page.locator('[data-testid="xfa-overlay"]').count(), 1);
    assert.equal(await bad.page.locator('[data-testid="xfa-convert"]').innerText(), 'Convert to standard PDF');

    // The conversion held back a moment, so its busy state can be read.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const slow = async (r) => {
      await held;
      return r.continue();
    };
    const { page, logged } = await openForm(form, { routes: { flatten_xfa: slow } });
    await type(page, 'form1.fullName', 'Katherine Johnson');
    await page.waitForFunction(() => document.querySelector('.notice-title') !== null, null, { timeout: 20000 });
    await page.evaluate(() => window.__folivane_test__.viewer.goToPage(0));
    await page.locator('[data-testid="script-consent-bar"]').waitFor({ timeout: 20000 });
    await page.locator('[data-testid="xfa-convert"]').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="xfa-convert"]')?.textContent === 'Busy…');
    assert.equal(await page.locator('[data-testid="xfa-convert"]').isDisabled(), true);
    release();
    await page.locator('[data-testid="xfa-banner"]').waitFor({ state: 'detached', timeout: 30000 });
    await page.locator('[data-testid="xfa-overlay"]').waitFor({ state: 'detached', timeout: 10000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    assert.equal(await page.evaluate(() => window.__folivane_test__.viewer.pageIndex), 0);
    assert.equal((await invoke(page, 'get_document_info')).xfa_detected, false);
    // The form's scripts went with it: no consent bar asks for them.
    assert.equal((await invoke(page, 'get_form_scripts')).total, 0);
    await page.locator('[data-testid="script-consent-bar"]').waitFor({ state: 'detached', timeout: 10000 });
    await page.waitForTimeout(1000);
    await page.screenshot({ path: join(screens, 'xfa-fill-converted.png') });
    const saved = join(dir, 'membership-standard.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    assert.equal(logged('fallback xfa/XFA_PHASE1_STATIC_WRITE').length, 1);
    const acroForm = execFileSync('sh', ['-c', `mutool show '${saved}' trailer/Root/AcroForm 2>&1 || true`], { encoding: 'utf8' });
    assert.doesNotMatch(acroForm, /\/XFA/);
    assert.match(execFileSync('pdftotext', ['-layout', saved, '-'], { encoding: 'utf8' }), /Katherine Johnson/);
  });

  test('converting a form drawn on its page asks first with both word counts; Cancel changes nothing, Convert anyway converts and undo brings the form back', async () => {
    const drawn = writeXfaPdf(join(dir, 'library-card.pdf'), drawnFormXdp());
    const words = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).split(/\s+/).filter(Boolean).length;
    // The page's words as another reader shows them: the count the question names.
    const shown = words(drawn);
    const { page, count } = await openForm(drawn);
    const info = await invoke(page, 'get_document_info');
    await page.locator('[data-testid="xfa-convert"]').click();
    const dialog = page.locator('.confirm-dialog');
    await dialog.waitFor({ timeout: 20000 });
    const detail = await dialog.locator('.dialog-text').innerText();
    const counts = detail.match(/^The standard PDF would hold (\d+) words?; the form shows (\d+) now\. Undo brings the form back\.$/);
    assert.ok(counts, detail);
    assert.equal(Number(counts[2]), shown);
    assert.ok(Number(counts[1]) < shown, detail);
    assert.match(await dialog.innerText(), /Convert with less text\?/);
    assert.equal(await dialog.locator('[data-testid="confirm-action"]').innerText(), 'Convert anyway');
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(screens, 'xfa-convert-loss-question.png') });

    // Cancelled: the form as it was, still XFA, unchanged and with nothing to undo.
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 10000 });
    assert.equal(count('flatten_xfa'), 1);
    const after = await invoke(page, 'get_document_info');
    assert.equal(after.xfa_detected, true);
    assert.equal(after.modified, info.modified);
    assert.equal(after.page_count, info.page_count);
    assert.equal((await invoke(page, 'get_document_history')).canUndo, false);
    assert.equal(await page.locator('[data-testid="xfa-banner"]').count(), 1);
    assert.equal(await page.locator('[data-testid="xfa-banner-error"]').count(), 0);

    // Accepted: converted, with as many words as the question said.
    await page.locator('[data-testid="xfa-convert"]').click();
    await dialog.locator('[data-testid="confirm-action"]').click();
    await page.locator('[data-testid="xfa-banner"]').waitFor({ state: 'detached', timeout: 30000 });
    assert.equal((await invoke(page, 'get_document_info')).xfa_detected, false);
    const saved = join(dir, 'library-card-standard.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    assert.equal(words(saved), Number(counts[1]));
    await invoke(page, 'undo_document');
    assert.equal((await invoke(page, 'get_document_info')).xfa_detected, true);
  });

  test('a generated static form gets a control for each shown fillable field', { skip: !existsSync(fixtures) && `no ${fixtures}` }, async () => {
    const out = join(dir, 'generated');
    mkdirSync(out);
    execFileSync(fixtures, [out, '--count', '1', '--seed', '2', '--mix', 'static', '--shape', 'array', '--peer-readable', '--constructs', 'fonts,captions,draws']);
    const file = join(out, readdirSync(out).find((f) => f.endsWith('.pdf')));
    const { page } = await openForm(file);
    const model = await invoke(page, 'xfa_form_model');
    const fillable = new Set(['text', 'numeric', 'dateTime', 'password', 'dropdown', 'checkbox', 'radioGroup']);
    const expected = model.fields.filter((f) => !f.hidden && fillable.has(f.fieldType)).flatMap((f) => f.widgets.filter((w) => w.page === 0).map(() => f.name));
    assert.ok(expected.length >= 2, JSON.stringify(model.fields.map((f) => [f.name, f.fieldType])));
    const shown = await page.locator('[data-page-index="0"] [data-form-name]').evaluateAll((els) => els.map((e) => e.getAttribute('data-form-name')));
    assert.deepEqual(shown.sort(), expected.sort());
  });

  test('screenshots of the filled form with the banner: dark and right to left', async () => {
    for (const [name, storage] of [
      ['dark', { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) }],
      ['ar', { 'folivane-lang': 'ar' }],
    ]) {
      const { page } = await openForm(form, { storage });
      await type(page, 'form1.fullName', 'Grace Hopper');
      await page.waitForFunction(() => document.querySelector('.notice-title') !== null, null, { timeout: 20000 });
      await settle(page);
      await page.waitForTimeout(1500);
      await noticesClearOfPageBar(page);
      await page.screenshot({ path: join(screens, `xfa-fill-${name}.png`) });
      if (name === 'ar') assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    }
  });
});
