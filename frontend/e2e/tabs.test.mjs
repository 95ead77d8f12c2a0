// Tabs, saving and closing, the password prompt, recovery copies, the
// palette and crash reports, against the real core over the loopback bridge
// in Debian's chromium.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { writeEncryptedPdf, writePdf } from './pdfs.mjs';
import { startStubService } from '../app/reports/testing/stubService.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const en = JSON.parse(readFileSync(new URL('../i18n/en.json', import.meta.url), 'utf8'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PASSWORD = 'Kx9-secret-Ypq';

// One browser for both groups below, in a profile of its own: a launch cost
// it two processor-seconds. Each group ends its own program; the browser
// ends after both.
let browserHome = null;
let sharedBrowser = null;
async function theBrowser() {
  if (!sharedBrowser) {
    browserHome = freshHome();
    sharedBrowser = await launchChromium(join(browserHome.home, 'chromium'));
  }
  return sharedBrowser;
}
after(async () => {
  await sharedBrowser?.close();
  browserHome?.remove();
});
// The group's tabs closed once it is over, so that none goes on asking a
// program that has ended; what a page would ask before it goes is not asked.
async function closePages(browser) {
  for (const page of browser?.pages() ?? []) await page.close({ runBeforeUnload: false }).catch(() => undefined);
}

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
    browser = await theBrowser();
  });

  after(async () => {
    await closePages(browser);
    await app?.stop();
    await stub?.close();
    home?.remove();
  });

  // Every case loads its page in this one tab, emptied of the case before.
  let tab;
  before(() => {
    tab = reusableTab(browser);
  });

  async function openPage({ clock = false } = {}) {
    const page = await tab();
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
    // The page subscribes to the core's events once mounted; give the stream a moment.
    await sleep(800);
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
    await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 1.5);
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
  });

  test('a protected file asks for its password over the documents open, which stay on screen behind it (light, dark, Arabic)', async () => {
    const looks = [
      ['light', {}, en],
      ['dark', { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) }, en],
      ['ar', { 'folivane-lang': 'ar' }, JSON.parse(readFileSync(new URL('../i18n/ar.json', import.meta.url), 'utf8'))],
    ];
    for (const [name, storage, lang] of looks) {
      const page = await tab();
      await page.addInitScript((entries) => {
        localStorage.clear();
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }, storage);
      await page.goto(app.url);
      await page.locator('[data-testid="welcome"]').waitFor({ timeout: 30000 });
      await sleep(800);
      await open(page, files[2]);
      await waitTabs(page, 1);
      await open(page, files.twelve);
      await waitTabs(page, 2);
      await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 20000 });
      await page.evaluate(() => window.__folivane_test__.viewer.goToPage(4));
      await page.waitForFunction(() => window.__folivane_test__.viewer.pageIndex === 4);
      await sleep(600);
      await open(page, files.locked);
      const prompt = page.locator('[data-testid="password-prompt"]');
      await prompt.waitFor({ timeout: 10000 });
      await page.screenshot({ path: join(screens, `tabs-password-asked-${name}.png`) });
      // The tabs, the document shown and its page stay where they were, out
      // of reach of the pointer and the keys while the prompt is up.
      assert.deepEqual(await tabTitles(page), ['doc02.pdf', 'twelve.pdf']);
      assert.equal(await activeTitle(page), 'twelve.pdf');
      await page.locator('canvas[data-page-canvas="4"]').waitFor({ timeout: 20000 });
      await page.waitForFunction(() => window.__folivane_test__.viewer.pageIndex === 4, null, { timeout: 10000 });
      assert.equal(await page.locator('[data-testid="editor-shell"]').isVisible(), true);
      assert.equal(await page.locator('.editor-holder').evaluate((holder) => holder.inert), true);
      // Named as itself, not as the file asked about.
      assert.equal(await page.getByTestId('document-name').textContent(), 'twelve.pdf');
      assert.equal(await page.title(), 'twelve.pdf — Folivane');
      await sleep(500);
      await page.screenshot({ path: join(screens, `tabs-password-over-documents-${name}.png`) });
      await prompt.getByRole('button', { name: lang.passwordPrompt.cancel }).click();
      await prompt.waitFor({ state: 'detached' });
      assert.deepEqual(await tabTitles(page), ['doc02.pdf', 'twelve.pdf']);
      assert.equal(await activeTitle(page), 'twelve.pdf');
      assert.equal(await page.locator('.editor-holder').evaluate((holder) => holder.inert), false);
      await sleep(300);
      assert.equal(await page.evaluate(() => window.__folivane_test__.viewer.pageIndex), 4, 'the page the reader was at');
      // The cases after this one start in English and light.
      await page.evaluate(() => localStorage.clear());
    }
  });

  const historyEvents = (page) =>
    page.evaluate(() => {
      window.__historyEvents = [];
      return window.__FOLIVANE_IPC__.listen('document-history', (e) => window.__historyEvents.push(e.payload)).then(() => true);
    });
  let attached = 0;
  async function addAttachment(page) {
    const note = join(dir, `note${++attached}.txt`);
    writeFileSync(note, `attached note ${attached}\n`);
    await app.hook('dialogs', [[note]]);
    await page.locator('[data-testid="attachments-card"] button').first().click();
    await page.locator('[data-testid="unsaved-dot"]').waitFor({ timeout: 10000 });
  }
  const qpdf = (...args) => execFileSync('qpdf', args, { encoding: 'utf8' });

  test('saving: the menu save writes in place, Save As moves the document, cancelling keeps it, close requests', async () => {
    const { page, calls } = await openPage();
    await open(page, files[21]);
    await page.locator('[data-testid="editor-shell"]').waitFor({ timeout: 20000 });
    await historyEvents(page);
    await addAttachment(page);
    await page.waitForFunction(() => document.title === '* doc21.pdf — Folivane');

    // The menu's save (what Ctrl+S sends in the window) writes the file in place, once.
    await app.hook('emit', { event: 'menu-event', payload: 'file_save' });
    await page.locator('[data-testid="unsaved-dot"]').waitFor({ state: 'detached', timeout: 20000 });
    await until(() => calls.some((c) => c.name === 'save_pdf'));
    assert.deepEqual(calls.filter((c) => c.name === 'save_pdf').map((c) => c.args.path), [files[21]]);
    assert.match(qpdf('--check', files[21]), /No syntax or stream encoding errors/);
    assert.match(qpdf('--list-attachments', files[21]), /note1\.txt/);
    await page.waitForFunction(() => window.__historyEvents.some((h) => h.modified === false));
    assert.equal(await page.title(), 'doc21.pdf — Folivane');

    // Save As with a chosen path: the document now stands for the new file.
    const copy = join(dir, 'copy21.pdf');
    await addAttachment(page);
    await app.hook('dialogs', [copy]);
    await app.hook('emit', { event: 'menu-event', payload: 'file_save_as' });
    await page.locator('[data-testid="unsaved-dot"]').waitFor({ state: 'detached', timeout: 20000 });
    assert.equal(await page.evaluate(() => window.__folivane_test__.tabs.currentPath()), copy);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('folivane.recent-files')))[0], copy);
    assert.match(qpdf('--check', copy), /No syntax or stream encoding errors/);

    // Closing a dirty document asks; cancelling the Save As from there keeps it open and dirty.
    await addAttachment(page);
    await app.hook('emit', { event: 'menu-event', payload: 'file_close' });
    const dialog = page.locator('[data-testid="unsaved-changes-dialog"]');
    await dialog.waitFor({ timeout: 10000 });
    await page.screenshot({ path: join(screens, 'unsaved-changes-light.png') });
    // Without a path the save goes through Save As: the document here has one, so
    // the question is answered by Cancel, and the Save As path is taken from the menu.
    await dialog.getByRole('button', { name: en.unsavedChanges.cancel }).click();
    await dialog.waitFor({ state: 'detached' });
    await app.hook('dialogs', [null]);
    await app.hook('emit', { event: 'menu-event', payload: 'file_save_as' });
    await sleep(1000);
    assert.equal(await page.locator('[data-testid="unsaved-dot"]').count(), 1, 'still dirty after a cancelled Save As');
    assert.equal(await page.locator('[data-testid="editor-shell"]').count(), 1);

    // A second dirty tab: a close request reviews both; cancelling the second keeps the window.
    await open(page, files[22]);
    await waitTabs(page, 2);
    await addAttachment(page);
    await app.hook('close', { kind: 'window' });
    await dialog.waitFor({ timeout: 10000 });
    assert.match(await dialog.textContent(), /copy21\.pdf/);
    await dialog.getByRole('button', { name: en.unsavedChanges.discard }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="unsaved-changes-dialog"]')?.textContent.includes('doc22.pdf'), null, { timeout: 10000 });
    await page.screenshot({ path: join(screens, 'unsaved-review-light.png') });
    await dialog.getByRole('button', { name: en.unsavedChanges.cancel }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(calls.filter((c) => c.name === 'confirm_close').length, 0);
    assert.equal(app.child.exitCode, null, 'the program still runs');
  });

  test('many tabs: the active one stays in the strip when the window narrows and when another is chosen, left to right and right to left (light, dark)', async () => {
    // The active tab lies wholly within the strip's visible part.
    const activeInView = (page) =>
      page.evaluate(() => {
        const list = document.querySelector('.document-tab-list');
        const active = list?.querySelector('[aria-selected="true"]');
        if (!list || !active) return false;
        const strip = list.getBoundingClientRect();
        const tab = active.getBoundingClientRect();
        return tab.left >= strip.left - 1 && tab.right <= strip.right + 1;
      });
    const overflows = (page) => page.evaluate(() => document.querySelector('.document-tab-list').scrollWidth > document.querySelector('.document-tab-list').clientWidth + 90);
    for (const [language, dark] of [
      [null, false],
      ['ar', true],
    ]) {
      const look = `${language ? 'rtl' : 'ltr'}-${dark ? 'dark' : 'light'}`;
      const { page } = await openPage();
      if (language || dark) {
        await page.evaluate(
          ([lang, d]) => {
            if (lang) localStorage.setItem('folivane-lang', lang);
            if (d) localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }));
          },
          [language, dark],
        );
        await page.reload();
        await page.locator('[data-testid="welcome"]').waitFor({ timeout: 30000 });
        await sleep(800);
      }
      await page.setViewportSize({ width: 1400, height: 800 });
      for (let i = 1; i <= 10; i++) {
        await open(page, files[i]);
        await waitTabs(page, i);
      }
      assert.ok(await until(() => activeInView(page), 5000), `${look}: the tab just opened is in view`);
      const ids = (await tabState(page)).tabs.map((t) => t.id);
      for (const width of [900, 700]) {
        await page.setViewportSize({ width, height: 800 });
        assert.ok(await until(() => activeInView(page), 5000), `${look}: the last tab in view at ${width} px`);
      }
      assert.ok(await overflows(page), `${look}: the tabs are wider than their strip`);
      await page.screenshot({ path: join(screens, `tabs-narrowed-${look}.png`) });
      for (const id of [ids[0], ids[9], ids[4]]) {
        await page.evaluate((tab) => window.__folivane_test__.tabs.switchTo(tab), id);
        await page.waitForFunction((tab) => window.__folivane_test__.tabs.snapshot().activeId === tab, id);
        assert.ok(await until(() => activeInView(page), 5000), `${look}: tab ${ids.indexOf(id) + 1} in view once chosen`);
      }
      await page.setViewportSize({ width: 1000, height: 800 });
      await page.setViewportSize({ width: 640, height: 800 });
      assert.ok(await until(() => activeInView(page), 5000), `${look}: the middle tab in view at 640 px`);
      await page.screenshot({ path: join(screens, `tabs-narrowed-middle-${look}.png`) });
      await page.evaluate(() => localStorage.clear());
      await page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  test('palette, go-to-page and shortcut overview; dark and right-to-left', async () => {
    const { page } = await openPage();
    await page.evaluate(() => localStorage.setItem('folivane.viewer.commands.recent', JSON.stringify(['zoom-in', 'print', 'mode-sign'])));
    await open(page, files.twelve);
    await page.locator('[data-testid="editor-shell"]').waitFor({ timeout: 20000 });
    await page.keyboard.press('Control+k');
    const palette = page.locator('[data-testid="command-palette"]');
    await palette.waitFor();
    await page.keyboard.type('1');
    assert.equal(await palette.locator('input').inputValue(), '1');
    await palette.locator('input').fill('');
    await page.screenshot({ path: join(screens, 'palette-light.png') });
    await palette.locator('input').fill('ondertekenen');
    assert.deepEqual(await palette.locator('[role="option"]').allTextContents(), ['Mode: Sign']);
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });

    // Ctrl+0, the menu's actual size and the palette's zoom-100 all give 100 %.
    for (const act of [
      () => page.keyboard.press('Control+0'),
      () => app.hook('emit', { event: 'menu-event', payload: 'view_actual_size' }),
      async () => {
        await page.keyboard.press('Control+k');
        await palette.locator('input').fill('zoom');
        await palette.locator('[data-id="zoom-100"]').click();
      },
    ]) {
      await page.evaluate(() => window.__folivane_test__.viewer.setZoom(2));
      await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 2);
      await act();
      await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 1, null, { timeout: 20000 });
    }

    // Go to page: 0 → page 1, 999 → page 12, empty closes without moving.
    for (const [typed, expected] of [['999', 11], ['0', 0], ['', 0]]) {
      await page.keyboard.press('Control+g');
      const field = page.getByPlaceholder(en.goToPage.placeholder);
      await field.waitFor({ timeout: 20000 }).catch(async (e) => {
        await page.screenshot({ path: join(screens, 'goto-failed.png') });
        throw new Error(`${typed}: ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 200))} ${e.message}`);
      });
      await field.fill(typed);
      await page.keyboard.press('Enter');
      await field.waitFor({ state: 'detached' });
      await page.waitForFunction((p) => window.__folivane_test__.viewer.pageIndex === p, expected, { timeout: 20000 }).catch(async (e) => {
        throw new Error(`${typed}: page ${await page.evaluate(() => window.__folivane_test__.viewer.pageIndex)} (${e.message})`);
      });
    }

    await page.keyboard.press('Control+?');
    await page.locator('[data-testid="shortcut-sheet"]').waitFor();
    await page.screenshot({ path: join(screens, 'shortcut-sheet-light.png') });
    await page.keyboard.press('Escape');
    await page.evaluate(() => {
      const s = JSON.parse(localStorage.getItem('folivane.app.settings') ?? '{}');
      localStorage.setItem('folivane.app.settings', JSON.stringify({ ...s, themePreference: 'dark' }));
      localStorage.setItem('folivane-lang', 'ar');
    });

    const dark = await openPage();
    await open(dark.page, files.twelve);
    await dark.page.locator('[data-testid="editor-shell"]').waitFor({ timeout: 20000 });
    await open(dark.page, files[3]);
    await waitTabs(dark.page, 2);
    assert.equal(await dark.page.evaluate(() => document.documentElement.dir), 'rtl');
    await dark.page.keyboard.press('Control+k');
    await dark.page.locator('[data-testid="command-palette"]').waitFor();
    await dark.page.screenshot({ path: join(screens, 'palette-dark-rtl.png') });
    await dark.page.keyboard.press('Escape');
    await dark.page.keyboard.press('Control+?');
    await dark.page.locator('[data-testid="shortcut-sheet"]').waitFor();
    await dark.page.screenshot({ path: join(screens, 'shortcut-sheet-dark-rtl.png') });
    await dark.page.evaluate(() => localStorage.clear());
  });

  test('crash reports: an error thrown in a handler, masked, sent only on Send', async () => {
    const { page } = await openPage();
    stub.requests.length = 0;
    await page.evaluate(() => {
      const b = document.createElement('button');
      b.id = 'thrower';
      b.textContent = 'boom';
      b.onclick = () => {
        throw new Error('read /home/Jane Doe/Tax/return.pdf for jane@example.org: report.docx ' + 'ab'.repeat(32));
      };
      document.body.append(b);
    });
    await page.click('#thrower');
    const dialog = page.locator('[data-testid="crash-report-dialog"]');
    await dialog.waitFor({ timeout: 10000 });
    assert.equal(await dialog.locator('[data-testid="crash-message"]').textContent(), 'read <path> for <email>: <file> <redacted>');
    await sleep(500);
    assert.equal(stub.requests.length, 0, 'nothing is sent before Send');
    await page.screenshot({ path: join(screens, 'crash-report-light.png') });
    await dialog.getByRole('button', { name: en.telemetry.send }).click();
    await page.getByText(en.telemetry.sentTitle).waitFor({ timeout: 10000 });
    assert.equal(stub.requests.length, 1);
    const body = stub.json(0);
    assert.equal(body.message, 'read <path> for <email>: <file> <redacted>');
    assert.equal(body.type, 'crash');
  });

  test('feedback from the open-error screen', async () => {
    const { page } = await openPage();
    stub.requests.length = 0;
    await open(page, files.note);
    await page.locator('.open-error').waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: en.openError.feedback }).click();
    const dialog = page.locator('[data-testid="feedback-dialog"]');
    await dialog.waitFor({ timeout: 10000 });
    assert.equal(await dialog.locator('[data-testid="feedback-area"]').inputValue(), 'open-view');
    await dialog.getByRole('button', { name: en.feedback.send }).click();
    assert.equal(await dialog.getByRole('alert').textContent(), en.feedback.whatHappenedRequired);
    await dialog.getByLabel(en.feedback.whatHappenedLabel).fill('It said not a PDF');
    await dialog.getByLabel(en.feedback.emailLabel).fill('nonsense');
    await dialog.getByRole('button', { name: en.feedback.send }).click();
    const number = await dialog.locator('[data-testid="feedback-number"]').textContent({ timeout: 10000 });
    assert.match(number, /^FB-[0-9A-HJKMNP-TV-Z]{8}$/);
    assert.equal(stub.json(0).contact, null);
  });

  test('feedback from the menu shares the open document: the uploaded bytes equal the file', async () => {
    const { page } = await openPage();
    await open(page, files[2]);
    await page.locator('[data-testid="editor-shell"]').waitFor({ timeout: 20000 });
    stub.requests.length = 0;
    await app.hook('emit', { event: 'menu-event', payload: 'help_improve' });
    let dialog = page.locator('[data-testid="feedback-dialog"]');
    await dialog.waitFor({ timeout: 10000 });
    // Ticking opens the confirmation first; the box is ticked only after "Share this document".
    await dialog.locator('[data-testid="feedback-share"]').click();
    await dialog.getByRole('button', { name: en.feedback.documentConfirmYes }).click();
    dialog = page.locator('[data-testid="feedback-dialog"]');
    await dialog.getByLabel(en.feedback.whatHappenedLabel).fill('The pages look wrong');
    await dialog.getByRole('button', { name: en.feedback.send }).click();
    await dialog.locator('[data-testid="feedback-number"]').waitFor({ timeout: 15000 });
    assert.deepEqual(stub.requests.map((r) => r.method), ['POST', 'PUT']);
    const file = readFileSync(files[2]);
    assert.equal(stub.json(0).attachment.size, file.length);
    assert.ok(Buffer.compare(stub.requests[1].body, file) === 0, 'the uploaded bytes equal the file');
  });
});

