// Walks that try one entry after another on a freshly loaded page (the
// rails, the Share menu, the All tools sheet) reuse the page an entry has
// used when it is back where its load left it, and load it afresh only
// otherwise. A reload costs the browser and the core a second or two of
// processor time, and such a walk made dozens of them: on a two-core machine
// that was a large share of the browser tests.
//
// "Back where its load left it" is strict, so that one entry's effect can
// never be taken for the next one's: what the page shows (its text, the
// pressed, expanded, selected and checked controls, open menus, dialogs and
// notices, focus, every element by tag, class and test id), the viewer's
// page, zoom and document, the annotation tool and selection, the stored
// settings, the address and the title all equal what they were after the
// load settled; the document has no unsaved change; and no command the
// page sent (BACKGROUND aside) is still on its way, nor was one sent in the
// last quiet interval.

const QUIET_MS = 300;

// Follows the page's commands: which are on their way, when the last one
// left, and whether the page last told the core it had unsaved changes.
export function followCommands(page, background) {
  const open = new Set();
  const state = { lastSent: 0, dirty: false };
  const command = (r) => {
    const path = new URL(r.url()).pathname;
    return path.startsWith('/invoke/') ? decodeURIComponent(path.slice('/invoke/'.length)) : null;
  };
  page.on('request', (r) => {
    const name = command(r);
    if (name === null) return;
    if (name === 'set_unsaved_changes') state.dirty = Boolean(r.postDataJSON?.()?.dirty);
    if (background.test(name)) return;
    open.add(r);
    state.lastSent = Date.now();
  });
  const done = (r) => open.delete(r);
  page.on('requestfinished', done);
  page.on('requestfailed', done);
  return {
    busy: () => open.size > 0 || Date.now() - state.lastSent < QUIET_MS,
    dirty: () => state.dirty,
    // A reload starts a new page life: nothing of the old one is awaited.
    reset: () => {
      open.clear();
      state.dirty = false;
    },
  };
}

const look = (page) =>
  page.evaluate(() => {
    const describe = (e) =>
      e ? [e.tagName, e.getAttribute('data-testid'), e.getAttribute('data-rail'), e.getAttribute('data-tile'), e.getAttribute('aria-label'), e.className].join('|') : null;
    const marked = [
      ...document.querySelectorAll(
        '[aria-pressed="true"], [aria-expanded="true"], [aria-selected="true"], [aria-checked="true"], [open], [role="menu"], [role="dialog"], [aria-modal="true"], [role="status"], [role="alert"], [popover]',
      ),
    ].map(describe);
    // The code the page has loaded is left out (a part of the application
    // fetched on first use adds its link element and stays loaded); every
    // other element counts.
    const shown = [...document.getElementsByTagName('*')].filter((e) => !['LINK', 'SCRIPT', 'STYLE'].includes(e.tagName));
    const v = window.__folivane_test__?.viewer ?? {};
    const a = window.__folivane_test__?.annotations ?? {};
    const stored = (s) => JSON.stringify(Object.keys(s).sort().map((k) => [k, s.getItem(k)]));
    return JSON.stringify({
      text: document.body.innerText,
      marked,
      elements: shown.map((e) => `${e.tagName}.${e.getAttribute('class') ?? ''}#${e.getAttribute('data-testid') ?? ''}`),
      focus: describe(document.activeElement),
      viewer: [v.pageIndex, v.zoom, v.pageCount, v.documentId],
      annotations: [a.tool ?? null, a.selectedId ?? null],
      local: stored(localStorage),
      session: stored(sessionStorage),
      fullscreen: Boolean(document.fullscreenElement),
      classes: `${document.documentElement.className}|${document.body.className}`,
      href: location.href,
      title: document.title,
    });
  });

// The state of a page once it has settled: two looks QUIET_MS apart agree
// and no command is on its way (up to `ms`; null if it never settles).
export async function settledState(page, commands, ms = 10000) {
  const end = Date.now() + ms;
  let last = null;
  while (Date.now() < end) {
    const now = commands.busy() ? null : await look(page);
    if (now !== null && now === last && !commands.busy()) return now;
    last = now;
    await page.waitForTimeout(QUIET_MS);
  }
  return null;
}

// Whether the page is back in the settled state `fresh` (waiting up to `ms`
// for it, e.g. for a toast to go), with no unsaved change.
export async function backToFresh(page, commands, fresh, ms = 4000) {
  if (fresh === null || commands.dirty()) return false;
  const end = Date.now() + ms;
  for (;;) {
    if (!commands.busy() && (await look(page)) === fresh) {
      await page.waitForTimeout(QUIET_MS);
      if (!commands.busy() && !commands.dirty() && (await look(page)) === fresh) return true;
    }
    if (Date.now() > end) return false;
    await page.waitForTimeout(QUIET_MS);
  }
}

// Where the shell stood after its load: the pressed rail button and the
// chosen work-mode tab.
export const shellStart = (page) =>
  page.evaluate(() => ({
    rail: document.querySelector('.rail-button[aria-pressed="true"]')?.getAttribute('data-rail') ?? null,
    tab: [...document.querySelectorAll('.mode-tabs [role="tab"]')].findIndex((t) => t.getAttribute('aria-selected') === 'true'),
  }));

// Takes the shell back there as a user would: Escape, then the rail button
// and the mode tab it started with; the focus off whatever was clicked last.
// Whether that made the page as fresh as a load is for backToFresh to tell.
export async function backToStart(page, start) {
  await page.keyboard.press('Escape');
  try {
    if (start.rail && (await shellStart(page)).rail !== start.rail) await page.locator(`.rail-button[data-rail="${start.rail}"]`).click({ timeout: 5000 });
    if (start.tab >= 0 && (await shellStart(page)).tab !== start.tab) await page.locator('.mode-tabs [role="tab"]').nth(start.tab).click({ timeout: 5000 });
  } catch {
    // Not there to click: the page is not reused.
  }
  await page.evaluate(() => document.activeElement?.blur());
}

// A page as fresh as a new load, so one case's effect is not taken for the
// next one's: the page the last case used when Escape, the rail and the mode
// tab brought it back where its load left it, else a reload. Returns the
// settled state to compare with next time, and whether it reloaded.
export async function freshPage(page, commands, start, fresh) {
  await backToStart(page, start);
  if (await backToFresh(page, commands, fresh)) return { fresh, reloaded: false };
  await page.reload();
  commands.reset();
  await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
  return { fresh: await settledState(page, commands), reloaded: true };
}
