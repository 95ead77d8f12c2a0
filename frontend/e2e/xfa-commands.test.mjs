// The XFA form commands against the real core over the loopback bridge, in
// Debian's chromium: a generated static XFA form opened in the application,
// a text field filled with set_xfa_field_value, and the page's next drawing
// (the viewer asks for one at a new zoom; no XFA filling control of the
// viewer redraws by itself yet) shows the value before any save
// (screenshots kept to look at); then the
// file saved, its datasets packet read by mutool and xmllint, and the
// reopened model holding the value.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop } from './harness.mjs';

const fixtures = process.env.FOLIVANE_XFA_FIXTURES || (desktop ? join(dirname(desktop), 'xfa-fixtures') : '');
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !existsSync(fixtures) ? `no ${fixtures}` : false;

describe('XFA form commands over the bridge', { skip }, () => {
  let app, home, browser, tab, form;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    execFileSync(fixtures, [dir, '--count', '1', '--seed', '12', '--mix', 'static', '--shape', 'array', '--peer-readable']);
    form = join(dir, readdirSync(dir).find((f) => f.endsWith('.pdf')));
    mkdirSync(screens, { recursive: true });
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

  const openInPage = async (path) => {
    const page = await tab();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    await page.evaluate(() => window.__folivane_test__.viewer.setZoom(2));
    await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 2);
    await page.waitForTimeout(1500);
    return page;
  };
  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);

  // Dark pixels of the first page's canvas inside an XFA rectangle (points
  // from the page's top-left corner, y downwards).
  const darkIn = (page, rect, pageHeight) =>
    page.evaluate(
      ([rect, pageHeight]) => {
        // The page view's, the largest: the side bar's thumbnail has the same mark.
        const canvas = [...document.querySelectorAll('canvas[data-page-canvas="0"]')].sort((a, b) => b.width - a.width)[0];
        const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
        ctx.drawImage(canvas, 0, 0);
        const s = canvas.height / pageHeight;
        const x0 = Math.ceil(rect.x * s) + 2, x1 = Math.floor((rect.x + rect.width) * s) - 2;
        const y0 = Math.ceil(rect.y * s) + 2, y1 = Math.floor((rect.y + rect.height) * s) - 2;
        const data = ctx.getImageData(x0, y0, x1 - x0, y1 - y0).data;
        let dark = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 384) dark++;
        // As a share of the box, so that drawings at two zooms compare.
        return dark / (data.length / 4);
      },
      [rect, pageHeight],
    );

  test('set_xfa_field_value redraws the page with the value before any save, and the saved datasets hold it', async () => {
    const page = await openInPage(form);
    const model = await invoke(page, 'xfa_form_model', {});
    const field = model.fields.find((f) => f.fieldType === 'text' && !f.readOnly && f.rect && f.boundToData && f.rect.width > 60);
    assert.ok(field, JSON.stringify(model.fields.map((f) => [f.name, f.fieldType])));
    const pageHeight = 792;
    // Each drawing at a zoom the viewer has not drawn before, so that it is
    // the core's page as it is at that moment: first with the field emptied,
    // then with the value.
    const drawAt = async (zoom) => {
      await page.evaluate((z) => window.__folivane_test__.viewer.setZoom(z), zoom);
      await page.waitForFunction((z) => window.__folivane_test__.viewer.zoom === z, zoom);
      await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
      await page.waitForTimeout(2000);
    };
    assert.equal(await invoke(page, 'set_xfa_field_value', { request: { kind: 'text', name: field.name, value: '' } }), null);
    await drawAt(2.5);
    await page.screenshot({ path: join(screens, 'xfa-commands-before.png') });
    // The whole page: a caption may push the value to the box's lower edge.
    const wholePage = { x: 0, y: 0, width: 612, height: pageHeight };
    const blank = await darkIn(page, wholePage, pageHeight);

    assert.equal(await invoke(page, 'set_xfa_field_value', { request: { kind: 'text', name: field.name, value: 'WWWWMMMM' } }), null);
    await drawAt(3);
    await page.screenshot({ path: join(screens, 'xfa-commands-filled.png') });
    // The whole drawn page, the part outside the window included.
    const drawn = await page.evaluate(() => [...document.querySelectorAll('canvas[data-page-canvas="0"]')].sort((a, b) => b.width - a.width)[0].toDataURL('image/png'));
    writeFileSync(join(screens, 'xfa-commands-filled-page.png'), Buffer.from(drawn.split(',')[1], 'base64'));
    const filled = await darkIn(page, wholePage, pageHeight);
    assert.ok(filled > blank * 1.03, `page ink share ${blank.toFixed(5)} -> ${filled.toFixed(5)}`);

    const saved = form.replace(/\.pdf$/, '-filled.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    const xfa = execFileSync('mutool', ['show', saved, 'trailer/Root/AcroForm/XFA'], { encoding: 'utf8' });
    const datasets = xfa.match(/\(datasets\)\s*(\d+)\s+0\s+R/)[1];
    const xml = join(dirname(saved), 'datasets.xml');
    execFileSync('sh', ['-c', `mutool show -b '${saved}' ${datasets} > '${xml}'`]);
    const step = field.name.split('.').pop().replace(/\[\d+\]$/, '');
    const node = execFileSync('xmllint', ['--xpath', `string((//*[local-name()='data']//*[local-name()='${step}'])[1])`, xml], { encoding: 'utf8' });
    assert.equal(node.trim(), 'WWWWMMMM');

    const second = await openInPage(saved);
    const reread = await invoke(second, 'xfa_form_model', {});
    assert.equal(reread.fields.find((f) => f.name === field.name).value, 'WWWWMMMM');
  });
});