describe('recovery copies over the bridge', { skip }, () => {
  let home, browser, app, doc;
  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    doc = writePdf(join(dir, 'Quarterly report.pdf'), 3);
    browser = await theBrowser();
  });
  after(async () => {
    await closePages(browser);
    await app?.stop();
    home?.remove();
  });

  let attachments = 0;
  async function dirtyPage(settings = {}) {
    const attachment = join(home.home, 'Documents', attachments++ === 0 ? 'kept.txt' : `extra${attachments}.txt`);
    writeFileSync(attachment, 'attached\n');
    const page = await browser.newPage();
    const calls = [];
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push(url.pathname.slice(8));
    });
    page.on('dialog', (d) => void d.accept());
    await page.clock.install();
    await page.addInitScript((s) => localStorage.setItem('folivane.app.settings', JSON.stringify(s)), settings);
    await page.goto(app.url);
    await page.locator('[data-testid="welcome"]').waitFor({ timeout: 30000 });
    await sleep(800);
    await app.hook('emit', { event: 'open-file', payload: doc });
    await page.locator('[data-testid="editor-shell"]').waitFor({ timeout: 20000 });
    await app.hook('dialogs', [[attachment]]);
    await page.locator('[data-testid="attachments-card"] button').first().click();
    await page.locator('[data-testid="unsaved-dot"]').waitFor({ timeout: 10000 });
    return { page, calls };
  }

  test('a copy every 30 s while dirty survives SIGKILL and is restored to the original path', async () => {
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    const { page, calls } = await dirtyPage();
    assert.equal(calls.filter((c) => c === 'write_recovery_copy').length, 0);
    // The copy lies on disk once the core has answered the request, which
    // on a loaded machine can be long after it left.
    const written = page.waitForResponse((r) => new URL(r.url()).pathname === '/invoke/write_recovery_copy', { timeout: 30000 });
    await page.clock.fastForward(30_000);
    await page.waitForFunction(() => true);
    for (let i = 0; i < 200 && !calls.includes('write_recovery_copy'); i++) await sleep(100);
    assert.equal(calls.filter((c) => c === 'write_recovery_copy').length, 1);
    await written;
    const slots = execFileSync('sh', ['-c', `find "${home.home}" -path '*ecover*' -name '*.pdf' | grep -v Documents || true`], { encoding: 'utf8' }).trim();
    assert.ok(slots.length > 0, 'a recovery copy lies on disk');
    await page.close();

    app.child.kill('SIGKILL');
    await app.exited;
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    const next = await browser.newPage();
    await next.goto(app.url);
    const dialog = next.locator('[data-testid="recovery-dialog"]');
    await dialog.waitFor({ timeout: 20000 });
    assert.equal(await dialog.locator('h2').textContent(), 'Recovery file found');
    assert.equal(await dialog.locator('[data-testid="recovery-name"]').textContent(), 'Quarterly report.pdf');
    assert.ok((await dialog.locator('[data-testid="recovery-time"]').textContent()).length > 5);
    await next.screenshot({ path: join(screens, 'recovery-light.png') });
    await dialog.getByRole('button', { name: en.recover.restore }).click();
    await next.locator('[data-testid="unsaved-dot"]').waitFor({ timeout: 20000 });
    assert.equal(await next.evaluate(() => window.__folivane_test__.tabs.currentPath()), doc);
    await sleep(1000);
    await app.hook('emit', { event: 'menu-event', payload: 'file_save' });
    await next.locator('[data-testid="unsaved-dot"]').waitFor({ state: 'detached', timeout: 20000 });
    assert.match(execFileSync('qpdf', ['--check', doc], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
    assert.match(execFileSync('qpdf', ['--list-attachments', doc], { encoding: 'utf8' }), /kept\.txt/);
    await next.close();
  });

  test('with autosave off no copy is written', async () => {
    const { page, calls } = await dirtyPage({ autosaveEnabled: false });
    await page.clock.fastForward(95_000);
    await sleep(1500);
    assert.equal(calls.filter((c) => c === 'write_recovery_copy').length, 0);
    await page.close();
  });
});
