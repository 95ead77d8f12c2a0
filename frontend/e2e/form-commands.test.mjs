// The form commands against the real core over the loopback bridge, in
// Debian's chromium: a copy of form1.pdf opened in the application, a text
// field and a check box filled with set_form_value, the file saved, and the
// saved file opened again: its page shows the typed text and the check mark
// (screenshots kept to look at), and the reopened model holds both values.
// Then the same fill flattened with flatten_form: the reopened file has no
// fields left and its page still shows the values.
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, screens } from './harness.mjs';
import { corpusFile, requireInputs } from './corpus.mjs';

const FORM = process.env.FOLIVANE_FORM_PDF || corpusFile('real/npm-pdftron-samples/form1.pdf');
requireInputs([FORM]);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;

describe('form commands over the bridge', { skip }, () => {
  let copy;
  const session = bridgeSession(() => {
    copy = join(session.docs, 'form1.pdf');
    copyFileSync(FORM, copy);
  });

  const openInPage = async (path) => {
    const page = await session.tab();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(session.app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    // Large enough that a check box is some hundred pixels.
    await page.evaluate(() => window.__folivane_test__.viewer.setZoom(2));
    await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 2);
    // The canvas is read once it shows the page drawn at the new zoom, which
    // a loaded machine draws late.
    await page.waitForFunction(
      () => {
        const view = document.querySelector('[data-page-index="0"] .page-view');
        return view?.getAttribute('data-rendered') === 'true' && Number(view.getAttribute('data-render-scale')) >= 2 * devicePixelRatio && !view.querySelector('[role="status"]');
      },
      null,
      { timeout: 30000 },
    );
    return page;
  };
  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);

  // Dark pixels of the first page's canvas inside a rectangle of the
  // displayed page (points, y upwards).
  const darkIn = (page, rect, pageHeight) =>
    page.evaluate(
      ([rect, pageHeight]) => {
        const canvas = document.querySelector('canvas[data-page-canvas="0"]');
        const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
        ctx.drawImage(canvas, 0, 0);
        const s = canvas.height / pageHeight;
        // Two pixels in from the edges, clear of the box's own border.
        const x0 = Math.ceil(rect[0] * s) + 2, x1 = Math.floor(rect[2] * s) - 2;
        const y0 = Math.ceil((pageHeight - rect[3]) * s) + 2, y1 = Math.floor((pageHeight - rect[1]) * s) - 2;
        const data = ctx.getImageData(x0, y0, x1 - x0, y1 - y0).data;
        let dark = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 384) dark++;
        return dark;
      },
      [rect, pageHeight],
    );

  test('filled through set_form_value, saved and reopened, the page shows the text and the check mark', async () => {
    const page = await openInPage(copy);
    const model = await invoke(page, 'get_form_model', {});
    const rectOf = (name) => model.find((f) => f.name === name).widgets[0].rect;
    const info = await invoke(page, 'get_document_info', {}).catch(() => null);
    const pageHeight = info?.pages?.[0]?.height_pt ?? 792;
    const beforeText = await darkIn(page, rectOf('f1-1'), pageHeight);
    const beforeCheck = await darkIn(page, rectOf('c1-1'), pageHeight);
    await page.screenshot({ path: join(screens, 'form-commands-before.png') });

    assert.deepEqual(await invoke(page, 'set_form_value', { request: { kind: 'text', name: 'f1-1', value: 'Grace Hopper' } }), { updated: [], failed: [], stopped: [], fieldsChanged: 1, widgetsChanged: 1 });
    assert.deepEqual(await invoke(page, 'set_form_value', { request: { kind: 'checkbox', name: 'c1-1', checked: true } }), { updated: [], failed: [], stopped: [], fieldsChanged: 1, widgetsChanged: 1 });
    const saved = copy.replace(/\.pdf$/, '-filled.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);

    const second = await openInPage(saved);
    await second.waitForTimeout(1000);
    const shot = join(screens, 'form-commands-saved.png');
    await second.screenshot({ path: shot });
    const reread = await invoke(second, 'get_form_model', {});
    assert.equal(reread.find((f) => f.name === 'f1-1').value, 'Grace Hopper');
    assert.equal(reread.find((f) => f.name === 'c1-1').kind.checked, true);
    // The page picture has ink in both widgets that the unfilled page lacked.
    const afterText = await darkIn(second, rectOf('f1-1'), pageHeight);
    const afterCheck = await darkIn(second, rectOf('c1-1'), pageHeight);
    assert.ok(afterText > beforeText + 20, `text widget ink ${beforeText} -> ${afterText}`);
    assert.ok(afterCheck > beforeCheck + 20, `check box ink ${beforeCheck} -> ${afterCheck}`);
    // An independent reader sees the typed text on the page.
    assert.match(execFileSync('pdftotext', ['-f', '1', '-l', '1', saved, '-'], { encoding: 'utf8' }), /Grace Hopper/);
  });

  test('flattened with flatten_form, saved and reopened, the values are page content', async () => {
    const page = await openInPage(copy);
    const model = await invoke(page, 'get_form_model', {});
    const rectOf = (name) => model.find((f) => f.name === name).widgets[0].rect;
    const beforeText = await darkIn(page, rectOf('f1-1'), 792);
    const beforeCheck = await darkIn(page, rectOf('c1-1'), 792);
    await invoke(page, 'set_form_value', { request: { kind: 'text', name: 'f1-1', value: 'Grace Hopper' } });
    await invoke(page, 'set_form_value', { request: { kind: 'checkbox', name: 'c1-1', checked: true } });
    const info = await invoke(page, 'flatten_form', {});
    assert.equal(info.page_count, 1);
    assert.equal(info.form_type, 'none');
    const flat = copy.replace(/\.pdf$/, '-flat.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: flat }), null);

    const second = await openInPage(flat);
    await second.waitForTimeout(1000);
    await second.screenshot({ path: join(screens, 'form-commands-flattened.png') });
    assert.deepEqual(await invoke(second, 'get_form_model', {}), []);
    assert.ok((await darkIn(second, rectOf('f1-1'), 792)) > beforeText + 20, 'the text is drawn');
    assert.ok((await darkIn(second, rectOf('c1-1'), 792)) > beforeCheck + 20, 'the check mark is drawn');
    assert.match(execFileSync('pdftotext', ['-f', '1', '-l', '1', flat, '-'], { encoding: 'utf8' }), /Grace Hopper/);
  });
});
