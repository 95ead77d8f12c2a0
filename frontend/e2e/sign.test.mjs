// A document signed with a visible signature (folivane-tool sign, with an
// identity made here by openssl) opened in the application over the loopback
// bridge in Debian's chromium. The signed file opens and its page draws with
// the signature's box and its "Signed by" line in the widget's rectangle.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, here, launchChromium, screens, startDesktop } from './harness.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const tool = desktop ? join(dirname(desktop), 'folivane-tool') : '';
const source = join(here, '..', '..');

describe('a signed document in the viewer', { skip }, () => {
  let app, home, browser, signed;

  before(async () => {
    home = freshHome();
    const ids = join(home.home, 'ids');
    const dir = join(home.home, 'Documents');
    mkdirSync(ids);
    mkdirSync(dir);
    execFileSync('bash', [join(source, 'libs/pdf-sign/tests/make_identities.sh')], { cwd: ids, stdio: 'ignore' });
    writeFileSync(join(ids, 'pw.txt'), 'pw\n');
    signed = join(dir, 'signed.pdf');
    execFileSync(tool, ['sign', join(source, 'tests/fixtures/sample.pdf'), '--p12', join(ids, 'leaf.p12'), '--password-file', join(ids, 'pw.txt'), '--reason', 'Checked', '--visible', '1,50,50,250,100', '--out', signed]);
    app = await startDesktop(['--http-bridge'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'), { viewport: { width: 1200, height: 900 } });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  test('the signed file opens and its page draws the visible signature', async () => {
    const page = await browser.newPage();
    await answerInPage(page, { take_pending_opens: [signed] });
    await page.goto(app.url);
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    const view = page.locator('[data-page-index="0"] .page-view');
    await view.screenshot({ path: join(screens, 'signed-visible.png') });
    // The sample's text line near the top (page points, 612 x 792), measured
    // in the drawn page.
    const measured = await view.evaluate((el) => {
      const canvas = el.querySelector('canvas');
      const img = el.querySelector('img');
      const source = canvas ?? img;
      const w = source.naturalWidth ?? source.width;
      const h = source.naturalHeight ?? source.height;
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const ctx = c.getContext('2d');
      ctx.drawImage(source, 0, 0);
      const s = w / 612;
      const dark = (x0, y0, x1, y1) => {
        const d = ctx.getImageData(Math.round(x0 * s), Math.round(h - y1 * s), Math.max(1, Math.round((x1 - x0) * s)), Math.max(1, Math.round((y1 - y0) * s))).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 300) n++;
        return n;
      };
      // The widget box 50,50 .. 250,100: its four edges and the text inside.
      return {
        text: dark(72, 690, 250, 730),
        bottom: dark(60, 48, 240, 52),
        top: dark(60, 98, 240, 102),
        left: dark(48, 60, 52, 90),
        right: dark(248, 60, 252, 90),
        inside: dark(55, 55, 245, 95),
      };
    });
    assert.ok(measured.text > 50, `the page content is not drawn: ${JSON.stringify(measured)}`);
    for (const edge of ['bottom', 'top', 'left', 'right']) {
      assert.ok(measured[edge] > 20, `the signature box's ${edge} edge is not drawn: ${JSON.stringify(measured)}`);
    }
    assert.ok(measured.inside > 50, `the signature's text is not drawn: ${JSON.stringify(measured)}`);
  });

  // File › Save of the untouched signed file (the window's menu saves a clean
  // document too) leaves its bytes alone: an empty update would leave the
  // signature covering less than the file, "changed after signing".
  test('saving the untouched signed file leaves it byte for byte, still signed whole', async () => {
    const copy = join(dirname(signed), 'untouched.pdf');
    copyFileSync(signed, copy);
    const before = readFileSync(copy);
    const page = await browser.newPage();
    await answerInPage(page, { take_pending_opens: [copy] });
    await page.goto(app.url);
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    const answer = await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), copy);
    assert.equal(answer, null);
    assert.ok(readFileSync(copy).equals(before), 'the save changed the file');
    // Trusting the test CA, the check passes: status 0 and a valid verdict.
    const verdict = JSON.parse(execFileSync(tool, ['verify', copy, '--trust', join(home.home, 'ids', 'ca.pem')], { encoding: 'utf8' }));
    assert.equal(verdict.length, 1);
    assert.equal(verdict[0].status, 'valid');
    assert.equal(verdict[0].changed_after, false);
    if (spawnSync('sh', ['-c', 'command -v pdfsig']).status === 0) assert.match(execFileSync('pdfsig', [copy], { encoding: 'utf8' }), /Total document signed/);
    await page.close();
  });
  // The signed file's one field is its signature: no field to fill in, so no
  // "Fillable form" bar telling to click a field (it said "Fields: 1 · Click
  // a field to fill it in" over every document this program signed).
  test('the signed file is not offered as a form to fill', async () => {
    const page = await browser.newPage();
    await answerInPage(page, { take_pending_opens: [signed] });
    const model = page.waitForResponse((r) => r.url().includes('/invoke/get_form_model'), { timeout: 30000 });
    await page.goto(app.url);
    const fields = await (await model).json();
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    await page.waitForTimeout(1000);
    await page.screenshot({ path: join(screens, 'signed-no-form-bar.png') });
    assert.ok(JSON.stringify(fields).includes('signature'), `the model holds the signature field: ${JSON.stringify(fields).slice(0, 200)}`);
    assert.equal(await page.locator('[data-testid="form-bar"]').count(), 0, await page.locator('[data-testid="form-bar"]').allInnerTexts().then(String));
    await page.close();
  });
});
