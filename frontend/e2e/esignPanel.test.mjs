// Signing from the esign panel against the real core over the loopback
// bridge, in Debian's chromium: a certificate signature with an identity
// made here by openssl (the signed copy becomes the open document), the
// signature list, and typed, drawn and initialled signatures placed on the
// page. Outputs are read back with pdfsig, qpdf, pdffonts and pdftotext.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const A4 = [595, 842];

const qpdfObjects = (file) =>
  Object.values(JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', file], { encoding: 'utf8' })).qpdf[1]).map((o) => o.value);

describe('signing from the esign panel over the bridge', { skip }, () => {
  let app, home, browser, dir, ids, p12;

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    ids = join(home.home, 'ids');
    mkdirSync(dir);
    mkdirSync(ids);
    const ssl = (args) => execFileSync('openssl', args, { cwd: ids, stdio: 'ignore' });
    ssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=Test Signer', '-keyout', 'k.pem', '-out', 'c.pem', '-days', '2']);
    ssl(['pkcs12', '-export', '-inkey', 'k.pem', '-in', 'c.pem', '-passout', 'pass:pw', '-out', 'id.p12']);
    p12 = join(ids, 'id.p12');
    // The identity is its own issuer: the core trusts it as the user's own
    // anchor, as a user adds a company CA, so its signature reads as valid.
    app = await startDesktop(['--http-bridge', '--test-hooks'], { ...home.env, FOLIVANE_TRUST_BUNDLE: join(ids, 'c.pem') });
    browser = await launchChromium(join(home.home, 'chromium'));
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  // Every case loads its page in this one tab, emptied of the case before.
  let tab;
  before(() => {
    tab = reusableTab(browser);
  });

  const writeDoc = (name) => writeTextPdf(join(dir, name), [{ items: [{ text: `Contract ${name}`, x: 72, y: 700, size: 18 }] }], A4);

  const openInPage = async (path, { dark = false, language = null } = {}) => {
    const page = await tab();
    const sent = [];
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) sent.push([decodeURIComponent(url.pathname.slice('/invoke/'.length)), r.postData() ? JSON.parse(r.postData()) : null]);
    });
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
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 20000 });
    await page.waitForTimeout(700);
    await page.locator('[role="tab"]').nth(3).click();
    await page.locator('[data-testid="esign-panel"]').waitFor();
    return { page, sent };
  };
  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);
  const argsOf = (call) => call?.[1]?.args ?? call?.[1];
  const named = (sent, name) => sent.filter(([n]) => n === name).map(argsOf);
  const settle = (page) => page.waitForTimeout(900);
  const toast = (page) => page.locator('[data-testid="shell-toast"]');
  const panel = (page) => page.locator('[data-testid="esign-panel"]');
  const clickPage = async (page, dx, dy) => {
    const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
    await page.mouse.click(box.x + dx, box.y + dy);
  };
  const chooseIdentity = async (page, password) => {
    await app.hook('dialogs', [p12]);
    await panel(page).getByTestId('choose-certificate').click();
    await panel(page).getByTestId('choose-certificate').getByText('id.p12').waitFor();
    await panel(page).getByTestId('certificate-password').fill(password);
  };

  test('signs A.PDF into A-signed.pdf, which becomes the open document, saved and listed with the core verdict', async () => {
    const file = writeDoc('A.PDF');
    const { page, sent } = await openInPage(file);
    await chooseIdentity(page, 'pw');
    assert.deepEqual(named(sent, 'plugin:dialog|open').at(-1), { title: 'Choose certificate', multiple: false, filters: [{ name: 'PKCS#12', extensions: ['p12', 'pfx'] }] });
    await panel(page).getByTestId('sign-reason').fill('Approval');
    const out = join(dir, 'A-signed.pdf');
    await app.hook('dialogs', [out]);
    await panel(page).getByRole('button', { name: 'Sign and save a copy' }).click();
    await toast(page).getByText('Signed copy saved as A-signed.pdf').waitFor({ timeout: 30000 });
    assert.deepEqual(named(sent, 'plugin:dialog|save').at(-1), { title: 'Sign and save a copy', defaultPath: join(dir, 'A-signed.pdf'), filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    const signArgs = named(sent, 'sign_pdf')[0];
    assert.deepEqual({ ...signArgs, password: '…' }, { certPath: p12, password: '…', reason: 'Approval', outputPath: out });
    assert.equal(await panel(page).getByTestId('certificate-password').inputValue(), '');

    const sig = spawnSync('pdfsig', [out], { encoding: 'utf8' });
    assert.match(sig.stdout, /Signature is Valid\./);
    assert.match(sig.stdout, /Signer Certificate Common Name: Test Signer/);
    const sigDict = qpdfObjects(out).find((v) => v && v['/Type'] === '/Sig');
    assert.equal(sigDict['/Reason'], 'u:Approval');

    const card = panel(page).locator('[data-testid="signature-entry"]');
    await card.first().waitFor({ timeout: 20000 });
    assert.equal(await card.count(), 1);
    console.log(`signature card: ${await card.textContent()}`);
    const [verdict] = await invoke(page, 'verify_signatures');
    assert.equal(verdict.status, 'valid');
    assert.equal(verdict.valid, true);
    assert.equal(await card.getAttribute('data-valid'), 'true');
    // In words, the time in the user's calendar (not the file's "D:…Z").
    assert.equal(await card.getByTestId('signature-verdict').textContent(), 'Valid');
    assert.equal(await card.getAttribute('data-verdict'), 'valid');
    if (verdict.timestamp) assert.doesNotMatch(await card.getByTestId('signature-time').textContent(), /D:\d/);
    assert.equal((await card.locator('.card-head').textContent()).trim(), 'Test Signer');
    assert.equal(await invoke(page, 'get_current_path'), out);
    await page.waitForFunction(() => document.title.includes('A-signed.pdf'));
    assert.equal(await page.getByTestId('document-name').textContent(), 'A-signed.pdf');
    assert.ok(!(await page.title()).startsWith('* '), `no unsaved mark in "${await page.title()}"`);
    const recent = await page.evaluate(() => localStorage.getItem('folivane.recent-files'));
    assert.ok(recent?.includes('A-signed.pdf'), `recent files: ${recent}`);
    assert.equal(await invoke(page, 'has_unsaved_changes'), false);
    await page.screenshot({ path: join(screens, 'esign-signed-light.png') });

    // A note on the signed document checks the list again.
    const checks = named(sent, 'verify_signatures').length;
    await page.locator('[data-rail="comment"]').click();
    await clickPage(page, 300, 500);
    const dialog = page.getByRole('dialog', { name: 'Add comment' });
    await dialog.locator('[data-testid="note-text"]').fill('Seen');
    await dialog.getByRole('button', { name: 'Save' }).click();
    // The first change of a signed document is asked about first.
    await page.getByTestId('change-guard-continue').click();
    await until(() => named(sent, 'add_comment_annotation').length >= 1);
    await page.waitForTimeout(1500);
    assert.equal(named(sent, 'add_comment_annotation').length, 1);
    assert.equal(named(sent, 'verify_signatures').length, checks + 1, 'one more check after the note');
  });

  test('a wrong password is told in words before the save dialog, writes nothing; an unsigned file has no signatures', async () => {
    const file = writeDoc('wrong.pdf');
    const { page, sent } = await openInPage(file);
    await chooseIdentity(page, 'not-it');
    const out = join(dir, 'wrong-signed.pdf');
    await panel(page).getByRole('button', { name: 'Sign and save a copy' }).click();
    const failure = toast(page).getByText('The password does not open this certificate file: check it and type it again.');
    await failure.waitFor({ timeout: 30000 });
    const text = await failure.textContent();
    assert.ok(!text.includes('not-it'), `the password stays out of the toast: ${text}`);
    assert.equal(named(sent, 'plugin:dialog|save').length, 0, 'no save dialog for an identity that does not open');
    assert.equal(existsSync(out), false);
    await panel(page).getByRole('button', { name: 'Check signatures' }).click();
    await panel(page).getByText('This document carries no signatures.').waitFor();
    console.log(`refusal toast: ${text}`);
  });

  // An owner-password-only document signs; the signed copy keeps its
  // protection and becomes the open document like any other.
  test('an owner-password-only document is signed, keeps its protection and becomes the open document', async () => {
    const plain = writeDoc('guarded-plain.pdf');
    const file = join(dir, 'guarded.pdf');
    execFileSync('qpdf', ['--encrypt', '', 'owner-secret', '256', '--print=none', '--', plain, file]);
    const { page, sent } = await openInPage(file);
    await chooseIdentity(page, 'pw');
    const out = join(dir, 'guarded-signed.pdf');
    await app.hook('dialogs', [out]);
    await panel(page).getByRole('button', { name: 'Sign and save a copy' }).click();
    await toast(page).getByText(/^(Signed copy saved as|Signing failed)/).waitFor({ timeout: 30000 });
    assert.equal(await toast(page).textContent(), 'Signed copy saved as guarded-signed.pdf');
    assert.equal(await invoke(page, 'get_current_path'), out);
    assert.equal(await invoke(page, 'has_unsaved_changes'), false);
    assert.equal(await panel(page).getByTestId('certificate-password').inputValue(), '');
    const sig = spawnSync('pdfsig', ['-no-ocsp', out], { encoding: 'utf8' }).stdout;
    assert.match(sig, /Signature is Valid\./);
    assert.match(sig, /Total document signed/);
    const enc = spawnSync('qpdf', ['--show-encryption', out], { encoding: 'utf8' }).stdout;
    const rp = (text) => text.split('\n').filter((l) => /^[RP] = /.test(l));
    assert.deepEqual(rp(enc), rp(spawnSync('qpdf', ['--show-encryption', file], { encoding: 'utf8' }).stdout));
    assert.match(enc, /^R = 6$/m);
    assert.match(enc, /print high resolution: not allowed/);
    const card = panel(page).locator('[data-testid="signature-entry"]');
    await card.first().waitFor({ timeout: 20000 });
    assert.equal(await card.count(), 1);
    assert.equal(await card.getAttribute('data-valid'), 'true');
    assert.equal((await card.locator('.card-head').textContent()).trim(), 'Test Signer');
    assert.ok(named(sent, 'verify_signatures').length >= 1);
    await page.waitForFunction(() => document.title.includes('guarded-signed.pdf'));
    await page.screenshot({ path: join(screens, 'esign-owner-only-signed-light.png') });
    console.log(`owner-password-only: ${rp(enc).join(', ')}; card: ${await card.textContent()}`);
  });

  // A certification that allows no changes (DocMDP /P 1, written here with
  // pikepdf): the core refuses, the toast says why, and nothing changes.
  test('a document certified without changes is refused in the toast and stays the open document', async (t) => {
    const plain = writeDoc('certified-plain.pdf');
    const file = join(dir, 'certified.pdf');
    const python = `
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
ref = pikepdf.Dictionary(Type=pikepdf.Name.SigRef, TransformMethod=pikepdf.Name.DocMDP,
    TransformParams=pikepdf.Dictionary(Type=pikepdf.Name.TransformParams, P=1, V=pikepdf.Name("/1.2")))
sig = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Sig, Filter=pikepdf.Name("/Adobe.PPKLite"),
    SubFilter=pikepdf.Name("/adbe.pkcs7.detached"), Reference=pikepdf.Array([ref])))
pdf.Root.Perms = pikepdf.Dictionary(DocMDP=sig)
pdf.save(sys.argv[2])
`;
    if (spawnSync('/usr/bin/python3', ['-c', python, plain, file]).status !== 0) return t.skip('no pikepdf to write the certification');
    const { page } = await openInPage(file);
    await chooseIdentity(page, 'pw');
    const out = join(dir, 'certified-signed.pdf');
    await app.hook('dialogs', [out]);
    await panel(page).getByRole('button', { name: 'Sign and save a copy' }).click();
    await toast(page).getByText(/^(Signed copy saved as|Failed to sign)/).waitFor({ timeout: 30000 });
    assert.equal(await toast(page).textContent(), 'Failed to sign PDF: the document is certified and allows no changes');
    assert.equal(existsSync(out), false);
    assert.equal(await invoke(page, 'get_current_path'), file);
    assert.equal(await invoke(page, 'has_unsaved_changes'), false);
    assert.equal(await panel(page).getByTestId('certificate-password').inputValue(), '');
  });

  // A damaged file (a content stream's /Length that misses its data, the
  // last "startxref" off its table), which every viewer opens: the core will
  // not append a signature to the damage, so the panel asks; declined,
  // nothing is written and the toast names the cause; agreed, the repaired
  // copy is written whole and signed, and the peers read it clean.
  test('a damaged file is signed as its repaired copy once the user agrees', async () => {
    const file = writeDoc('damaged.pdf');
    let bytes = readFileSync(file, 'latin1');
    bytes = bytes.replace(/\/Length (\d+)/, (_, n) => `/Length ${Number(n) + 7}`);
    bytes = bytes.replace(/startxref\s+(\d+)/, (_, n) => `startxref\n${Number(n) + 11}`);
    writeFileSync(file, bytes, 'latin1');
    assert.notEqual(spawnSync('qpdf', ['--check', file]).status, 0, 'qpdf finds the file damaged');
    const { page, sent } = await openInPage(file);
    await chooseIdentity(page, 'pw');
    const out = join(dir, 'damaged-signed.pdf');
    const question = page.getByRole('dialog', { name: 'Damaged file' });

    await app.hook('dialogs', [out]);
    await panel(page).getByRole('button', { name: 'Sign and save a copy' }).click();
    await question.waitFor({ timeout: 30000 });
    await page.screenshot({ path: join(screens, 'esign-damaged-question-light.png') });
    // The running task's pill and the "Damaged file repaired" notice share a
    // corner of the window: the pill stands above the notice, clear of it.
    const notices = page.locator('.notice-stack');
    const pill = page.getByTestId('task-bar');
    if ((await notices.count()) > 0 && (await pill.count()) > 0) {
      const [a, b] = [await notices.boundingBox(), await pill.boundingBox()];
      console.log(`notice top ${a.y.toFixed(0)}, task pill bottom ${(b.y + b.height).toFixed(0)}`);
      assert.ok(b.y + b.height <= a.y, 'the task pill ends above the notice');
    }
    console.log(`question: ${await question.getByTestId('repair-question').textContent()}`);
    await question.getByRole('button', { name: 'Cancel' }).click();
    const refusal = toast(page).getByText(/^This file is damaged/);
    await refusal.waitFor({ timeout: 30000 });
    assert.equal(await refusal.textContent(), 'This file is damaged; it has to be saved repaired before it can be signed.');
    assert.equal(existsSync(out), false);
    assert.equal(await invoke(page, 'get_current_path'), file);

    await chooseIdentity(page, 'pw');
    await app.hook('dialogs', [out]);
    await panel(page).getByRole('button', { name: 'Sign and save a copy' }).click();
    await question.waitFor({ timeout: 30000 });
    await question.getByRole('button', { name: 'Repair and sign' }).click();
    await toast(page).getByText('Signed copy saved as damaged-signed.pdf').waitFor({ timeout: 30000 });
    await until(() => named(sent, 'sign_pdf').length >= 3);
    assert.deepEqual(named(sent, 'sign_pdf').map((a) => a.repair ?? false), [false, false, true]);
    assert.equal(await invoke(page, 'get_current_path'), out);
    const sig = spawnSync('pdfsig', ['-no-ocsp', out], { encoding: 'utf8' }).stdout;
    assert.match(sig, /Signature is Valid\./);
    assert.match(sig, /Total document signed/);
    const check = spawnSync('qpdf', ['--check', out], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    console.log(`repaired and signed: ${sig.split('\n').filter((l) => /Validation|signed/.test(l)).join('; ')}`);
  });

  test('typed signature in the first shipped font, then plain italic; saved with the embedded font and the caption', async () => {
    const file = writeDoc('typed.pdf');
    const { page, sent } = await openInPage(file);
    const fonts = await invoke(page, 'list_signature_fonts');
    assert.ok(fonts.length > 0, 'signature fonts ship');
    await panel(page).getByRole('button', { name: 'Add signature' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add signature' });
    await dialog.getByTestId('signature-name').fill('  Ann Lovelace  ');
    const select = dialog.getByTestId('signature-font');
    await select.waitFor();
    assert.equal(await select.inputValue(), fonts[0].id);
    const options = await select.locator('option').allTextContents();
    assert.deepEqual(options, [...fonts.map((f) => f.family), 'Plain italic']);
    const family = `FolivaneSignature-${fonts[0].id}`;
    await dialog.locator(`[data-testid="signature-preview"][data-font="${family}"]`).waitFor({ timeout: 20000 });
    assert.equal(await page.evaluate((f) => document.fonts.check(`28px "${f}"`), family), true);
    assert.match(await dialog.getByTestId('signature-preview').evaluate((e) => getComputedStyle(e).fontFamily), new RegExp(family));
    await page.screenshot({ path: join(screens, 'esign-typed-dialog-light.png') });
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await toast(page).getByText('Click the page to place the signature.').waitFor();
    await panel(page).getByTestId('signature-placement-card').getByText('Placement mode: Signature').waitFor();
    await clickPage(page, 100, 150);
    await toast(page).getByText('Signature placed!').waitFor({ timeout: 20000 });
    await until(() => named(sent, 'add_signature_annotation').length >= 1);
    const [placed] = named(sent, 'add_signature_annotation');
    const d = new Date();
    const today = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    assert.deepEqual([placed.signer, placed.text, placed.fontId, placed.paths, placed.date], ['Ann Lovelace', 'Ann Lovelace', fonts[0].id, null, today]);
    const [x0, y0, x1, y1] = placed.rect;
    assert.deepEqual([Math.round(x1 - x0), Math.round(y1 - y0)], [200, 70]);

    const saved = join(dir, 'typed-out.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    const listed = execFileSync('pdffonts', [saved], { encoding: 'utf8' });
    const base = fonts[0].family.replace(/\s+/g, '');
    const row = listed.split('\n').find((l) => l.replace(/\s+/g, '').toLowerCase().includes(base.toLowerCase().slice(0, 8)));
    assert.ok(row && / yes /.test(row), `pdffonts lists an embedded ${fonts[0].family}:\n${listed}`);
    console.log(`pdffonts: ${row}; qpdf --check: ${spawnSync('qpdf', ['--check', saved], { encoding: 'utf8' }).status}`);
    assert.match(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }), /Ann Lovelace/);

    await panel(page).getByRole('button', { name: 'Add signature' }).click();
    await page.getByRole('dialog', { name: 'Add signature' }).getByTestId('signature-font').selectOption({ label: 'Plain italic' });
    await page.getByRole('dialog', { name: 'Add signature' }).getByRole('button', { name: 'Apply' }).click();
    // The click places only once the page is armed for it.
    await panel(page).getByTestId('signature-placement-card').getByText('Placement mode: Signature').waitFor();
    await clickPage(page, 100, 400);
    await until(() => named(sent, 'add_signature_annotation').length >= 2);
    await settle(page);
    const second = named(sent, 'add_signature_annotation')[1];
    assert.equal(second.fontId, null);
    assert.equal(second.text, 'Ann Lovelace');
  });

  test('drawn signature: a tap is enough and goes as a two-point path; a drawn name stays inside its box', async () => {
    const file = writeDoc('drawn.pdf');
    const { page, sent } = await openInPage(file);
    const openDraw = async () => {
      await panel(page).getByRole('button', { name: 'Add signature' }).click();
      const dialog = page.getByRole('dialog', { name: 'Add signature' });
      await dialog.getByTestId('signature-name').fill('Ada');
      await dialog.getByRole('tab', { name: 'Draw' }).click();
      return dialog;
    };
    let dialog = await openDraw();
    const apply = dialog.getByRole('button', { name: 'Apply' });
    assert.equal(await apply.isDisabled(), true);
    const pad = dialog.getByTestId('signature-pad');
    let box = await pad.boundingBox();
    assert.equal(Math.round(box.height), 180);
    await page.mouse.click(box.x + 120, box.y + 90);
    assert.equal(await apply.isDisabled(), false);
    await apply.click();
    await clickPage(page, 100, 150);
    await toast(page).getByText('Signature placed!').waitFor({ timeout: 20000 });
    await until(() => named(sent, 'add_signature_annotation').length >= 1);
    const [tap] = named(sent, 'add_signature_annotation');
    assert.equal(tap.paths.length, 1);
    assert.equal(tap.paths[0].length, 2);
    assert.equal(tap.text, null);

    dialog = await openDraw();
    box = await dialog.getByTestId('signature-pad').boundingBox();
    const strokes = [
      [[0.05, 0.1], [0.2, 0.9], [0.35, 0.1]],
      [[0.45, 0.9], [0.6, 0.05], [0.95, 0.95]],
    ];
    for (const s of strokes) {
      await page.mouse.move(box.x + s[0][0] * box.width, box.y + s[0][1] * box.height);
      await page.mouse.down();
      for (const [fx, fy] of s.slice(1)) await page.mouse.move(box.x + fx * box.width, box.y + fy * box.height, { steps: 6 });
      await page.mouse.up();
    }
    await page.screenshot({ path: join(screens, 'esign-drawn-dialog-light.png') });
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await panel(page).getByTestId('signature-placement-card').getByText('Placement mode: Signature').waitFor();
    await clickPage(page, 100, 400);
    await until(() => named(sent, 'add_signature_annotation').length >= 2);
    await settle(page);
    const drawn = named(sent, 'add_signature_annotation')[1];
    const [x0, y0, x1, y1] = drawn.rect;
    assert.equal(drawn.paths.length, 2);
    for (const [x, y] of drawn.paths.flat()) {
      assert.ok(x >= x0 + 4 - 1e-6 && x <= x1 - 4 + 1e-6 && y >= y0 + 16 - 1e-6 && y <= y1 - 4 + 1e-6, `(${x}, ${y}) inside [${x0 + 4}, ${y0 + 16}, ${x1 - 4}, ${y1 - 4}]`);
    }
    // A pad shown 200 px wide: a pointer 50 px from its left edge is x = 100.
    dialog = await openDraw();
    await dialog.getByTestId('signature-pad').evaluate((c) => (c.style.width = '200px'));
    box = await dialog.getByTestId('signature-pad').boundingBox();
    const point = await dialog.getByTestId('signature-pad').evaluate(
      (c, at) =>
        new Promise((resolve) => {
          const g = c.getContext('2d');
          c.addEventListener('pointerup', () => setTimeout(() => resolve(Array.from(g.getImageData(99, 0, 3, 160).data).some((v, i) => i % 4 === 3 && v > 0)), 50), { once: true });
          c.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: at.x, clientY: at.y, pointerId: 7 }));
          c.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, clientX: at.x, clientY: at.y, pointerId: 7 }));
        }),
      { x: box.x + 50, y: box.y + 90 },
    );
    assert.equal(point, true, 'the tap is drawn at x = 100 of the pad');
  });

  test('initials: four characters at most, name and initials needed, placed as 120 × 50', async () => {
    const file = writeDoc('initials.pdf');
    const { page, sent } = await openInPage(file);
    await panel(page).getByRole('button', { name: 'Add initials' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add initials' });
    await dialog.getByTestId('initials-text').fill('ABCDE');
    assert.equal(await dialog.getByTestId('initials-text').inputValue(), 'ABCD');
    await dialog.getByTestId('initials-name').fill('');
    assert.equal(await dialog.getByRole('button', { name: 'Apply' }).isDisabled(), true);
    await dialog.getByTestId('initials-name').fill('Ann Beck');
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await toast(page).getByText('Click the page to place the initials.').waitFor();
    await panel(page).getByText('Placement mode: Initials').waitFor();
    await clickPage(page, 200, 200);
    await toast(page).getByText('Initials placed!').waitFor({ timeout: 20000 });
    await until(() => named(sent, 'add_signature_annotation').length >= 1);
    const [placed] = named(sent, 'add_signature_annotation');
    const [x0, y0, x1, y1] = placed.rect;
    assert.deepEqual([Math.round(x1 - x0), Math.round(y1 - y0)], [120, 50]);
    assert.equal(placed.text, 'ABCD');
    assert.equal(placed.signer, 'Ann Beck');
  });

  for (const [name, options] of [
    ['dark', { dark: true }],
    ['ar', { language: 'ar' }],
  ]) {
    test(`screenshots of the panel and the signature dialog (${name})`, async () => {
      const file = writeDoc(`shot-${name}.pdf`);
      const { page } = await openInPage(file, options);
      await panel(page).locator('.add-content button').first().click();
      const dialog = page.getByRole('dialog');
      await dialog.getByTestId('signature-name').fill('Ann Lovelace');
      await dialog.locator('[data-testid="signature-preview"][data-font^="FolivaneSignature-"]').waitFor({ timeout: 20000 });
      await page.waitForTimeout(2800);
      await page.screenshot({ path: join(screens, `esign-dialog-${name}.png`) });
      await page.keyboard.press('Escape');
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(screens, `esign-panel-${name}.png`) });
    });

    // The damaged-file question over the running task's pill and the
    // "repaired" notice, in this theme or language: the pill ends above the
    // notice.
    test(`screenshot of the damaged-file question (${name})`, async () => {
      const file = writeDoc(`damaged-${name}.pdf`);
      const bytes = readFileSync(file, 'latin1')
        .replace(/\/Length (\d+)/, (_, n) => `/Length ${Number(n) + 7}`)
        .replace(/startxref\s+(\d+)/, (_, n) => `startxref\n${Number(n) + 11}`);
      writeFileSync(file, bytes, 'latin1');
      const { page } = await openInPage(file, options);
      await chooseIdentity(page, 'pw');
      await app.hook('dialogs', [join(dir, `damaged-${name}-signed.pdf`)]);
      await panel(page).getByTestId('sign-form').locator('button.primary').click();
      const question = page.getByRole('dialog');
      await question.getByTestId('repair-question').waitFor({ timeout: 30000 });
      const [a, b] = [await page.locator('.notice-stack').boundingBox(), await page.getByTestId('task-bar').boundingBox()];
      assert.ok(a && b && b.y + b.height <= a.y, 'the task pill ends above the notice');
      await page.screenshot({ path: join(screens, `esign-damaged-question-${name}.png`) });
      await page.keyboard.press('Escape');
    });
  }
});
