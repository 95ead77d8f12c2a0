// The rails, the Share menu and the Convert panel against the real core over
// the loopback bridge, in Debian's chromium: every entry either acts (the
// panel, the mode, the pressed rail button, a dialog or a toast changes, or a
// command is sent) or is disabled with "Not available in this version", with
// the commands the core registers today and with a listing that names every
// command of the table. No "Command … not found" reaches the screen. Then the
// palette, the tooltips and the shortcut sheet write shortcuts the Linux way:
// no ⌘ or ⌥.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';
import { followCommands, freshPage, settledState, shellStart } from './pageReuse.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const NOT_AVAILABLE = 'Not available in this version';
// Commands the page asks on its own at start and while it draws.
const BACKGROUND = /^(render_|get_|list_|frontend_|perf_mark|take_pending|set_unsaved|pending_recover|has_unsaved|extract_page_text|search_text|ocr_component|session_|prepare_recent|remember_file|open_pdf|activate_session)/;
const MAC_GLYPHS = /[⌘⌥]/;

function tableNames() {
  const tool = join(dirname(desktop), 'folivane-tool');
  return execFileSync(tool, ['invoke', '--list'], { encoding: 'utf8' })
    .split('\n')
    .filter(Boolean)
    .map((line) => line.split(' ')[0]);
}

// Each surface: how to show it, and where its entries are once shown.
const SURFACES = {
  rail: { show: async () => undefined, entries: '.tool-rail > .rail-button, .tool-rail .menu-anchor > .rail-button' },
  railMore: { show: async (page) => page.locator('[data-rail="more"]').click(), entries: '.rail-popover [role="menuitem"]' },
  share: { show: async (page) => page.getByRole('button', { name: 'Share' }).click(), entries: '[data-testid="share-menu"] [role="menuitem"]' },
  convert: {
    show: async (page) => page.locator('.mode-tabs [role="tab"]', { hasText: 'Convert' }).click(),
    entries: '[data-testid="convert-panel"] button',
  },
};

