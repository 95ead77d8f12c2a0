// The editor as a user meets it, over the loopback bridge in Debian's
// chromium against the real core: a tax form whose helper fields the author
// hid (not drawn, not reached by Tab), its list box and turned field; a form
// with usage rights flattened after the question; a signed form changed
// after the question, saved, and listed as pdfsig reads it; trusting its
// signer by the fingerprint openssl computes; a damaged identity and a wrong
// password told in words; a file that is not a PDF opened beside a changed
// document. Screenshots land in the screens folder.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, openDocumentPage, pngPixels, reusableTab, screens, seedStorage, startDesktop } from './harness.mjs';
import { makeIdentities, TAX_RECTS, writeCertifiedTaxForm, writeSignedTaxForm, writeTaxForm } from './uxPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

// Dark pixels of mutool's picture of page 1 inside a rectangle (points).
function mutoolDark(file, rect, out) {
  execFileSync('mutool', ['draw', '-q', '-r', '72', '-c', 'gray', '-o', out, file, '1']);
  const bytes = readFileSync(out);
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(bytes.subarray(0, 64).toString('latin1'));
  const [width, height] = [Number(header[1]), Number(header[2])];
  const data = bytes.subarray(header[0].length);
  let dark = 0;
  for (let y = height - rect[3] + 2; y < height - rect[1] - 2; y++) for (let x = rect[0] + 2; x < rect[2] - 2; x++) if (data[y * width + x] < 128) dark++;
  return dark;
}

