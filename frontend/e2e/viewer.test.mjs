// The editor frame and page viewer against the real core over the loopback
// bridge, in Debian's chromium: pixels, render scales at device scale factor
// 2, navigation, scrolling, zoom and thumbnail reordering.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const tool = desktop ? join(dirname(desktop), 'folivane-tool') : '';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const launch = (profileDir, deviceScaleFactor) => launchChromium(profileDir, { deviceScaleFactor });

describe('page viewer over the bridge', { skip }, () => {
  let app, home, files;
  const browsers = {};
  // One tab for each browser: every case loads its page there, emptied of the case before.
  const tabs = {};

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    files = { long: writeContentPdf(join(dir, 'long.pdf'), 45), short: writeContentPdf(join(dir, 'short.pdf'), 3) };
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
  });

  after(async () => {
    for (const b of Object.values(browsers)) await b.close();
    await app?.stop();
    home?.remove();
  });

  // Opens `path` in a fresh document; `renders` collects every render_page_raw {pageIndex, scale}.
  async function openDocument(path, { scaleFactor = 1, storage = {} } = {}) {
    browsers[scaleFactor] ??= await launch(join(home.home, `chromium-${scaleFactor}`), scaleFactor);
    tabs[scaleFactor] ??= reusableTab(browsers[scaleFactor]);
    const page = await tabs[scaleFactor]();
    const renders = [];
    const calls = [];
    await page.addInitScript((entries) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    await answerInPage(page, { take_pending_opens: [path] });
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (!url.pathname.startsWith('/invoke/')) return;
      const name = url.pathname.slice('/invoke/'.length);
      calls.push({ name, args: r.postDataJSON?.() ?? null });
      if (name === 'render_page_raw') renders.push(r.postDataJSON());
    });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await rendered(page, 0);
    return { page, renders, calls };
  }

  const rendered = (page, index, scale) =>
    page.waitForFunction(
      ([i, s]) => {
        const view = document.querySelector(`[data-page-index="${i}"] .page-view`);
        return view?.getAttribute('data-rendered') === 'true' && (s === undefined || Number(view.getAttribute('data-render-scale')) === s) && !view.querySelector('[role="status"]');
      },
      [index, scale],
      { timeout: 20000 },
    );
  const indicator = (page) => page.locator('[data-testid="page-indicator"]').textContent();
  // A jump names its page at once and then scrolls there smoothly, which on
  // a busy machine takes a while over 40 pages. A press in the pages while
  // the view travels stops it where it is, and the page there becomes the
  // current one, so a case that clicks after a jump waits until the view has
  // come to the page: its top at the view's top, or the view at its end with
  // the page in sight.
  const arrived = (page, index) =>
    page.waitForFunction(
      (i) => {
        const area = document.querySelector('[data-testid="canvas-area"]');
        const box = document.querySelector(`[data-page-index="${i}"]`);
        if (!area || !box) return false;
        const view = area.getBoundingClientRect();
        const r = box.getBoundingClientRect();
        const atEnd = area.scrollTop + area.clientHeight >= area.scrollHeight - 1;
        return Math.abs(r.top - view.top) <= 1 || (atEnd && r.top < view.bottom && r.bottom > view.top);
      },
      index,
      { timeout: 20000 },
    );
  const viewer = (page) => page.evaluate(() => ({ ...window.__folivane_test__.viewer, goToPage: undefined, setZoom: undefined }));

  test('page 1 at zoom 1 equals the core renderer at 72 dpi within one level', async () => {
    const { page } = await openDocument(files.short, { storage: { 'folivane.app.settings': JSON.stringify({ defaultZoom: 'actual-size' }) } });
    assert.equal(await indicator(page), '1 / 3');
    await rendered(page, 0, 1);
    await page.screenshot({ path: join(screens, 'viewer-chromium.png') });
    const out = join(home.home, 'ref');
    execFileSync(tool, ['render', files.short, '--dpi', '72', '--out', out, '--first', '1', '--last', '1']);
    const png = readFileSync(join(out, 'page-1.png')).toString('base64');
    const diff = await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const ref = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = document.querySelector('[data-page-canvas="0"]');
      if (canvas.width !== ref.width || canvas.height !== ref.height) return { size: [canvas.width, canvas.height, ref.width, ref.height] };
      // Read through a copy: the canvas may show its bitmap through the bitmap renderer.
      const c1 = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      c1.drawImage(canvas, 0, 0);
      const shown = c1.getImageData(0, 0, canvas.width, canvas.height).data;
      const c2 = new OffscreenCanvas(ref.width, ref.height).getContext('2d');
      c2.drawImage(ref, 0, 0);
      const expected = c2.getImageData(0, 0, ref.width, ref.height).data;
      let max = 0;
      let inked = 0;
      for (let i = 0; i < shown.length; i++) {
        max = Math.max(max, Math.abs(shown[i] - expected[i]));
        if (i % 4 === 0 && expected[i] < 128) inked++;
      }
      return { max, inked };
    }, png);
    assert.ok(diff.inked > 1000, `the reference page has ink: ${JSON.stringify(diff)}`);
    assert.ok(diff.max <= 1, `largest difference per channel ${JSON.stringify(diff)}`);
  });

  test('navigation, scrolling, zoom buttons, Ctrl+wheel and 0.3 rendering at 0.5', async () => {
    const { page, renders } = await openDocument(files.long);
    assert.equal(await indicator(page), '1 / 45');
    await page.evaluate(() => window.__folivane_test__.viewer.goToPage(39));
    await rendered(page, 39);
    const mountedPages = () => page.evaluate(() => [...document.querySelectorAll('.page-box')].filter((b) => b.querySelector('.page-view')).map((b) => Number(b.dataset.pageIndex)));
    await until(async () => (await indicator(page)) === '40 / 45' && JSON.stringify(await mountedPages()) === '[37,38,39,40,41]');
    // After a jump the view takes scrolling for its own for 900 ms
    // (PROGRAMMATIC_SCROLL_MS) and moves no indicator: the scroll below must
    // come after that. A loaded page fires its timer late, so the wait is a
    // timer of the page, set after the view's own and longer: the page runs
    // it only after the view's.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 1500)));
    assert.equal(await indicator(page), '40 / 45');
    const mounted = await mountedPages();
    assert.deepEqual(mounted, [37, 38, 39, 40, 41]);
    const box2 = await page.evaluate(() => {
      const b = document.querySelector('[data-page-index="1"]');
      return { empty: b.children.length === 0, w: b.offsetWidth, h: b.offsetHeight };
    });
    const zoom = (await viewer(page)).zoom;
    assert.deepEqual(box2, { empty: true, w: Math.round(612 * zoom), h: Math.round(792 * zoom) });

    // Scrolling back up moves the indicator.
    await page.locator('[data-testid="canvas-area"]').evaluate((el) => el.scrollBy(0, -3 * el.clientHeight));
    await page.waitForFunction(() => document.querySelector('[data-testid="current-page"]').textContent !== '40', null, { timeout: 20000 });
    assert.ok(Number((await viewer(page)).pageIndex) < 39);

    // Bottom bar and Ctrl+wheel.
    const before = (await viewer(page)).zoom;
    await page.getByRole('button', { name: 'Zoom in' }).click();
    assert.equal((await viewer(page)).zoom, Math.round((before + 0.25) * 100) / 100);
    await page.locator('[data-testid="canvas-area"]').hover();
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, 100);
    await page.keyboard.up('Control');
    await page.waitForFunction((z) => window.__folivane_test__.viewer.zoom !== z, Math.round((before + 0.25) * 100) / 100);
    assert.equal((await viewer(page)).zoom, Math.round((before + 0.15) * 100) / 100);

    // The presets, then down to 0.3 by the wheel: drawn at 0.5, never 0.25.
    await page.getByTestId('zoom-level').click();
    await page.getByRole('menuitem', { name: '50%', exact: true }).click();
    await page.keyboard.down('Control');
    for (let i = 0; i < 2; i++) await page.mouse.wheel(0, 100);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 0.3);
    // The scroll position follows the zoom; let the current page settle first.
    await sleep(500);
    const current = (await viewer(page)).pageIndex;
    await rendered(page, current, 0.5);
    assert.ok(renders.every((r) => r.scale >= 0.5 && r.scale % 0.25 === 0), JSON.stringify(renders.map((r) => r.scale)));
  });

  test('device scale factor 2: zoom 1 at 2, a jump to 4 settles at 4, a first view at 3 goes 4 then 6', async () => {
    {
      const { page, renders } = await openDocument(files.short, { scaleFactor: 2, storage: { 'folivane.app.settings': JSON.stringify({ defaultZoom: 'actual-size' }) } });
      await rendered(page, 0, 2);
      // The page can show its bitmap before the test has been told of the
      // request that fetched it: the report is waited for.
      await until(() => renders.some((r) => r.pageIndex === 0));
      assert.deepEqual(renders.filter((r) => r.pageIndex === 0).map((r) => r.scale), [2]);
      renders.length = 0;
      // 1 -> 4 in one step: quick scale 4 after 120 ms, and it stays at 4, not 8.
      await page.evaluate(() => window.__folivane_test__.viewer.setZoom(4));
      await rendered(page, 0, 4);
      await until(() => renders.some((r) => r.pageIndex === 0));
      await sleep(600);
      assert.deepEqual(renders.filter((r) => r.pageIndex === 0).map((r) => r.scale), [4]);
    }
    {
      const { page, renders } = await openDocument(files.short, {
        scaleFactor: 2,
        storage: { 'folivane.app.settings': JSON.stringify({ defaultZoom: 'last-used' }), 'folivane.viewer.zoom': '3' },
      });
      await rendered(page, 0, 6);
      // The page can show its bitmap before the test has been told of the
      // request that fetched it; give that report a moment.
      const pageOne = () => renders.filter((r) => r.pageIndex === 0).map((r) => r.scale);
      for (const end = Date.now() + 20000; Date.now() < end && pageOne().length < 2; ) await sleep(50);
      assert.deepEqual(pageOne(), [4, 6]);
    }
  });

  test('dragging thumbnail 3 onto 1 reorders the pages and draws them again; a drop on itself sends nothing', async () => {
    const { page, calls } = await openDocument(files.short);
    await page.locator('[data-thumbnail="2"] img').waitFor({ timeout: 20000 });
    await page.locator('[data-thumbnail="1"]').dragTo(page.locator('[data-thumbnail="1"]'));
    await sleep(300);
    assert.equal(calls.filter((c) => c.name === 'reorder_pages').length, 0);
    // A drop on itself is a click: the view goes to that page, and the first
    // page scrolls out of sight. A page out of sight keeps its picture until
    // it comes back, so the page to watch is the one the view settles on.
    await page.waitForFunction(() => document.querySelector('[data-testid="page-indicator"]')?.textContent?.startsWith('2'), null, { timeout: 10000 });
    const rendersBefore = calls.filter((c) => c.name === 'render_page_raw').length;
    await page.locator('[data-thumbnail="2"]').dragTo(page.locator('[data-thumbnail="0"]'));
    await page.waitForFunction(() => document.querySelector('[data-testid="unsaved-dot"]'), null, { timeout: 10000 });
    // The test hears of the request through an event that may come after the page showed its answer.
    await until(() => calls.some((c) => c.name === 'reorder_pages'));
    assert.deepEqual(calls.find((c) => c.name === 'reorder_pages').args, { newOrder: [2, 0, 1] });
    const shown = Number((await indicator(page)).split('/')[0].trim()) - 1;
    await rendered(page, shown);
    // The redraw follows the new order's revision; it may land after the
    // first page shows its (still valid) picture.
    for (let waited = 0; waited < 10000 && calls.filter((c) => c.name === 'render_page_raw').length <= rendersBefore; waited += 100) {
      await sleep(100);
    }
    assert.ok(calls.filter((c) => c.name === 'render_page_raw').length > rendersBefore, 'pages drawn again');
  });

  test('the 45 thumbnails are one Tab stop: the arrows move the focus, Enter goes to the page; Escape drops what Ctrl+A selected', async () => {
    const { page } = await openDocument(files.long);
    const focused = () => page.evaluate(() => document.activeElement?.closest('[data-thumbnail]')?.getAttribute('data-thumbnail') ?? null);
    await page.locator('.thumbnail-list [data-thumbnail="0"]').focus();
    // Every Tab that lands on another thumbnail is one more stop in the list.
    let stops = 1;
    for (; stops <= 60; stops++) {
      await page.keyboard.press('Tab');
      if ((await focused()) === null) break;
    }
    assert.equal(stops, 1, 'Tab leaves the list at once');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), '0');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), '3');
    assert.equal(await indicator(page), '1 / 45', 'the arrows move the focus, not the page');
    await page.keyboard.press('Enter');
    assert.ok(await until(async () => (await indicator(page)) === '4 / 45'));
    await arrived(page, 3);
    await page.keyboard.press('End');
    assert.equal(await focused(), '44');
    assert.ok(await page.locator('[data-thumbnail="44"]').isVisible(), 'the list scrolled to the last page');
    await page.screenshot({ path: join(screens, 'thumbnail-focus-chromium.png') });
    await page.keyboard.press('Space');
    assert.ok(await until(async () => (await indicator(page)) === '45 / 45'));
    await arrived(page, 44);

    // The page's text, all of it, then Escape: nothing selected, nothing else changed.
    await page.locator('[data-testid="canvas-area"]').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+a');
    assert.ok(await until(() => page.evaluate(() => window.getSelection().toString() !== '')), 'the page text is selected');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
    // Edit > Select All selects the same text (it selected nothing), and Escape drops it.
    assert.equal(await app.hook('emit', { event: 'menu-event', payload: 'edit_select_all' }), 200);
    assert.ok(await until(() => page.evaluate(() => window.getSelection().toString() !== '')), 'the page text is selected');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
    assert.equal(await indicator(page), '45 / 45');
    assert.ok(await page.locator('[data-testid="page-sidebar"]').isVisible());
  });
});
