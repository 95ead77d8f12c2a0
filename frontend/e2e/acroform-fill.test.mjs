// Filling an AcroForm on the page, against the real core over the loopback
// bridge in Debian's chromium: the controls over form1.pdf's widgets, typing
// and Tab (one set_form_value, the next field focused), a check box, the
// form bar, the saved file read by qpdf and pdftotext, and "Flatten" in the
// fields card with undo bringing the fields back. Screenshots are kept.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { corpusFile, requireInputs } from './corpus.mjs';

const FORM = process.env.FOLIVANE_FORM_PDF || corpusFile('real/npm-pdftron-samples/form1.pdf');
requireInputs([FORM]);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;

describe('filling an AcroForm on the page', { skip }, () => {
  let app, home, browser, tab, copy;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    copy = join(dir, 'form1.pdf');
    copyFileSync(FORM, copy);
    app = await startDesktop(['--http-bridge'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
    // Every case loads its page in this one tab, emptied of the case before.
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  test('type, Tab, check, save, flatten and undo', async () => {
    const page = await tab();
    await page.addInitScript(() => localStorage.clear());
    const writes = [];
    await answerInPage(page, { take_pending_opens: [copy] });
    // Only watched, not held: a route would hold every request of the page.
    page.on('request', (r) => new URL(r.url()).pathname === '/invoke/set_form_value' && writes.push(r.postDataJSON()));
    // Answered writes: a save asked of the core straight away (not through
    // the page's own save, which waits for them) must not overtake one.
    let answered = 0;
    const count = (r) => new URL(r.url()).pathname === '/invoke/set_form_value' && answered++;
    page.on('requestfinished', count);
    page.on('requestfailed', count);
    await page.goto(app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });

    // The form bar names the form and its fields.
    const bar = page.locator('[data-testid="form-bar"]');
    assert.match(await bar.innerText(), /Fillable form/);
    assert.match(await bar.innerText(), /Fields: 37 · Click a field to fill it in\./);

    const model = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_form_model', {}));
    const name = model.find((f) => f.name === 'f1-1').name;
    const control = page.locator('[data-form-field="f1-1"]');
    await control.click();
    await page.keyboard.type('Alice');
    assert.equal(writes.length, 0, 'typing alone writes nothing');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-form-name') !== 'f1-1');
    await until(() => writes.length >= 1);
    await page.waitForTimeout(500);
    assert.deepEqual(writes, [{ request: { kind: 'text', name, value: 'Alice' } }]);
    // Tab follows the tab order: top of the page down, then left to right.
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('data-form-name'));
    const expected = model
      .filter((f) => !f.readOnly && ['text', 'checkbox', 'radioGroup', 'comboBox', 'listBox'].includes(f.kind.type))
      .sort((a, b) => a.widgets[0].pageIndex - b.widgets[0].pageIndex || b.widgets[0].rect[1] - a.widgets[0].rect[1] || a.widgets[0].rect[0] - b.widgets[0].rect[0])
      .map((f) => f.name);
    assert.equal(focused, expected[expected.indexOf('f1-1') + 1]);

    await page.locator('[data-form-field="c1-1"]').check();
    await until(() => writes.length >= 2);
    assert.deepEqual(writes[1], { request: { kind: 'checkbox', name: 'c1-1', checked: true } });
    mkdirSync(screens, { recursive: true });
    await page.screenshot({ path: join(screens, 'acroform-fill.png') });

    const saved = copy.replace(/\.pdf$/, '-typed.pdf');
    await until(() => answered >= writes.length);
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
    const acroform = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', saved], { encoding: 'utf8' })).acroform;
    assert.equal(acroform.fields.find((f) => f.fullname === 'f1-1').value.replace(/^u:/, ''), 'Alice');
    assert.match(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }), /Alice/);

    // Flatten from the fields card: the controls and the bar go, undo brings them back.
    const card = page.locator('[data-testid="fields-card"]');
    assert.match(await card.innerText(), /37 fields/);
    await card.locator('button').click();
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ state: 'detached', timeout: 20000 });
    await page.locator('[data-testid="form-bar"]').waitFor({ state: 'detached', timeout: 20000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    await page.waitForTimeout(1500);
    await page.screenshot({ path: join(screens, 'acroform-flattened.png') });
    // The page picture itself now carries the typed text where the control was.
    const ink = await page.evaluate((rect) => {
      const canvas = document.querySelector('canvas[data-page-canvas="0"]');
      const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      const s = canvas.height / 792;
      const data = ctx.getImageData(Math.ceil(rect[0] * s) + 2, Math.ceil((792 - rect[3]) * s) + 2, Math.floor((rect[2] - rect[0]) * s) - 4, Math.floor((rect[3] - rect[1]) * s) - 4).data;
      let dark = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 384) dark++;
      return dark;
    }, model.find((f) => f.name === 'f1-1').widgets[0].rect);
    assert.ok(ink > 20, `the flattened text shows on the page (${ink} dark pixels)`);
    const flat = copy.replace(/\.pdf$/, '-flattened.pdf');
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), flat), null);
    assert.deepEqual(JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', flat], { encoding: 'utf8' })).acroform.fields, []);
    assert.match(execFileSync('pdftotext', [flat, '-'], { encoding: 'utf8' }), /Alice/);
    // Ctrl+Z takes the step back; its redraw of the pages reloads the model.
    await page.keyboard.press('Control+z');
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 20000 });
  });

  test('Tab leaves the fields past either end, Escape leaves a field, the bar focuses the first field and turns the tint off', async () => {
    const page = await tab();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [FORM] });
    await page.goto(app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-form-name') ?? null);
    const model = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_form_model', {}));
    const order = model
      .filter((f) => !f.readOnly && ['text', 'checkbox', 'radioGroup', 'comboBox', 'listBox'].includes(f.kind.type))
      .sort((a, b) => a.widgets[0].pageIndex - b.widgets[0].pageIndex || b.widgets[0].rect[1] - a.widgets[0].rect[1] || a.widgets[0].rect[0] - b.widgets[0].rect[0])
      .map((f) => f.name);

    await page.locator('[data-testid="form-bar"] button', { hasText: 'First field' }).click();
    await page.waitForFunction((n) => document.activeElement?.getAttribute('data-form-name') === n, order[0]);
    // Shift+Tab before the first field and Tab after the last go on to the
    // rest of the window, not round the fields.
    const outside = () =>
      page.evaluate(() => {
        const active = document.activeElement;
        return active !== null && active !== document.body && !active.hasAttribute('data-form-name');
      });
    await page.keyboard.press('Shift+Tab');
    assert.ok(await outside(), 'Shift+Tab from the first field stayed among the fields');
    await page.evaluate((n) => document.querySelector(`[data-form-name="${CSS.escape(n)}"]`)?.focus(), order[order.length - 1]);
    await page.waitForFunction((n) => document.activeElement?.getAttribute('data-form-name') === n, order[order.length - 1]);
    await page.keyboard.press('Tab');
    assert.ok(await outside(), 'Tab from the last field stayed among the fields');
    // Escape leaves a text field.
    await page.locator('[data-form-field="f1-1"]').click();
    await page.keyboard.press('Escape');
    assert.equal(await focused(), null);

    // Highlighting is on at start; the bar's toggle turns the tint off.
    assert.match(await page.locator('[data-testid="acroform-overlay"]').getAttribute('class'), /highlighted/);
    await page.locator('[data-testid="form-bar"] button', { hasText: 'Highlight fields' }).click();
    assert.doesNotMatch(await page.locator('[data-testid="acroform-overlay"]').getAttribute('class'), /highlighted/);
    await page.screenshot({ path: join(screens, 'acroform-no-highlight.png') });
    // No "Open links automatically" while links ask first.
    assert.equal(await page.locator('[data-testid="form-bar"] button', { hasText: 'Open links automatically' }).count(), 0);
  });

  test('"Open links automatically" shows with the stored choice, and a press removes it', async () => {
    const page = await tab();
    await page.addInitScript(() => {
      localStorage.clear();
      localStorage.setItem('folivane.links.autoOpen', 'true');
    });
    await answerInPage(page, { take_pending_opens: [FORM] });
    await page.goto(app.url);
    const button = page.locator('[data-testid="form-bar"] button', { hasText: 'Open links automatically' });
    await button.waitFor({ timeout: 30000 });
    await page.screenshot({ path: join(screens, 'acroform-bar-auto-links.png') });
    await button.click();
    await button.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('folivane.links.autoOpen')), null);
  });
});