describe('the editor as users meet it', { skip }, () => {
  let app, home, browser, tab, dir, ids;
  const served = [];

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    ids = makeIdentities(join(home.home, 'ids'));
    // The user's own trust list, which starts empty.
    app = await startDesktop(['--http-bridge', '--test-hooks'], { ...home.env, FOLIVANE_TRUST_BUNDLE: join(home.home, 'trusted.pem') });
    browser = await launchChromium(join(home.home, 'chromium'));
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  // The first change of a guarded form, in the "forms" mode: a deduction
  // typed and left; the question it brings up.
  const askFirstFormChange = async (page, control) => {
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.keyboard.press('Alt+6');
    await control('deduction').fill('13850');
    await page.keyboard.press('Tab');
    const question = page.getByTestId('change-guard-message');
    await question.waitFor({ timeout: 10000 });
    return question;
  };

  const open = async (file, { dark = false, language = null } = {}) => {
    const page = await tab();
    const sent = [];
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) sent.push(decodeURIComponent(url.pathname.slice('/invoke/'.length)));
    });
    page.on('response', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) served.push([decodeURIComponent(url.pathname.slice('/invoke/'.length)), r.status()]);
    });
    await seedStorage(page, { dark, language });
    await answerInPage(page, { take_pending_opens: [file] });
    await page.goto(app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    await page.waitForTimeout(500);
    return { page, sent, control: (name) => page.locator(`[data-form-name="${name}"]`) };
  };
  // A top bar tab shows its panel; a second press on a shown tab hides it.
  const showPanel = async (page, tabIndex, panelSelector) => {
    const panel = page.locator(panelSelector);
    for (let i = 0; i < 3 && !(await panel.isVisible()); i++) {
      await page.locator('[role="tab"]').nth(tabIndex).click();
      await page.waitForTimeout(400);
    }
    await panel.waitFor({ timeout: 10000 });
  };
  const showSignPanel = (page) => showPanel(page, 3, '[data-testid="esign-panel"]');
  const invoke = (page, name, args = {}) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);
  const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-form-name') ?? null);
  // Dark pixels of the drawn page inside a rectangle of page points.
  const pageDark = (page, rect) =>
    page.locator('[data-page-index="0"] .page-view').evaluate((el, r) => {
      const source = el.querySelector('canvas');
      const c = document.createElement('canvas');
      c.width = source.width;
      c.height = source.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(source, 0, 0);
      const s = source.width / 612;
      const d = ctx.getImageData(Math.round(r[0] * s) + 2, Math.round((792 - r[3]) * s) + 2, Math.round((r[2] - r[0]) * s) - 4, Math.round((r[3] - r[1]) * s) - 4).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 300) n++;
      return n;
    }, rect);
  // Dark pixels of what the user sees inside a rectangle of page points (the
  // page picture and every layer over it): a screenshot, decoded by the page.
  const shownDark = async (page, rect) => {
    const box = await page.locator('[data-page-index="0"] .page-view').boundingBox();
    const s = box.width / 612;
    const clip = { x: box.x + rect[0] * s + 2, y: box.y + (792 - rect[3]) * s + 2, width: (rect[2] - rect[0]) * s - 4, height: (rect[3] - rect[1]) * s - 4 };
    const { data: d } = await pngPixels(page, (await page.screenshot({ clip })).toString('base64'));
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 300) n++;
    return n;
  };

  test('the helper fields the author hid are neither drawn nor reached by Tab; the list box is a list, the turned field is edited turned', async (t) => {
    const file = writeTaxForm(join(dir, 'tax.pdf'));
    const { page, control } = await open(file);
    for (const helper of ['helperHidden', 'helperNoView']) {
      assert.equal(await control(helper).count(), 0, `${helper} has no control`);
      assert.equal(await pageDark(page, TAX_RECTS[helper]), 0, `${helper} is not drawn on the page`);
      assert.equal(mutoolDark(file, TAX_RECTS[helper], join(dir, `${helper}.pgm`)), 0, `mutool does not draw ${helper} either`);
    }
    // Tab from the first field goes through the fields a user fills, and only
    // them, and after the last one on out of the fields.
    await control('income').click();
    const visited = [await focused(page)];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      await page.waitForTimeout(150);
      visited.push(await focused(page));
    }
    t.diagnostic(`Tab order: ${visited.join(' → ')}`);
    assert.deepEqual(visited.slice(0, 6), ['income', 'deduction', 'total', 'state', 'turned', null]);
    assert.ok(!visited.some((n) => n?.startsWith('helper')), 'no helper is reached');

    const list = control('state');
    assert.equal(await list.evaluate((el) => el.tagName), 'SELECT');
    assert.ok((await list.evaluate((el) => el.size)) >= 2, 'a list, not a drop-down');
    assert.equal(await list.inputValue(), 'Arizona');
    const turned = control('turned');
    assert.equal(await turned.evaluate((el) => el.style.transform), 'rotate(-90deg)');
    const fit = await turned.evaluate((el) => ({ width: el.clientWidth, height: el.clientHeight, scroll: el.scrollWidth, value: el.value }));
    t.diagnostic(`turned field: ${JSON.stringify(fit)}`);
    assert.equal(fit.value, '270');
    assert.ok(fit.width > fit.height && fit.scroll <= fit.width, `the whole value is shown along the text (${JSON.stringify(fit)})`);
    // A bare digit is what a reader presses by chance: the mode stays.
    const mode = () => page.locator('[data-testid="editor-shell"]').getAttribute('data-mode');
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    const before = await mode();
    await page.keyboard.press('2');
    await page.keyboard.press('5');
    await page.waitForTimeout(300);
    assert.equal(await mode(), before, 'digits alone switch no mode');
    await page.screenshot({ path: join(screens, 'ux-hidden-fields.png') });
  });

  test('a form with usage rights is flattened after the question; the usage rights go, the values stay', async () => {
    const file = writeTaxForm(join(dir, 'enabled.pdf'), { usageRights: true });
    const { page, sent } = await open(file);
    const info = await invoke(page, 'get_document_info');
    assert.equal(info.usage_rights, true);
    assert.equal(info.signed, false);
    // The "forms" mode: its panel lists the fields and offers the flattening.
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.keyboard.press('Alt+6');
    await page.locator('[data-testid="fields-card"]').getByRole('button', { name: 'Flatten' }).click();
    const question = page.getByTestId('change-guard-message');
    await question.waitFor({ timeout: 10000 });
    assert.match(await question.textContent(), /usage rights that let Adobe Reader fill and save it\. They are removed with your first change/);
    await page.screenshot({ path: join(screens, 'ux-usage-rights-question.png') });
    assert.equal(sent.filter((n) => n === 'flatten_form').length, 0, 'nothing happens before the answer');
    await page.getByTestId('change-guard-continue').click();
    await page.getByText('Form flattened. Undo brings the fields back.').waitFor({ timeout: 20000 });
    assert.equal(await page.locator('.notice').count(), 0, 'no notice beside the toast');
    await page.screenshot({ path: join(screens, 'ux-usage-rights-flattened.png') });
    const out = join(dir, 'enabled-flat.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: out }), null);
    execFileSync('qpdf', ['--check', out]);
    const perms = execFileSync('/usr/bin/python3', ['-c', 'import sys, pikepdf; p = pikepdf.open(sys.argv[1]); print("/Perms" in p.Root, "/AcroForm" in p.Root)', out], { encoding: 'utf8' });
    assert.equal(perms.trim(), 'False False');
    assert.match(execFileSync('pdftotext', [out, '-'], { encoding: 'utf8' }), /52000/);
  });

  test('a signed form: the question before the first change, the list after the save agrees with pdfsig, and the signer is trusted by its fingerprint', async (t) => {
    const file = writeSignedTaxForm(join(dir, 'signed-return.pdf'), ids);
    const { page, sent, control } = await open(file);
    await showSignPanel(page);
    const panel = page.locator('[data-testid="esign-panel"]');
    await panel.getByRole('button', { name: 'Check signatures' }).click();
    const card = panel.locator('[data-testid="signature-entry"]');
    await card.first().waitFor({ timeout: 20000 });
    const peer = (path) => spawnSync('pdfsig', ['-no-ocsp', path], { encoding: 'utf8' }).stdout;
    const opened = peer(file);
    assert.match(opened, /Signature is Valid\./);
    assert.match(opened, /Certificate issuer isn't Trusted\./);
    assert.match(opened, /Total document signed/);
    assert.equal(await card.getAttribute('data-verdict'), 'untrusted');
    assert.equal(await card.getByTestId('signature-verdict').textContent(), 'Valid, signer not trusted');
    const when = await card.getByTestId('signature-time').textContent();
    assert.doesNotMatch(when, /D:\d/, `the time in words: ${when}`);
    t.diagnostic(`opened: ${await card.innerText()}`);

    // The first change, in the "forms" mode: asked first, in words.
    const question = await askFirstFormChange(page, control);
    assert.equal(await question.textContent(), 'This document is signed. Changes are saved after the signatures; the signatures stay valid for the signed part.');
    await page.screenshot({ path: join(screens, 'ux-signed-question.png') });
    assert.equal(sent.filter((n) => n === 'set_form_value').length, 0, 'nothing is written before the answer');
    await page.getByTestId('change-guard-continue').click();
    for (let i = 0; i < 200 && sent.filter((n) => n === 'set_form_value').length === 0; i++) await page.waitForTimeout(100);
    await page.waitForTimeout(500);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !document.title.startsWith('* '), null, { timeout: 20000 });
    await showSignPanel(page);
    const saved = peer(file);
    t.diagnostic(`pdfsig after the save:\n${saved}`);
    assert.match(saved, /Signature is Valid\./);
    assert.match(saved, /Not total document signed/);
    await panel.getByRole('button', { name: 'Check signatures' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="signature-entry"]')?.getAttribute('data-verdict') === 'untrustedChanged', null, { timeout: 20000 });
    assert.equal(await card.getByTestId('signature-verdict').textContent(), 'Valid, signer not trusted; document changed after signing');
    assert.equal(await card.count(), 1);
    await page.screenshot({ path: join(screens, 'ux-signed-after-save.png') });

    // Trusting the signer: the fingerprint is the one openssl computes.
    await card.getByTestId('trust-signer').click();
    const shown = (await page.getByTestId('trust-fingerprint').textContent()).trim();
    const openssl = execFileSync('openssl', ['x509', '-in', ids.leafPem, '-noout', '-fingerprint', '-sha256'], { encoding: 'utf8' }).trim().split('=')[1];
    assert.equal(shown, openssl);
    await page.screenshot({ path: join(screens, 'ux-trust-signer.png') });
    await page.getByTestId('trust-confirm').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="signature-entry"]')?.getAttribute('data-verdict') === 'changed', null, { timeout: 20000 });
    assert.equal(await card.getByTestId('signature-verdict').textContent(), 'Valid, document changed after signing');
    assert.match(readFileSync(join(home.home, 'trusted.pem'), 'utf8'), /^-----BEGIN CERTIFICATE-----\n/);
    // openssl agrees that the saved file's signed part is intact and the
    // leaf now leads to an anchor of the trust list.
    execFileSync('openssl', ['verify', '-partial_chain', '-CAfile', join(home.home, 'trusted.pem'), ids.leafPem], { stdio: 'ignore' });
    await page.screenshot({ path: join(screens, 'ux-signer-trusted.png') });

    // Flattening the signed form is refused once, in words, and never under
    // the command's name.
    await showPanel(page, 0, '[data-testid="fields-card"]');
    await page.locator('[data-testid="fields-card"]').getByRole('button', { name: 'Flatten' }).click();
    const refusal = 'This document is signed, and flattening its form would break the signatures: save a copy without them first if you need a flat form.';
    await page.locator('[data-testid="shell-toast"]').getByText(refusal).waitFor({ timeout: 20000 });
    await page.waitForTimeout(500);
    assert.equal(await page.getByText(refusal).count(), 1, 'told once');
    assert.equal(await page.getByText(/flatten_form/).count(), 0);
    assert.equal(await page.locator('.notice').count(), 0);
    await page.screenshot({ path: join(screens, 'ux-signed-flatten-refused.png') });
  });

  // A certification holds only through the changes its /P allows: the
  // question before a fill of a form that allows none says it ends (it
  // promised valid signatures), and before a fill of one that allows fills
  // and comments says which changes keep it. pdfsig, which does not judge a
  // certification's permissions, still calls the signature valid.
  test('a certified form: the question says whether the first change ends the certification', async (t) => {
    for (const [level, options, shot, expected] of [
      [1, {}, 'certified-p1-question-light', /^This document is certified, and its certification does not allow this change\. .* after this change the certification no longer holds\.$/],
      [1, { dark: true }, 'certified-p1-question-dark', /does not allow this change/],
      [1, { language: 'ar' }, 'certified-p1-question-ar', /^هذا المستند مُصدَّق، وتصديقه لا يسمح بهذا التغيير\./],
      [3, {}, 'certified-p3-question-light', /^This document is certified\. Its certification allows filling in the form, signing and comments: .* After any other change the certification no longer holds\.$/],
    ]) {
      const file = writeCertifiedTaxForm(join(dir, `certified-${shot}.pdf`), ids, level);
      const { page, sent, control } = await open(file, options);
      const question = await askFirstFormChange(page, control);
      assert.match(await question.textContent(), expected);
      await page.screenshot({ path: join(screens, `${shot}.png`) });
      assert.equal(sent.filter((n) => n === 'set_form_value').length, 0, 'nothing is written before the answer');
      if (shot !== 'certified-p1-question-light' && shot !== 'certified-p1-question-ar' && shot !== 'certified-p3-question-light') {
        await page.getByTestId('change-guard-continue').click();
        continue;
      }
      // Continue: the change is made as before, and saved after the signature.
      await page.getByTestId('change-guard-continue').click();
      for (let i = 0; i < 200 && sent.filter((n) => n === 'set_form_value').length === 0; i++) await page.waitForTimeout(100);
      await page.waitForTimeout(500);
      await page.keyboard.press('Control+s');
      await page.waitForFunction(() => !document.title.startsWith('* '), null, { timeout: 20000 });
      const saved = spawnSync('pdfsig', ['-no-ocsp', file], { encoding: 'utf8' }).stdout;
      t.diagnostic(`pdfsig after the fill of the P=${level} certified form:\n${saved}`);
      assert.match(saved, /Signature is Valid\./);
      assert.match(saved, /Not total document signed/);
      assert.match(execFileSync('/usr/bin/python3', ['-c', 'import sys, pikepdf; p = pikepdf.open(sys.argv[1]); print([str(f.get("/V", "")) for f in p.Root.AcroForm.Fields if f.get("/T") == "deduction"])', file], { encoding: 'utf8' }), /13850/);
      // The list judges the fill against the certification: permitted at
      // P=3, forbidden at P=1 (where pdfsig sees only an intact signature).
      await showSignPanel(page);
      const panel = page.locator('[data-testid="esign-panel"]');
      await panel.getByRole('button', { name: options.language === 'ar' ? 'التحقق من التوقيعات' : 'Check signatures' }).click();
      const card = panel.locator('[data-testid="signature-entry"]');
      // The signer is trusted once the signed-form test has trusted it.
      const words = {
        invalid: 'Not valid: the document was changed in a way its certification does not permit',
        permitted: 'Valid; later changes are ones the certification permits',
        untrustedPermitted: 'Valid, signer not trusted; later changes are ones the certification permits',
      };
      const verdicts = level === 1 ? ['invalid'] : ['permitted', 'untrustedPermitted'];
      await page.waitForFunction((v) => v.includes(document.querySelector('[data-testid="signature-entry"]')?.getAttribute('data-verdict')), verdicts, { timeout: 20000 });
      if (!options.language) assert.equal(await card.getByTestId('signature-verdict').textContent(), words[await card.getAttribute('data-verdict')]);
      const list = `certified-p${level}-filled-list${options.language ? `-${options.language}` : ''}`;
      await page.screenshot({ path: join(screens, `${list}.png`) });
      if (options.language) continue;
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(screens, `certified-p${level}-filled-list-dark.png`) });
      await page.emulateMedia({ colorScheme: 'light' });
    }
  });

  test('the Sign mode draws the form as it is signed; a damaged identity and a wrong password are told in words before the save dialog', async (t) => {
    const file = writeTaxForm(join(dir, 'to-sign.pdf'));
    const damaged = join(home.home, 'ids', 'damaged.p12');
    const whole = readFileSync(ids.leaf);
    writeFileSync(damaged, whole.subarray(0, whole.length >> 1));
    const { page, sent, control } = await open(file);
    // The form has no appearances (/NeedAppearances): only its form layer
    // draws the values, and the Sign mode showed a blank form.
    const valueBoxes = ['income', 'deduction', 'total', 'state'];
    const inkOf = async () => Object.fromEntries(await Promise.all(valueBoxes.map(async (n) => [n, await shownDark(page, TAX_RECTS[n])])));
    const read = await inkOf();
    await showSignPanel(page);
    const mode = () => page.locator('[data-testid="editor-shell"]').getAttribute('data-mode');
    assert.equal(await mode(), 'sign');
    await page.waitForTimeout(300);
    const signing = await inkOf();
    t.diagnostic(`dark pixels per field box: read ${JSON.stringify(read)}, sign ${JSON.stringify(signing)}`);
    for (const n of valueBoxes) assert.ok(read[n] > 20, `${n} is drawn in the read mode (${read[n]})`);
    assert.deepEqual(signing, read, 'the Sign mode draws the values as the read mode does');
    assert.equal(await control('income').inputValue(), '52000');
    // The form bar offers no filling there: nothing would take it.
    const bar = page.locator('[data-testid="form-bar"]');
    assert.doesNotMatch(await bar.innerText(), /Click a field to fill it in|First field/);
    assert.match(await bar.innerText(), /Fields: \d+/);
    await page.screenshot({ path: join(screens, 'ux-sign-mode-values.png') });
    // Shown, not filled: a click on a field reaches no control, the mode stays.
    const [x0, , , y1] = TAX_RECTS.income;
    const box = await page.locator('[data-page-index="0"] .page-view').boundingBox();
    await page.mouse.click(box.x + (x0 + 40) * (box.width / 612), box.y + (792 - y1 + 10) * (box.width / 612));
    assert.equal(await focused(page), null, 'no field takes the focus in the Sign mode');
    assert.equal(await mode(), 'sign');
    // The paper and its values look the same in the dark theme.
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(screens, 'ux-sign-mode-values-dark.png') });
    assert.deepEqual(await inkOf(), read, 'the values are drawn alike in the dark theme');
    await page.emulateMedia({ colorScheme: 'light' });
    const panel = page.locator('[data-testid="esign-panel"]');
    const attempt = async (identity, password, words, shot) => {
      await app.hook('dialogs', [identity]);
      await panel.getByTestId('choose-certificate').click();
      await panel.getByTestId('choose-certificate').getByText(identity.split('/').pop()).waitFor();
      await panel.getByTestId('certificate-password').fill(password);
      await panel.getByRole('button', { name: 'Sign and save a copy' }).click();
      const toast = page.locator('[data-testid="shell-toast"]');
      await toast.getByText(words).waitFor({ timeout: 20000 });
      const text = await toast.textContent();
      assert.doesNotMatch(text, /error:|asn1|MAC|PKCS#12 load|os error/, `no library text: ${text}`);
      await page.screenshot({ path: join(screens, shot) });
    };
    await attempt(damaged, 'pw', 'This certificate file is damaged or the password is wrong: choose the file again or ask for a new copy.', 'ux-damaged-p12.png');
    await attempt(ids.leaf, 'not-the-password', 'The password does not open this certificate file: check it and type it again.', 'ux-wrong-password.png');
    assert.equal(sent.filter((n) => n === 'plugin:dialog|save').length, 0, 'no save dialog for an identity that does not open');
    assert.equal(sent.filter((n) => n === 'sign_pdf').length, 0);
    assert.equal(await page.locator('.notice').count(), 0, 'told once, in the toast');
  });

  test('every mode and the page thumbnails show the values of a form that leaves drawing them to the reader', async (t) => {
    const file = writeTaxForm(join(dir, 'modes.pdf'));
    const { page, control } = await open(file);
    const mode = () => page.locator('[data-testid="editor-shell"]').getAttribute('data-mode');
    const valueBoxes = ['income', 'deduction', 'total', 'state'];
    const inkOf = async () => Object.fromEntries(await Promise.all(valueBoxes.map(async (n) => [n, await shownDark(page, TAX_RECTS[n])])));
    // The page picture itself now carries the values: the mutool of this
    // file draws them in the same boxes.
    const drawn = Object.fromEntries(valueBoxes.map((n) => [n, pageDark(page, TAX_RECTS[n])]));
    for (const n of valueBoxes) drawn[n] = await drawn[n];
    const peer = Object.fromEntries(valueBoxes.map((n) => [n, mutoolDark(file, TAX_RECTS[n], join(dir, `modes-${n}.pgm`))]));
    t.diagnostic(`dark pixels of the page picture ${JSON.stringify(drawn)}, mutool ${JSON.stringify(peer)}`);
    for (const n of valueBoxes) {
      assert.ok(drawn[n] > 20, `the page picture draws ${n} (${drawn[n]})`);
      assert.ok(peer[n] > 20, `mutool draws ${n} (${peer[n]})`);
    }
    // Alt with the mode's digit: review, edit, protect, convert.
    const seen = {};
    for (const [digit, name] of [['2', 'review'], ['3', 'edit'], ['7', 'protect'], ['8', 'convert']]) {
      await page.mouse.move(2, 2);
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press(`Alt+${digit}`);
      await page.waitForFunction((m) => document.querySelector('[data-testid="editor-shell"]')?.getAttribute('data-mode') === m, name, { timeout: 10000 });
      await page.waitForTimeout(400);
      seen[name] = await inkOf();
      await page.screenshot({ path: join(screens, `ux-form-values-${name}.png`) });
    }
    t.diagnostic(`dark pixels per field box by mode: ${JSON.stringify(seen)}`);
    for (const [name, ink] of Object.entries(seen)) for (const n of valueBoxes) assert.ok(ink[n] > 20, `${name} mode shows ${n} (${ink[n]})`);
    // The thumbnail of the sidebar: the values' column is drawn there too.
    await page.keyboard.press('Alt+1');
    await page.waitForFunction(() => document.querySelector('[data-testid="editor-shell"]')?.getAttribute('data-mode') === 'read');
    const thumbDark = (selector) =>
      page.waitForFunction(
        ([sel, rects]) => {
          const img = document.querySelector(sel);
          if (!img || !img.complete || img.naturalWidth === 0) return false;
          const c = document.createElement('canvas');
          c.width = img.naturalWidth;
          c.height = img.naturalHeight;
          const ctx = c.getContext('2d');
          ctx.drawImage(img, 0, 0);
          const s = c.width / 612;
          let n = 0;
          for (const r of rects) {
            const d = ctx.getImageData(Math.floor(r[0] * s), Math.floor((792 - r[3]) * s), Math.ceil((r[2] - r[0]) * s), Math.ceil((r[3] - r[1]) * s)).data;
            for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 450) n++;
          }
          return n > 0 ? n : false;
        },
        [selector, valueBoxes.map((n) => TAX_RECTS[n])],
        { timeout: 20000 },
      ).then((h) => h.jsonValue());
    const sidebar = await thumbDark('[data-thumbnail="0"] img');
    await page.screenshot({ path: join(screens, 'ux-form-values-thumbnail.png') });
    // The organiser's page grid.
    await page.keyboard.press('Alt+5');
    await page.locator('[data-testid="organize-view"]').waitFor({ timeout: 10000 });
    const grid = await thumbDark('[data-testid="organize-view"] img');
    t.diagnostic(`dark pixels of the values in the sidebar thumbnail: ${sidebar}, in the organiser's: ${grid}`);
    await page.screenshot({ path: join(screens, 'ux-form-values-organize.png') });
    // The dark theme and a right-to-left language draw the paper alike.
    await page.keyboard.press('Alt+3');
    await page.waitForFunction(() => document.querySelector('[data-testid="editor-shell"]')?.getAttribute('data-mode') === 'edit');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForTimeout(400);
    const dark = await inkOf();
    await page.screenshot({ path: join(screens, 'ux-form-values-edit-dark.png') });
    await page.emulateMedia({ colorScheme: 'light' });
    for (const n of valueBoxes) assert.ok(dark[n] > 20, `the dark theme's edit mode shows ${n} (${dark[n]})`);
    // Filling still works where the mode fills.
    await page.keyboard.press('Alt+1');
    await page.waitForFunction(() => document.querySelector('[data-testid="editor-shell"]')?.getAttribute('data-mode') === 'read');
    assert.equal(await control('income').inputValue(), '52000');
    assert.equal(await mode(), 'read');
    // In Arabic, right to left.
    const arabic = (await openDocumentPage(tab, app, file, { language: 'ar' })).page;
    await arabic.keyboard.press('Alt+3');
    await arabic.waitForFunction(() => document.querySelector('[data-testid="editor-shell"]')?.getAttribute('data-mode') === 'edit', null, { timeout: 10000 });
    await arabic.waitForTimeout(600);
    assert.equal(await arabic.evaluate(() => getComputedStyle(document.querySelector('[data-testid="editor-shell"]')).direction), 'rtl');
    const rtl = Object.fromEntries(await Promise.all(valueBoxes.map(async (n) => [n, await shownDark(arabic, TAX_RECTS[n])])));
    await arabic.screenshot({ path: join(screens, 'ux-form-values-edit-rtl.png') });
    for (const n of valueBoxes) assert.ok(rtl[n] > 20, `right to left, the edit mode shows ${n} (${rtl[n]})`);
  });

  test('opening a file that is not a PDF beside a changed document is a notice; the document and its change stay', async () => {
    const file = writeTaxForm(join(dir, 'keep.pdf'));
    const notPdf = join(dir, 'notes.pdf');
    writeFileSync(notPdf, 'These are my notes, not a PDF.\n');
    const { page, control } = await open(file);
    await control('income').fill('61000');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.title.startsWith('* '), null, { timeout: 10000 });
    const tabsBefore = await page.evaluate(() => window.__folivane_test__.tabs.snapshot().tabs.length);
    const opened = await page.evaluate((p) => window.__folivane_test__.tabs.openPath(p), notPdf);
    assert.equal(opened, false);
    const notice = page.locator('.notice');
    await notice.first().waitFor({ timeout: 10000 });
    assert.equal(await notice.locator('.notice-title').textContent(), 'This is not a PDF: notes.pdf');
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 20000 });
    assert.equal(await page.locator('.open-error').count(), 0, 'no whole-window error');
    assert.equal(await page.evaluate(() => window.__folivane_test__.tabs.snapshot().tabs.length), tabsBefore);
    assert.equal(await control('income').inputValue(), '61000');
    assert.ok((await page.title()).startsWith('* '), 'the change is still unsaved');
    assert.equal(await invoke(page, 'has_unsaved_changes'), true);
    await page.screenshot({ path: join(screens, 'ux-not-a-pdf.png') });
  });

  test('the bridge answers every menu tick of the session', () => {
    const ticks = served.filter(([name]) => name === 'plugin:menu|set_checked');
    assert.ok(ticks.length > 0, 'the page ticked the layout');
    assert.deepEqual([...new Set(ticks.map(([, status]) => status))], [200]);
  });
});