describe('the rails, the Share menu and the Convert panel over the bridge', { skip }, () => {
  let app, home, browser, tab, file;

  before(async () => {
    home = freshHome();
    const docs = join(home.home, 'Documents');
    mkdirSync(docs);
    file = writeContentPdf(join(docs, 'four.pdf'), 4);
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

  async function openDocument(allRegistered) {
    const page = await tab();
    const calls = [];
    const errors = [];
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, allRegistered ? { take_pending_opens: [file], list_registered_commands: tableNames() } : { take_pending_opens: [file] });
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push(decodeURIComponent(url.pathname.slice('/invoke/'.length)));
    });
    const commands = followCommands(page, BACKGROUND);
    await page.goto(app.url);
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    await page.locator('.page-stack canvas, .page-stack img').first().waitFor({ timeout: 30000 }).catch(() => undefined);
    return { page, calls, errors, commands };
  }

  const snapshot = (page) =>
    page.evaluate(() => {
      const q = (s) => document.querySelector(s);
      return JSON.stringify({
        panel: q('[data-testid="tool-panel"]')?.getAttribute('data-panel') ?? null,
        mode: q('[data-testid="editor-shell"]')?.getAttribute('data-mode'),
        rail: q('.rail-button[aria-pressed="true"]')?.getAttribute('data-rail') ?? null,
        popover: Boolean(q('.rail-popover')),
        toast: q('[data-testid="shell-toast"]')?.textContent ?? null,
        dialogs: [...document.querySelectorAll('[role="dialog"], [aria-modal="true"], [data-testid="export-dialog"]')].length,
        organize: Boolean(q('[data-testid="organize-view"]')),
        // Run OCR on a document without scans says so in a notice.
        notices: [...document.querySelectorAll('.notice-stack .notice-title')].map((n) => n.textContent),
      });
    });

  async function walk(allRegistered, tag) {
    const { page, calls, errors, commands } = await openDocument(allRegistered);
    // The page as its load left it: an entry may use the page the entry
    // before it used only once the page is back in this state.
    let fresh = await settledState(page, commands);
    const start = await shellStart(page);
    let reloads = 0;
    const outcome = {};
    for (const [name, surface] of Object.entries(SURFACES)) {
      await surface.show(page);
      await page.locator(surface.entries).first().waitFor();
      await page.screenshot({ path: join(screens, `shell-${name}-${tag}.png`) });
      const count = await page.locator(surface.entries).count();
      assert.ok(count > 0, `${name}: the surface shows its entries`);
      outcome[name] = { acted: [], disabled: [] };
      // Whether the page may show more than a fresh one with this surface: a
      // disabled entry is only read, so the entry after it can use the same page.
      let used = true;
      for (let i = 0; i < count; i++) {
        if (used) {
          const next = await freshPage(page, commands, start, fresh);
          fresh = next.fresh;
          if (next.reloaded) reloads++;
          await surface.show(page);
          used = false;
        }
        const entry = page.locator(surface.entries).nth(i);
        await entry.waitFor();
        const label = ((await entry.getAttribute('aria-label')) ?? (await entry.innerText())).split('\n')[0].trim();
        if (await entry.isDisabled()) {
          assert.equal(await entry.getAttribute('title'), NOT_AVAILABLE, `${name}/${label}: a disabled entry says why`);
          outcome[name].disabled.push(label);
          continue;
        }
        const before = await snapshot(page);
        const sent = calls.length;
        used = true;
        await entry.click();
        let changed = false;
        for (let k = 0; k < 80 && !changed; k++) {
          await page.waitForTimeout(100);
          const acting = calls.slice(sent).filter((c) => !BACKGROUND.test(c));
          changed = acting.length > 0 || (await snapshot(page)) !== before;
        }
        assert.ok(changed, `${name}/${label}: the entry acts`);
        outcome[name].acted.push(label);
        const text = await page.locator('body').innerText();
        assert.doesNotMatch(text, /Command \S+ not found/, `${name}/${label}: no developer's message on screen`);
        await page.keyboard.press('Escape');
      }
    }
    assert.deepEqual(errors.filter((e) => /not found/.test(e)), [], 'no "not found" error in the console');
    console.log(`${tag}: ${reloads} reloads`);
    return outcome;
  }

  test('with the core as it is: each entry acts or is shown as not available', async () => {
    const outcome = await walk(false, 'registered');
    console.log(JSON.stringify(outcome, null, 1));
    assert.ok(outcome.share.disabled.some((l) => l.startsWith('Flat copy')), 'Flat copy is not available');
    assert.ok(outcome.share.acted.includes('Save a copy'), 'Save a copy acts on an unchanged document');
    assert.ok(outcome.rail.acted.includes('Hand'), 'the hand tool acts');
  });

  test('with every command registered: each entry acts or waits only for its page tool', async () => {
    const outcome = await walk(true, 'everything');
    console.log(JSON.stringify(outcome, null, 1));
    assert.deepEqual(outcome.convert.disabled, [], 'every format of the Convert panel is offered');
  });

  test('the palette, the tooltips and the shortcut sheet write Ctrl and Alt, never ⌘ or ⌥', async () => {
    const { page } = await openDocument(false);
    const titles = () => page.evaluate(() => [...document.querySelectorAll('[title], [aria-keyshortcuts]')].map((e) => `${e.getAttribute('title') ?? ''} ${e.getAttribute('aria-keyshortcuts') ?? ''}`));
    for (const t of await titles()) assert.doesNotMatch(t, MAC_GLYPHS, t);
    await page.locator('.page-box.current').click({ position: { x: 100, y: 100 } });
    await page.keyboard.press('Control+k');
    const palette = page.locator('[data-testid="command-palette"]');
    await palette.waitFor();
    const paletteText = await palette.innerText();
    await page.screenshot({ path: join(screens, 'shell-palette.png') });
    assert.doesNotMatch(paletteText, MAC_GLYPHS);
    for (const t of await titles()) assert.doesNotMatch(t, MAC_GLYPHS, t);
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+?');
    const sheet = page.locator('[data-testid="shortcut-sheet"]');
    await sheet.waitFor();
    const sheetText = await sheet.innerText();
    await page.screenshot({ path: join(screens, 'shell-shortcut-sheet.png') });
    assert.match(sheetText, /Ctrl\+K/);
    assert.match(sheetText, /Alt|Shift/);
    assert.doesNotMatch(sheetText, MAC_GLYPHS);
  });
});
