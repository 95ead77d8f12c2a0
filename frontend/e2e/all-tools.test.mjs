// The "All tools" sheet against the real core over the loopback bridge, in
// Debian's chromium: with the commands the core registers today every tile
// either acts (something the user can see changes, or a command is sent) or is
// disabled with "Not available in this version"; none only closes the sheet,
// and no "Command … not found" reaches the screen. A second run answers the
// listing with every command of the table, as a core that has them all would:
// then no tile is disabled.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, screens } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';
import { followCommands, freshPage, settledState, shellStart } from './pageReuse.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const NOT_AVAILABLE = 'Not available in this version';
// Commands the page asks on its own at start and while it draws; a tile that
// only causes these has not acted.
const BACKGROUND = /^(render_|get_|list_|frontend_|perf_mark|take_pending|set_unsaved|pending_recover|has_unsaved|extract_page_text|search_text|ocr_component|session_|prepare_recent|remember_file|open_pdf|activate_session)/;

// Every name of the core's command table, from the developer tool beside the program.
function tableNames() {
  const tool = join(dirname(desktop), 'folivane-tool');
  return execFileSync(tool, ['invoke', '--list'], { encoding: 'utf8' })
    .split('\n')
    .filter(Boolean)
    .map((line) => line.split(' ')[0]);
}

describe('the All tools sheet over the bridge', { skip }, () => {
  let file;
  const session = bridgeSession(() => {
    file = writeContentPdf(join(session.docs, 'five.pdf'), 5);
  });

  async function openDocument(allRegistered) {
    const page = await session.tab();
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
    const listed = allRegistered ? null : page.waitForResponse((r) => r.url().endsWith('/invoke/list_registered_commands'), { timeout: 30000 });
    await page.goto(session.app.url);
    await listed;
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    await page.locator('.page-stack canvas, .page-stack img').first().waitFor({ timeout: 30000 }).catch(() => undefined);
    return { page, calls, errors, commands };
  }

  const openSheet = async (page) => {
    await page.getByRole('button', { name: 'All tools' }).click();
    await page.locator('[data-testid="all-tools"] [data-tile]').first().waitFor();
  };

  // What the user can see of the shell, to tell whether a tile did anything.
  const snapshot = (page) =>
    page.evaluate(() => {
      const q = (s) => document.querySelector(s);
      const v = window.__folivane_test__?.viewer ?? {};
      return JSON.stringify({
        panel: q('[data-testid="tool-panel"]')?.getAttribute('data-panel') ?? null,
        mode: q('[data-testid="editor-shell"]')?.getAttribute('data-mode'),
        zoom: v.zoom,
        pageCount: v.pageCount,
        sidebar: q('[data-testid="page-sidebar"] [role="tab"][aria-selected="true"]')?.textContent ?? (q('[data-testid="page-sidebar"]') ? 'pages' : null),
        fullscreen: Boolean(document.fullscreenElement),
        search: Boolean(q('[data-testid="search-popover"]')),
        rail: q('.rail-button[aria-pressed="true"]')?.getAttribute('data-rail') ?? null,
        reading: Boolean(q('[data-testid="read-aloud-bar"]')),
        exportDialog: Boolean(q('[data-testid="export-dialog"]')),
        organize: Boolean(q('[data-testid="organize-view"]')),
        // A tile with nothing to show says so (Bookmarks on a document without any).
        toast: q('[data-testid="shell-toast"]')?.textContent ?? null,
        // A tile that asks first (Delete page) or opens its dialog (Initials).
        dialog: q('[role="dialog"]:not([data-testid="all-tools"])')?.textContent ?? null,
      });
    });

  async function walk(allRegistered, shot) {
    const { page, calls, errors, commands } = await openDocument(allRegistered);
    // The page as its load left it: a tile may use the page the tile before
    // it used only once the page is back in this state.
    let fresh = await settledState(page, commands);
    const start = await shellStart(page);
    let reloads = 0;
    await openSheet(page);
    await page.screenshot({ path: join(screens, shot) });
    const keys = await page.locator('[data-testid="all-tools"] [data-tile]').evaluateAll((els) => els.map((e) => e.getAttribute('data-tile')));
    assert.ok(keys.length >= 30, `the desktop sheet shows its tiles (${keys.length})`);
    await page.keyboard.press('Escape');
    const outcome = { acted: [], disabled: [] };
    // Whether a tile has acted on the page since it was loaded: a disabled
    // tile is only read, so the next tile can use the same page.
    let used = true;
    for (const key of keys) {
      if (used) {
        const next = await freshPage(page, commands, start, fresh);
        fresh = next.fresh;
        if (next.reloaded) reloads++;
        used = false;
      }
      if (key === 'select') await page.locator('[data-rail="hand"]').click();
      await openSheet(page);
      const tileButton = page.locator(`[data-testid="all-tools"] [data-tile="${key}"]`);
      if (await tileButton.isDisabled()) {
        assert.equal(await tileButton.getAttribute('title'), NOT_AVAILABLE, `${key}: a disabled tile says why`);
        outcome.disabled.push(key);
        await page.keyboard.press('Escape');
        continue;
      }
      await page.keyboard.press('Escape');
      const before = await snapshot(page);
      const sent = calls.length;
      used = true;
      await openSheet(page);
      await tileButton.click();
      await page.locator('[data-testid="all-tools"]').waitFor({ state: 'detached' });
      let changed = false;
      for (let i = 0; i < 40 && !changed; i++) {
        await page.waitForTimeout(100);
        const acting = calls.slice(sent).filter((c) => !BACKGROUND.test(c));
        changed = acting.length > 0 || (await snapshot(page)) !== before;
      }
      assert.ok(changed, `${key}: the tile acts, it does not only close the sheet`);
      outcome.acted.push(key);
      if (key === 'readAloud' && (await page.locator('[data-testid="read-aloud-bar"]').count())) {
        await page.locator('[data-testid="read-aloud-bar"] button').last().click();
      }
      if (key === 'fullscreen') await page.evaluate(() => document.fullscreenElement && document.exitFullscreen());
      const text = await page.locator('body').innerText();
      assert.doesNotMatch(text, /Command \S+ not found/, `${key}: no developer's message on screen`);
    }
    assert.deepEqual(errors.filter((e) => /not found/.test(e)), [], 'no "not found" error in the console');
    console.log(`${reloads} reloads`);
    return outcome;
  }

  test('with the core as it is: each tile acts or is shown as not available', async () => {
    const { acted, disabled } = await walk(false, 'all-tools-registered.png');
    for (const key of ['pan', 'zoomIn', 'zoomOut', 'searchText', 'bookmarks', 'deletePage', 'rotateLeft', 'compress', 'password', 'watermark']) assert.ok(acted.includes(key), `${key} acts`);
    // The annotation tiles act with their page tools, the invoice tile opens its panel.
    for (const key of ['highlight', 'freeDraw', 'invoice']) assert.ok(acted.includes(key), `${key} acts`);
    assert.ok(!disabled.includes('invoice'), 'the invoice commands are registered');
    console.log(`acted: ${acted.join(' ')}\nnot available: ${disabled.join(' ')}`);
  });

  test('with every command registered: no tile is disabled', async () => {
    const page = (await openDocument(true)).page;
    await openSheet(page);
    await page.screenshot({ path: join(screens, 'all-tools-everything.png') });
    // Every page tool is built: nothing waits.
    const disabled = await page.locator('[data-testid="all-tools"] [data-tile]:disabled').evaluateAll((els) => els.map((e) => e.getAttribute('data-tile')).sort());
    assert.deepEqual(disabled, []);
  });
});
