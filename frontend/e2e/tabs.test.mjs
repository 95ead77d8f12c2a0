// Tabs, saving and closing, the password prompt, recovery copies, the
// palette and crash reports, against the real core over the loopback bridge
// in Debian's chromium.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { desktop, freshHome, launchChromium, screens, startDesktop } from './harness.mjs';
import { writeEncryptedPdf, writePdf } from './pdfs.mjs';
import { startStubService } from '../app/reports/testing/stubService.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const en = JSON.parse(readFileSync(new URL('../i18n/en.json', import.meta.url), 'utf8'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PASSWORD = 'Kx9-secret-Ypq';

describe('tabs, saving, recovery and reports over the bridge', { skip }, () => {
  let app, home, browser, dir, stub;
  const files = {};

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    for (let i = 1; i <= 22; i++) files[i] = writePdf(join(dir, `doc${String(i).padStart(2, '0')}.pdf`), (i % 4) + 2);
    files.twelve = writePdf(join(dir, 'twelve.pdf'), 12);
    files.locked = writeEncryptedPdf(join(dir, 'locked.pdf'), files[1], PASSWORD);
    files.note = join(dir, 'note.txt');
    writeFileSync(files.note, 'attached note\n');
    stub = await startStubService();
    app = await startDesktop(['--http-bridge', '--test-hooks'], { ...home.env, FOLIVANE_REPORT_ORIGIN: stub.origin });
    browser = await launchChromium(join(home.home, 'chromium'));
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await stub?.close();
    home?.remove();
  });

  async function openPage({ clock = false } = {}) {
    const page = await browser.newPage();
    const calls = [];
    const answers = [];
    const consoleLines = [];
    page.on('console', (m) => consoleLines.push(m.text()));
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push({ name: url.pathname.slice(8), args: r.postDataJSON?.() ?? null });
    });
    page.on('response', async (r) => {
      const url = new URL(r.url());
      if (url.pathname === '/invoke/hibernate_session') answers.push(await r.text().catch(() => ''));
    });
    page.on('dialog', (d) => void d.accept());
    if (clock) await page.clock.install();
    await page.goto(app.url);
    await page.locator('[data-testid="welcome"]').waitFor({ timeout: 30000 });
    return { page, calls, answers, consoleLines };
  }

  const open = async (page, path) => {
    await app.hook('emit', { event: 'open-file', payload: path });
  };
  const tabTitles = (page) => page.locator('[data-testid="document-tabs"] [role="tab"] .document-tab-title').allTextContents();
  const activeTitle = (page) => page.locator('[data-testid="document-tabs"] [role="tab"][aria-selected="true"] .document-tab-title').textContent();
  const waitTabs = (page, n) =>
    page.waitForFunction((count) => (window.__folivane_test__?.tabs?.snapshot().tabs.length ?? 0) === count && !document.querySelector('[aria-busy="true"]'), n, { timeout: 20000 });
  const tabState = (page) => page.evaluate(() => window.__folivane_test__.tabs.snapshot());
  const viewState = (page) => page.evaluate(() => ({ pageIndex: window.__folivane_test__.viewer.pageIndex, zoom: window.__folivane_test__.viewer.zoom }));

  test('tabs: strip, views per tab, hibernation to four, reopening, encrypted residency, the 21st, closing', async () => {
    const { page, calls, answers, consoleLines } = await openPage();
    await open(page, files[1]);
    await waitTabs(page, 1);
    assert.equal(await page.locator('[data-testid="document-tabs"]').count(), 0, 'one document, no strip');
    await open(page, files.twelve);
    await waitTabs(page, 2);
    assert.deepEqual(await tabTitles(page), ['doc01.pdf', 'twelve.pdf']);
    await page.screenshot({ path: join(screens, 'tabs-strip-light.png') });

    // Each tab keeps its page and its manual zoom.
    await page.evaluate(() => {
      window.__folivane_test__.viewer.setZoom(1.5);
    });
    await sleep(300);
    await page.evaluate(() => window.__folivane_test__.viewer.goToPage(5));
    await page.waitForFunction(() => window.__folivane_test__.viewer.pageIndex === 5);
    await sleep(1000);
    assert.deepEqual(await viewState(page), { pageIndex: 5, zoom: 1.5 });
    await page.locator('[data-testid="document-tabs"] [role="tab"]').nth(0).click();
    await page.waitForFunction(() => window.__folivane_test__.tabs.snapshot().activeId === window.__folivane_test__.tabs.snapshot().tabs[0].id);
    await page.waitForFunction(() => window.__folivane_test__.viewer.pageIndex === 0);
    await page.locator('[data-testid="document-tabs"] [role="tab"]').nth(1).click();
    await page.waitForFunction(() => window.__folivane_test__.viewer.pageIndex === 5 && window.__folivane_test__.viewer.zoom === 1.5, null, { timeout: 10000 });
    await sleep(500);
    assert.deepEqual(await viewState(page), { pageIndex: 5, zoom: 1.5 });

    // Six clean tabs: the two used longest ago are hibernated.
    for (const i of [3, 4, 5, 6]) {
      await open(page, files[i]);
      await waitTabs(page, i);
    }
    assert.deepEqual(await tabTitles(page), ['doc01.pdf', 'twelve.pdf', 'doc03.pdf', 'doc04.pdf', 'doc05.pdf', 'doc06.pdf']);
    let state = await tabState(page);
    assert.deepEqual(state.tabs.map((t) => t.resident), [false, false, true, true, true, true]);
    assert.deepEqual(answers, ['true', 'true']);
    assert.equal(await page.locator('[data-hibernated="true"]').count(), 2);

    // A hibernated tab is reopened from its path.
    const before = calls.length;
    await page.locator('[data-testid="document-tabs"] [role="tab"]').nth(0).click();
    await page.waitForFunction(() => window.__folivane_test__.tabs.snapshot().tabs[0].resident === true, null, { timeout: 10000 });
    assert.deepEqual(calls.slice(before).filter((c) => c.name === 'open_pdf').map((c) => c.args.path), [files[1]]);

    // The encrypted document: the prompt, a wrong password, the right one; it stays resident.
    await open(page, files.locked);
    const prompt = page.locator('[data-testid="password-prompt"]');
    await prompt.waitFor({ timeout: 10000 });
    assert.match(await prompt.textContent(), /Enter the password to open locked\.pdf\./);
    await prompt.getByLabel(en.passwordPrompt.label).fill('wrong-one');
    await prompt.getByRole('button', { name: en.passwordPrompt.open }).click();
    await prompt.getByRole('alert').waitFor({ timeout: 10000 });
    assert.equal(await prompt.getByRole('alert').textContent(), 'That password does not open this PDF. Try again.');
    await prompt.getByLabel(en.passwordPrompt.label).fill(PASSWORD);
    await prompt.getByRole('button', { name: en.passwordPrompt.open }).click();
    await waitTabs(page, 7);
    for (let i = 7; i <= 19; i++) {
      await open(page, files[i]);
      await waitTabs(page, i + 1);
    }
    state = await tabState(page);
    const locked = state.tabs.find((t) => t.path === files.locked);
    assert.equal(locked.resident, true, 'the encrypted tab is never hibernated');
    assert.equal(state.tabs.filter((t) => t.resident).length, 4, 'four resident, the encrypted one among them');

    // The 21st open shows the notice and opens nothing.
    const opensBefore = calls.filter((c) => c.name === 'open_pdf').length;
    await open(page, files[20]);
    await page.locator('.notice[data-code="TOO_MANY_DOCUMENTS"]').waitFor({ timeout: 10000 });
    assert.equal(await page.locator('.notice[data-code="TOO_MANY_DOCUMENTS"] .notice-title').textContent(), 'Too many documents open');
    assert.equal(calls.filter((c) => c.name === 'open_pdf').length, opensBefore);
    assert.equal((await tabState(page)).tabs.length, 20);
    await page.screenshot({ path: join(screens, 'tabs-twenty-light.png') });

    // Closing the active middle tab of three goes right; the last goes left.
    const ids = (await tabState(page)).tabs.map((t) => t.id);
    for (const id of ids.slice(3)) {
      await page.evaluate((tab) => window.__folivane_test__.tabs.requestClose(tab), id);
    }
    await waitTabs(page, 3);
    await page.evaluate((tab) => window.__folivane_test__.tabs.switchTo(tab), ids[1]);
    await page.locator('[data-testid="document-tabs"] [role="tab"][aria-selected="true"] button').click();
    await waitTabs(page, 2);
    assert.equal((await tabState(page)).activeId, ids[2]);
    await page.locator('[data-testid="document-tabs"] [role="tab"][aria-selected="true"] button').click();
    await waitTabs(page, 1);
    assert.equal((await tabState(page)).activeId, ids[0]);
    assert.equal(await page.title(), 'doc01.pdf — Folivane');

    // The password appears nowhere it could be kept.
    const debugLog = await page.evaluate(() => localStorage.getItem('folivane:debug-log') ?? '');
    const seen = JSON.stringify([consoleLines, debugLog, await page.locator('.notice').allTextContents(), calls.filter((c) => c.name !== 'open_pdf')]);
    assert.ok(!seen.includes(PASSWORD), 'the password leaked');
    const log = execFileSync('sh', ['-c', `cat "${home.home}"/*/Folivane*.log "${home.home}"/*/*/Folivane*.log "${home.home}"/*/*/*/Folivane*.log 2>/dev/null || true`]).toString();
    assert.ok(!log.includes(PASSWORD), 'the password reached the application log');
    await page.close();
  });
});
