// The protect and watermark panels against the real core over the loopback
// bridge, in Debian's chromium: the password removal states on files qpdf
// protected, a protected copy, and a watermark on every page; the files
// written are read with qpdf, poppler and mutool as black-box references.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const en = JSON.parse(readFileSync(new URL('../i18n/en.json', import.meta.url), 'utf8'));
const ar = JSON.parse(readFileSync(new URL('../i18n/ar.json', import.meta.url), 'utf8'));
const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });
// Status and both output streams, for tools that are expected to fail.
const attempt = (cmd, args) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  return { status: r.status, output: `${r.stdout}${r.stderr}` };
};
const pageText = (file, n, password) =>
  run('pdftotext', [...(password ? ['-upw', password] : []), '-f', String(n), '-l', String(n), file, '-']);
// The turned watermark reads as one word only in content order, its letters
// possibly one per line: white space removed.
const rawText = (file, n) => run('pdftotext', ['-raw', '-f', String(n), '-l', String(n), file, '-']).replace(/\s/g, '');
const qpdfEncrypt = (plain, out) => run('qpdf', ['--encrypt', 'u', 'o', '256', '--', plain, out]);

describe('protect and watermark panels over the bridge', { skip }, () => {
  let app, home, browser, docs;

  before(async () => {
    home = freshHome();
    docs = join(home.home, 'Documents');
    mkdirSync(docs);
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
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

  const logTail = () => {
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    return existsSync(log) ? readFileSync(log, 'utf8').slice(-2500) : '(no log)';
  };

  // Opens the file as the core's pending open; a protected one through the
  // password prompt, typed like a user.
  async function openDocument(path, { password, storage = {} } = {}) {
    const page = await tab();
    const calls = [];
    await page.addInitScript((entries) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    await answerInPage(page, { take_pending_opens: [path] });
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push({ name: decodeURIComponent(url.pathname.slice('/invoke/'.length)), args: r.postDataJSON?.() ?? null });
    });
    await page.goto(app.url);
    if (password !== undefined) {
      const prompt = page.locator('[data-testid="password-prompt"]');
      await prompt.waitFor({ timeout: 30000 });
      await prompt.getByLabel(en.passwordPrompt.label).pressSequentially(password);
      await prompt.getByRole('button', { name: en.passwordPrompt.open }).click();
    }
    // A document that never shows says what the page shows instead, which
    // commands it sent and what the core logged: whether the open failed,
    // asked again or was still under way.
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 }).catch(async (failed) => {
      const shown = await page.evaluate(() => document.body.innerText.replace(/\s+/g, ' ').slice(0, 600)).catch(() => '(unreadable)');
      throw new Error(`${failed.message}\nthe page shows: ${shown}\ncommands sent: ${calls.map((c) => c.name).join(' ')}\nthe log ends: ${logTail()}`);
    });
    return { page, calls };
  }

  const answered = (page, name) => page.waitForResponse((r) => r.url().endsWith(`/invoke/${name}`), { timeout: 30000 });
  const count = (calls, name) => calls.filter((c) => c.name === name).length;
  // Waits for the task's label; a task that failed instead ends the wait with its label.
  const taskDone = async (page, label) => {
    await page.locator('.task-label', { hasText: label }).or(page.locator('.task-error .task-label')).first().waitFor({ timeout: 30000 });
    assert.deepEqual(await page.locator('.task-error .task-label').allTextContents(), [], 'no task failed');
  };
  const save = async (page) => {
    await page.waitForFunction(() => document.title.startsWith('* '), null, { timeout: 30000 });
    const done = answered(page, 'save_pdf');
    await page.keyboard.press('Control+s');
    assert.equal((await done).status(), 200);
    await page.waitForFunction(() => !document.title.startsWith('* '), null, { timeout: 30000 });
  };
  const openProtect = async (page, calls) => {
    const before = count(calls, 'password_removal_state');
    const queried = answered(page, 'password_removal_state');
    await page.locator('.tool-row', { hasText: en.editorV3.tools.protectSub }).click();
    const panel = page.locator('[data-testid="protect-panel"]');
    await panel.waitFor();
    await queried;
    assert.equal(count(calls, 'password_removal_state'), before + 1, 'each opening asks the state');
    return panel;
  };
  const decryptButton = (panel) => panel.getByRole('button', { name: en.protect.decryptBtn, exact: true });

  test('removal states of qpdf-protected files; decrypt with the owner password; a wrong one fails', async () => {
    const plain = writeContentPdf(join(docs, 'plain.pdf'), 2);
    const asOwner = join(docs, 'enc-owner.pdf');
    const asUser = join(docs, 'enc-user.pdf');
    qpdfEncrypt(plain, asOwner);
    qpdfEncrypt(plain, asUser);

    {
      const { page, calls } = await openDocument(plain);
      const panel = await openProtect(page, calls);
      await panel.getByText(en.protect.removePasswordNotProtected).waitFor();
      assert.equal(await panel.getByLabel(en.protect.ownerPasswordForRemoval).count(), 0);
      await panel.getByPlaceholder(en.protect.userPasswordPlaceholder).pressSequentially('typed');
      await panel.getByPlaceholder(en.protect.ownerPasswordPlaceholder).pressSequentially('typed');
      assert.equal(await decryptButton(panel).isDisabled(), true, 'nothing to remove');
    }

    {
      const { page, calls } = await openDocument(asOwner, { password: 'o' });
      const panel = await openProtect(page, calls);
      await panel.getByText(en.protect.removePasswordReady).waitFor();
      assert.equal(await panel.getByLabel(en.protect.ownerPasswordForRemoval).count(), 0);
      assert.equal(await decryptButton(panel).isDisabled(), false);
      await page.screenshot({ path: join(screens, 'protect-ready-light.png') });
      const requery = page.waitForResponse((r) => r.url().endsWith('/invoke/password_removal_state') && count(calls, 'password_removal_state') >= 2, { timeout: 30000 });
      await decryptButton(panel).click();
      await taskDone(page, en.tasks.decryptDone);
      assert.deepEqual(calls.find((c) => c.name === 'decrypt_pdf').args ?? {}, {}, 'no password sent');
      await requery;
      await panel.getByText(en.protect.removePasswordNotProtected).waitFor();
      await save(page);
      assert.match(run('qpdf', ['--show-encryption', asOwner]), /File is not encrypted/);
      assert.match(pageText(asOwner, 2), /Page 2/);
    }

    {
      const { page, calls } = await openDocument(asUser, { password: 'u' });
      const panel = await openProtect(page, calls);
      await panel.getByText(en.protect.removePasswordHelp).waitFor();
      const field = panel.getByLabel(en.protect.ownerPasswordForRemoval);
      assert.equal(await decryptButton(panel).isDisabled(), true, 'disabled while the owner field is empty');
      await field.pressSequentially('not-the-owner');
      assert.equal(await decryptButton(panel).isDisabled(), false);
      const queries = count(calls, 'password_removal_state');
      const failed = answered(page, 'decrypt_pdf');
      await decryptButton(panel).click();
      assert.notEqual((await failed).status(), 200);
      await page.locator('.task-error .task-label', { hasText: en.tasks.decryptFailed }).waitFor({ timeout: 30000 });
      await until(() => calls.some((c) => c.name === 'decrypt_pdf'));
      assert.deepEqual(calls.find((c) => c.name === 'decrypt_pdf').args, { password: 'not-the-owner' });
      await panel.getByText(en.protect.removePasswordHelp).waitFor();
      for (let i = 0; i < 100 && count(calls, 'password_removal_state') === queries; i++) await page.waitForTimeout(100);
      assert.equal(count(calls, 'password_removal_state'), queries + 1, 'the state is asked again after a failure');
      await page.screenshot({ path: join(screens, 'protect-needs-owner-light.png') });
      assert.match(run('qpdf', ['--show-encryption', '--password=u', asUser]), /R = 6/, 'the file is untouched');

      // The owner password typed in the field lifts the protection.
      await field.fill('');
      await field.pressSequentially('o');
      await page.locator('.task-error button').first().click();
      await decryptButton(panel).click();
      await taskDone(page, en.tasks.decryptDone);
      assert.deepEqual(calls.filter((c) => c.name === 'decrypt_pdf').at(-1).args, { password: 'o' });
      await panel.getByText(en.protect.removePasswordNotProtected).waitFor();
      assert.equal(await field.count(), 0);
      await save(page);
      assert.match(run('qpdf', ['--show-encryption', asUser]), /File is not encrypted/);
    }
  });

  test('a protected copy with an empty owner password; the open document stays clean; its own file is refused', async () => {
    const file = writeContentPdf(join(docs, 'report.pdf'), 3);
    const copy = join(docs, 'report-protected.pdf');
    const { page, calls } = await openDocument(file);
    const panel = await openProtect(page, calls);
    const encrypt = panel.getByRole('button', { name: en.protect.encryptBtn });
    assert.equal(await encrypt.isDisabled(), true, 'disabled without a user password');
    await panel.getByPlaceholder(en.protect.userPasswordPlaceholder).pressSequentially('u1');
    await app.hook('dialogs', [copy]);
    await encrypt.click();
    await taskDone(page, en.tasks.encryptDone);
    const saveDialog = calls.find((c) => c.name === 'plugin:dialog|save');
    assert.equal(saveDialog.args.defaultPath, copy);
    assert.deepEqual(saveDialog.args.filters, [{ name: 'PDF', extensions: ['pdf'] }]);
    assert.deepEqual(calls.find((c) => c.name === 'encrypt_pdf').args, {
      userPassword: 'u1',
      ownerPassword: '',
      outputPath: copy,
      permissions: ['print', 'printHighQuality', 'modify', 'copy', 'annotate', 'fillForms', 'accessibility', 'assemble'],
    });
    assert.equal(await panel.getByPlaceholder(en.protect.userPasswordPlaceholder).inputValue(), '');

    run('qpdf', ['--password=u1', '--check', copy]);
    const shown = run('qpdf', ['--password=u1', '--show-encryption', copy]);
    assert.match(shown, /R = 6/);
    assert.match(shown, /stream encryption method: AESv3/);
    assert.match(shown, /Supplied password is owner password/, 'the core made the user password the owner password');
    assert.notEqual(attempt('qpdf', ['--password=', '--check', copy]).status, 0, 'the empty password opens nothing');
    for (const n of [1, 2, 3]) assert.equal(pageText(copy, n, 'u1'), pageText(file, n));

    // Only the copy changed.
    assert.equal(await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('has_unsaved_changes')), false);
    assert.equal(await page.locator('[data-testid="unsaved-dot"]').count(), 0);
    assert.ok(!(await page.title()).startsWith('* '), 'no dirty mark in the title');

    // The open document's own file is refused before anything is written.
    const encrypts = count(calls, 'encrypt_pdf');
    await panel.getByPlaceholder(en.protect.userPasswordPlaceholder).pressSequentially('u2');
    await app.hook('dialogs', [file]);
    await encrypt.click();
    await panel.getByRole('alert').getByText(en.protect.copyCannotReplaceOpen).waitFor();
    assert.equal(count(calls, 'encrypt_pdf'), encrypts);
    assert.match(run('qpdf', ['--show-encryption', file]), /File is not encrypted/);
    await page.screenshot({ path: join(screens, 'protect-refused-light.png') });
  });

  test('a watermark on every page at the lowest opacity, saved, then undone and saved again', async () => {
    const file = writeContentPdf(join(docs, 'three.pdf'), 3);
    const before = join(docs, 'before-2.png');
    run('mutool', ['draw', '-q', '-r', '50', '-o', before, file, '2']);
    const { page, calls } = await openDocument(file);
    await page.locator('.tool-row', { hasText: en.editorV3.tools.watermarkSub }).click();
    const panel = page.locator('[data-testid="watermark-panel"]');
    await panel.waitFor();
    const apply = panel.getByRole('button', { name: en.rightPanel.watermarkApply });
    const field = panel.getByLabel(en.rightPanel.watermarkText, { exact: true });
    await field.pressSequentially('   ');
    assert.equal(await apply.isDisabled(), true, 'spaces only');
    await field.fill('CONFIDENTIAL');
    assert.equal(await panel.getByTestId('watermark-opacity').textContent(), `${en.rightPanel.watermarkOpacity}: 30%`);
    await panel.getByRole('slider').focus();
    await page.keyboard.press('Home');
    assert.equal(await panel.getByTestId('watermark-opacity').textContent(), `${en.rightPanel.watermarkOpacity}: 5%`);
    await page.screenshot({ path: join(screens, 'watermark-light.png') });
    await apply.click();
    await taskDone(page, en.tasks.watermarkDone);
    assert.deepEqual(calls.find((c) => c.name === 'add_watermark').args, { text: 'CONFIDENTIAL', opacity: 0.05, overContent: false });
    await save(page);
    await page.waitForTimeout(1000);
    await page.screenshot({ path: join(screens, 'watermark-applied-light.png') });
    for (const n of [1, 2, 3]) assert.match(rawText(file, n), /CONFIDENTIAL/, `page ${n}`);
    const after = join(docs, 'after-2.png');
    run('mutool', ['draw', '-q', '-r', '50', '-o', after, file, '2']);
    assert.ok(!readFileSync(after).equals(readFileSync(before)), 'page 2 looks different');

    // Undo from the keyboard, with no field focused.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Control+z');
    await save(page);
    for (const n of [1, 2, 3]) {
      assert.doesNotMatch(rawText(file, n), /CONFIDENTIAL/, `page ${n} after undo`);
      assert.match(rawText(file, n), new RegExp(`Page${n}`));
    }
    // The text field's label on screen, also in the dark.
    {
      const { page: dark } = await openDocument(file, { storage: { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) } });
      await dark.locator('.tool-row', { hasText: en.editorV3.tools.watermarkSub }).click();
      const shown = dark.locator('[data-testid="watermark-panel"]');
      await shown.getByLabel(en.rightPanel.watermarkText, { exact: true }).fill('CONFIDENTIAL');
      assert.equal(await shown.locator('label', { has: dark.getByRole('textbox') }).locator('span').first().isVisible(), true);
      await dark.screenshot({ path: join(screens, 'watermark-dark.png') });
    }
  });

  test('"Create a protected copy" opens the protect panel; dark and right-to-left screenshots', async () => {
    const file = writeContentPdf(join(docs, 'share.pdf'), 1);
    {
      const { page } = await openDocument(file);
      await page.getByRole('button', { name: en.editorV3.topbar.share, exact: true }).click();
      await page.getByRole('menuitem', { name: en.editorV3.share.protectedCopy }).click();
      await page.locator('[data-testid="protect-panel"]').waitFor();
      assert.equal(await page.locator('[data-testid="tool-panel"]').getAttribute('data-panel'), 'protect');
    }
    const dark = { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) };
    {
      const { page } = await openDocument(file, { storage: dark });
      await page.locator('.tool-row', { hasText: en.editorV3.tools.protectSub }).click();
      await page.locator('[data-testid="protect-panel"][data-removal-state="not-protected"]').waitFor();
      await page.screenshot({ path: join(screens, 'protect-dark.png') });
      await page.locator('[data-testid="tool-panel"] .panel-head button').first().click();
      await page.locator('.tool-row', { hasText: en.editorV3.tools.watermarkSub }).click();
      await page.locator('[data-testid="watermark-panel"]').getByRole('textbox').fill('CONFIDENTIAL');
      await page.screenshot({ path: join(screens, 'watermark-dark.png') });
    }
    {
      const { page } = await openDocument(file, { storage: { 'folivane-lang': 'ar' } });
      assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
      await page.locator('.tool-row', { hasText: ar.editorV3.tools.protectSub }).click();
      const panel = page.locator('[data-testid="protect-panel"][data-removal-state="not-protected"]');
      await panel.waitFor();
      await panel.getByText(ar.protect.removePasswordNotProtected).waitFor();
      await page.screenshot({ path: join(screens, 'protect-arabic.png') });
      await page.locator('[data-testid="tool-panel"] .panel-head button').first().click();
      await page.locator('.tool-row', { hasText: ar.editorV3.tools.watermarkSub }).click();
      await page.locator('[data-testid="watermark-panel"]').waitFor();
      await page.screenshot({ path: join(screens, 'watermark-arabic.png') });
    }
  });
});
