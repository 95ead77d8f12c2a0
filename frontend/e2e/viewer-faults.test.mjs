// The viewer as a new user tries it, against the real core over the loopback
// bridge in Debian's chromium: no page lost to a key press on the page, every
// layer on the same page after a deletion, a second file starting at its own
// first page, Ctrl+A on a page without text, the top bar after Save As, the
// view modes and full screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { pdfFromObjects, writeContentPdf } from './contentPdfs.mjs';
import { writePdf } from './pdfs.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

// A page whose first line is Hebrew as a right-to-left producer draws it:
// the glyphs from left to right, so the word's last letter first. Helvetica
// draws Latin letters; its ToUnicode map reads the codes a, b, c, d as final
// mem, vav, lamed, shin ("שלום" drawn as "םולש"). The second line is Latin.
function writeRightToLeftPdf(path) {
  const hebrew = { 0x61: 0x5dd, 0x62: 0x5d5, 0x63: 0x5dc, 0x64: 0x5e9 };
  const hex = (n, digits) => n.toString(16).toUpperCase().padStart(digits, '0');
  const pairs = [];
  for (let c = 32; c <= 126; c++) pairs.push(`<${hex(c, 2)}> <${hex(hebrew[c] ?? c, 4)}>`);
  const map = ['/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
    '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def',
    '1 begincodespacerange <00> <FF> endcodespacerange', `${pairs.length} beginbfchar`, ...pairs,
    'endbfchar endcmap CMapName currentdict /CMap defineresource pop end end'].join('\n');
  const body = 'BT /F1 24 Tf 72 700 Td (abcd) Tj ET\nBT /F1 24 Tf 72 660 Td (Line two) Tj ET';
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>';
  objects[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>';
  objects[5] = `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
  objects[6] = `<< /Length ${map.length} >>\nstream\n${map}\nendstream`;
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The coloured block of page i of a content PDF, as 0..255 channels.
const blockColour = (i) => [Math.round(((i * 37) % 100) * 2.55), Math.round(((i * 61) % 100) * 2.55), 153];

describe('the viewer tried as a new user would', { skip }, () => {
  let app, home, browser, files;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    files = {
      long: writeContentPdf(join(dir, 'long.pdf'), 45),
      // Longer than the thumbnails kept around one page.
      longer: writeContentPdf(join(dir, 'longer.pdf'), 160),
      short: writeContentPdf(join(dir, 'short.pdf'), 3),
      // Landscape pages: a thumbnail of the long document's pages shows up as
      // portrait among them.
      wide: writeContentPdf(join(dir, 'wide.pdf'), 3, [792, 612]),
      blank: writePdf(join(dir, 'blank.pdf'), 2),
      rtl: writeRightToLeftPdf(join(dir, 'rtl.pdf')),
      // A word on each of 30 lines: the redaction panel lists more matches than it shows.
      lines: writeTextPdf(join(dir, 'lines.pdf'), [{ items: Array.from({ length: 30 }, (_, i) => ({ text: `Private line ${i + 1}`, x: 72, y: 740 - 22 * i, size: 14 })) }], undefined, { widths: true }),
      saved: join(dir, 'renamed copy.pdf'),
    };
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

  async function open(path, storage = {}) {
    shared = null;
    const page = await tab();
    const calls = [];
    await page.addInitScript((entries) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    await answerInPage(page, { take_pending_opens: [path] });
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push({ name: url.pathname.slice('/invoke/'.length), args: r.postDataJSON?.() ?? null });
    });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await rendered(page);
    return { page, calls };
  }

  const rendered = (page) =>
    page.waitForFunction(() => {
      const view = document.querySelector('.page-box.current .page-view');
      return view?.getAttribute('data-rendered') === 'true' && !view.querySelector('[role="status"]');
    }, null, { timeout: 20000 });
  const indicator = (page) => page.locator('[data-testid="page-indicator"]').textContent();
  const waitIndicator = (page, text) => page.waitForFunction((t) => document.querySelector('[data-testid="page-indicator"]')?.textContent?.includes(t), text, { timeout: 20000 });
  // The colour in the middle of the current page's coloured block.
  const shownColour = (page, pageWidth = 612) =>
    page.evaluate((pageWidth) => {
      const canvas = document.querySelector('.page-box.current canvas');
      const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      copy.drawImage(canvas, 0, 0);
      const scale = canvas.width / pageWidth;
      return Array.from(copy.getImageData(Math.round(180 * scale), Math.round(190 * scale), 1, 1).data.slice(0, 3));
    }, pageWidth);
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);
  // The colour in the middle of thumbnail i's coloured block.
  const thumbnailColourOf = (page, i, pageWidth = 612) =>
    page.evaluate(
      async ([i, pageWidth]) => {
        const img = document.querySelector(`[data-thumbnail="${i}"] img`);
        if (!img) return null;
        await img.decode().catch(() => undefined);
        const c = new OffscreenCanvas(img.naturalWidth, img.naturalHeight).getContext('2d');
        c.drawImage(img, 0, 0);
        const scale = img.naturalWidth / pageWidth;
        return Array.from(c.getImageData(Math.round(180 * scale), Math.round(190 * scale), 1, 1).data.slice(0, 3));
      },
      [i, pageWidth],
    );

  test('Delete on the page deletes nothing; on a focused thumbnail it deletes that page and every layer then shows the same page', async () => {
    const { page, calls } = await open(files.long);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await waitIndicator(page, '3');
    await rendered(page);
    await page.locator('.page-box.current').click({ position: { x: 300, y: 500 } });
    await page.keyboard.press('Delete');
    await page.keyboard.press('Backspace');
    await sleep(800);
    assert.equal(calls.filter((c) => c.name === 'delete_pages').length, 0, 'a key on the page deleted a page');
    assert.match(await indicator(page), /45/);
    await page.locator('[data-thumbnail="2"]').focus();
    await page.keyboard.press('Delete');
    // Deleting a page is asked first.
    await page.getByRole('heading', { name: 'Delete page 3?' }).waitFor({ timeout: 10000 });
    assert.equal(calls.filter((c) => c.name === 'delete_pages').length, 0, 'nothing deleted before the answer');
    await page.getByTestId('confirm-action').click();
    await page.waitForFunction(() => /44/.test(document.querySelector('[data-testid="page-indicator"]')?.textContent ?? ''), null, { timeout: 20000 });
    await until(() => calls.some((c) => c.name === 'delete_pages'));
    assert.deepEqual(calls.filter((c) => c.name === 'delete_pages').map((c) => c.args), [{ pageIndices: [2] }]);
    // Page 4 is now the third page: canvas, text layer and thumbnail say so.
    for (let waited = 0; waited < 20000 && !near(await shownColour(page), blockColour(3)); waited += 200) await sleep(200);
    assert.ok(near(await shownColour(page), blockColour(3)), `canvas shows ${await shownColour(page)}, not page 4's ${blockColour(3)}`);
    await page.waitForFunction(() => [...document.querySelectorAll('.page-box.current .text-layer [data-span-index]')].some((s) => s.textContent.includes('Page 4')), null, { timeout: 10000 });
    assert.match(await indicator(page), /3\s*\/\s*44/);
    // The third thumbnail shows page 4 as well.
    const thumbnailColour = () => thumbnailColourOf(page, 2);
    let thumb = null;
    for (let waited = 0; waited < 15000; waited += 250) {
      thumb = await thumbnailColour();
      if (thumb && near(thumb, blockColour(3))) break;
      await sleep(250);
    }
    assert.ok(thumb && near(thumb, blockColour(3)), `thumbnail 3 shows ${thumb}`);
    await page.screenshot({ path: join(screens, 'viewer-after-delete.png') });
  });

  // The cases that look at the long document from its first page share one
  // load of it (each load cost the browser most of a processor-second); the
  // one that reads the load's own requests comes first. Before each of the
  // others, what the case before left open is closed and the view taken
  // back to page 1 with the thumbnail list at its top; a page that cannot be
  // brought back so is loaded afresh.
  let shared = null;
  const backToStart = async (page) => {
    try {
      for (let i = 0; i < 4 && (await page.locator('[role="dialog"]').count()) > 0; i++) await page.keyboard.press('Escape');
      await page.evaluate(() => document.fullscreenElement && document.exitFullscreen());
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press('Home');
      await waitIndicator(page, '1 / 45');
      await page.locator('.thumbnail-list').evaluate((el) => el.scrollTo({ top: 0 }));
      await page.locator('[data-thumbnail="0"] img').waitFor({ timeout: 10000 });
      await rendered(page);
      return (await page.locator('[role="dialog"]').count()) === 0;
    } catch {
      return false;
    }
  };
  const openLong = async () => {
    if (shared && !shared.page.isClosed() && (await backToStart(shared.page))) return shared;
    const opened = await open(files.long);
    shared = opened;
    return opened;
  };

  test('the zoom is decided before the first paint: page 1 is asked for once, at the scale it keeps', async () => {
    const { page, calls } = await openLong();
    const firstPage = () => calls.filter((c) => c.name === 'render_page_raw' && c.args.pageIndex === 0);
    await until(() => firstPage().length >= 1);
    await sleep(1000);
    const first = firstPage();
    assert.equal(first.length, 1, JSON.stringify(first));
    const shown = await page.evaluate(() => Number(document.querySelector('[data-page-index="0"] .page-view').getAttribute('data-render-scale')));
    assert.equal(first[0].args.scale, shown);
  });

  test('the thumbnail list of a long document holds the entries near its view only, and scrolling it brings the others', async () => {
    const { page } = await openLong();
    const entries = () => page.evaluate(() => [...document.querySelectorAll('[data-thumbnail]')].map((b) => Number(b.getAttribute('data-thumbnail'))));
    await page.locator('[data-thumbnail="0"]').waitFor({ timeout: 20000 });
    const first = await entries();
    assert.ok(first.length < 45, `all ${first.length} entries are in the list`);
    assert.equal(first[0], 0);
    // The room below stands for the rest: the list scrolls as far as all 45 would.
    const list = page.locator('.thumbnail-list');
    const { scrollHeight, entry } = await list.evaluate((el) => ({ scrollHeight: el.scrollHeight, entry: el.querySelector('[data-thumbnail="0"]').closest('li').offsetHeight }));
    assert.ok(scrollHeight >= entry * 45, `list ${scrollHeight} px high for entries of ${entry} px`);
    await list.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await page.locator('[data-thumbnail="44"]').waitFor({ timeout: 10000 });
    const last = await entries();
    // Only the current page's entry stays far from the view: it is the list's Tab stop.
    assert.deepEqual(last.filter((i) => i < 20), [0], 'entries far above the view stay in the list after scrolling to the end');
    // An entry brought back into view shows its page's picture and takes the reader there.
    const box = await page.locator('[data-thumbnail="44"]').boundingBox();
    const listBox = await list.boundingBox();
    assert.ok(box && listBox && box.y >= listBox.y - 1 && box.y + box.height <= listBox.y + listBox.height + 20, 'entry 45 is in the scrolled view');
    await page.locator('[data-thumbnail="44"] img').waitFor({ timeout: 20000 });
    await page.locator('[data-thumbnail="44"]').click();
    await waitIndicator(page, '45 / 45');
    await rendered(page);
    await page.screenshot({ path: join(screens, 'viewer-thumbnails-scrolled.png') });
  });

  test('after a jump (Go to page, End, Home) the thumbnail list shows the current page with its picture', async () => {
    const { page } = await openLong();
    const list = page.locator('.thumbnail-list');
    await page.locator('[data-thumbnail="0"] img').waitFor({ timeout: 20000 });
    // The entry is in the list's view, marked, with its picture.
    const shows = async (i) => {
      const entry = page.locator(`[data-thumbnail="${i}"]`);
      if ((await entry.count()) === 0) return false;
      const [box, listBox] = [await entry.boundingBox(), await list.boundingBox()];
      return box && listBox && box.y >= listBox.y - 1 && box.y + box.height <= listBox.y + listBox.height + 1 &&
        (await entry.getAttribute('aria-current')) === 'page' && (await entry.locator('img').count()) === 1;
    };
    await page.locator('[data-testid="page-indicator"]').click();
    // The dialog opened before the palette or the shortcut sheet has its own
    // look: the field apart from "of 45".
    const row = await page.locator('.go-to-page-row').evaluate((el) => {
      const field = el.querySelector('input').getBoundingClientRect();
      const of = el.querySelector('span').getBoundingClientRect();
      return { gap: of.left - field.right, width: field.width };
    });
    assert.deepEqual(row, { gap: 10, width: 120 }, 'the go-to-page dialog without its styles');
    await page.getByRole('spinbutton').fill('40');
    await page.keyboard.press('Enter');
    await waitIndicator(page, '40 / 45');
    assert.ok(await until(() => shows(39)), 'entry 40 is not shown in the list after Go to page 40');
    await page.screenshot({ path: join(screens, 'viewer-thumbnails-follow.png') });
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Home');
    await waitIndicator(page, '1 / 45');
    assert.ok(await until(() => shows(0)), 'entry 1 is not shown in the list after Home');
    await page.keyboard.press('End');
    await waitIndicator(page, '45 / 45');
    assert.ok(await until(() => shows(44)), 'entry 45 is not shown in the list after End');
  });

  test('view modes from the View menu: single page, two pages with and without a cover, continuous; F11 shows the pages only', async () => {
    const { page } = await openLong();
    const layout = () =>
      page.evaluate(() => ({
        mode: document.querySelector('[data-testid="canvas-area"]').getAttribute('data-view-mode'),
        boxes: [...document.querySelectorAll('.page-box')].map((b) => ({ i: Number(b.dataset.pageIndex), top: Math.round(b.getBoundingClientRect().top), left: Math.round(b.getBoundingClientRect().left) })),
      }));
    const choose = async (id, mode) => {
      assert.equal(await app.hook('emit', { event: 'menu-event', payload: id }), 200);
      await page.waitForFunction((m) => document.querySelector('[data-testid="canvas-area"]')?.getAttribute('data-view-mode') === m, mode, { timeout: 10000 });
      await rendered(page);
    };
    await choose('view_two_page', 'two-page');
    let l = await layout();
    const [b0, b1, b2] = [0, 1, 2].map((i) => l.boxes.find((b) => b.i === i));
    assert.equal(b0.top, b1.top, 'pages 1 and 2 side by side');
    assert.ok(b1.left > b0.left && b2.top > b0.top);
    await page.screenshot({ path: join(screens, 'viewer-two-page.png') });
    await choose('view_two_page_cover', 'two-page-cover');
    l = await layout();
    const [c0, c1, c2] = [0, 1, 2].map((i) => l.boxes.find((b) => b.i === i));
    assert.ok(c1.top > c0.top && c1.top === c2.top, 'the cover alone, then pages 2 and 3');
    await page.screenshot({ path: join(screens, 'viewer-two-page-cover.png') });
    // The bottom bar's and the page rail's buttons step a spread, as the keys do.
    const bar = page.getByTestId('bottom-bar');
    const rail = page.locator('.page-rail');
    await waitIndicator(page, '1 / 45');
    await bar.getByRole('button', { name: 'Next page' }).click();
    await waitIndicator(page, '2 / 45');
    await bar.getByRole('button', { name: 'Next page' }).click();
    await waitIndicator(page, '4 / 45');
    await rail.getByRole('button', { name: 'Next page' }).click();
    await waitIndicator(page, '6 / 45');
    await rail.getByRole('button', { name: 'Previous page' }).click();
    await waitIndicator(page, '4 / 45');
    await rendered(page);
    // The indicator turns as the view sets off for the spread: its picture
    // once the view has come to rest there.
    const scrolled = () => page.evaluate(() => document.querySelector('[data-testid="canvas-area"]').scrollTop);
    await until(async () => {
      const at = await scrolled();
      await sleep(200);
      return at === (await scrolled());
    });
    await page.screenshot({ path: join(screens, 'viewer-two-page-cover-next-buttons.png') });
    await bar.getByRole('button', { name: 'Previous page' }).click();
    await waitIndicator(page, '2 / 45');
    await bar.getByRole('button', { name: 'Previous page' }).click();
    await waitIndicator(page, '1 / 45');
    assert.equal(await bar.getByRole('button', { name: 'Previous page' }).isDisabled(), true);
    await choose('view_single_page', 'single');
    assert.equal((await layout()).boxes.length, 1);
    await page.locator('.page-box.current').click({ position: { x: 300, y: 300 } });
    await page.keyboard.press('PageDown');
    await waitIndicator(page, '2 / 45');
    await rendered(page);
    l = await layout();
    assert.deepEqual(l.boxes.map((b) => b.i), [1]);
    assert.ok(near(await shownColour(page), blockColour(1)));
    await page.screenshot({ path: join(screens, 'viewer-single-page.png') });
    await choose('view_continuous', 'continuous');
    assert.equal((await layout()).boxes.length, 45);
    await page.keyboard.press('F11');
    await page.waitForFunction(() => document.fullscreenElement?.getAttribute('data-testid') === 'canvas-area', null, { timeout: 20000 });
    await rendered(page);
    await page.screenshot({ path: join(screens, 'viewer-fullscreen.png') });
    await page.keyboard.press('F11');
    await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 20000 });
  });

  test('the thumbnail list scrolled by hand far from the current page shows the pictures there', async () => {
    const { page } = await open(files.longer);
    const list = page.locator('.thumbnail-list');
    await page.locator('[data-thumbnail="0"] img').waitFor({ timeout: 20000 });
    await list.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await page.locator('[data-thumbnail="159"]').waitFor({ timeout: 10000 });
    assert.ok(await until(() => page.locator('[data-thumbnail="159"] img').count(), 30000), 'entry 160 has no picture');
    assert.match(await indicator(page), /1\s*\/\s*160/, 'scrolling the list moved the reader');
    // Back at the top, the first pages have theirs again.
    await list.evaluate((el) => el.scrollTo({ top: 0 }));
    assert.ok(await until(() => page.locator('[data-thumbnail="0"] img').count(), 30000), 'entry 1 has no picture');
  });

  test("a file handed over while another is at its end starts at its first page, paints by itself, and the first one's page reads stay its own", async () => {
    const { page, calls } = await open(files.long);
    // Every notice shown from here on, however briefly.
    await page.evaluate(() => {
      window.__notices = [];
      new MutationObserver(() => {
        for (const n of document.querySelectorAll('.notice .notice-title')) if (!window.__notices.includes(n.textContent)) window.__notices.push(n.textContent);
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.keyboard.press('End');
    await waitIndicator(page, '45 / 45');
    await rendered(page);
    // The long document's thumbnails around its last page are on their way
    // when the second file comes.
    for (let waited = 0; waited < 20000 && !calls.some((c) => c.name.startsWith('render_thumbnail') && c.args?.pageIndex >= 40); waited += 50) await sleep(50);
    assert.ok(calls.some((c) => c.name.startsWith('render_thumbnail') && c.args?.pageIndex >= 40), 'no thumbnail of the last pages was asked for');
    assert.equal(await app.hook('emit', { event: 'open-file', payload: files.wide }), 200);
    await page.waitForFunction(() => /1\s*\/\s*3/.test(document.querySelector('[data-testid="page-indicator"]')?.textContent ?? ''), null, { timeout: 20000 });
    await rendered(page);
    assert.ok(near(await shownColour(page, 792), blockColour(0)), 'the new document shows its first page');
    // Its three thumbnails are its own landscape pages, none a page of the long document.
    const thumbnails = () =>
      page.evaluate(async () =>
        Promise.all(
          [...document.querySelectorAll('[data-thumbnail]')].map(async (b) => {
            const img = b.querySelector('img');
            await img?.decode().catch(() => undefined);
            return { i: Number(b.getAttribute('data-thumbnail')), w: img?.naturalWidth ?? 0, h: img?.naturalHeight ?? 0 };
          }),
        ),
      );
    let shown = [];
    for (let waited = 0; waited < 15000; waited += 250) {
      shown = await thumbnails();
      if (shown.length === 3 && shown.every((t) => t.w > 0)) break;
      await sleep(250);
    }
    assert.deepEqual(shown.map((t) => t.i), [0, 1, 2]);
    for (const t of shown) assert.ok(t.w > t.h, `thumbnail ${t.i + 1} is ${t.w}x${t.h}, not a landscape page of the new document`);
    for (let i = 0; i < 3; i++) {
      const colour = await thumbnailColourOf(page, i, 792);
      assert.ok(colour && near(colour, blockColour(i)), `thumbnail ${i + 1} shows ${colour}, not its page's ${blockColour(i)}`);
    }
    // The long document's reads still under way answer quietly.
    await sleep(1500);
    assert.deepEqual(await page.evaluate(() => window.__notices), [], 'a notice was shown');
    const reads = calls.filter((c) => /^(render_page|render_page_raw|render_thumbnail|render_thumbnail_raw|get_page_text_spans|get_page_text_blocks|find_text_occurrences|count_page_characters|extract_page_text|list_page_images|get_annotations)$/.test(c.name));
    assert.ok(reads.length > 0);
    const unnamed = reads.filter((c) => typeof c.args?.sessionId !== 'number');
    assert.deepEqual(unnamed, [], 'page reads that name no document');
    await page.screenshot({ path: join(screens, 'viewer-second-document.png') });
  });

  test('Ctrl+A on a page without text selects nothing, and Ctrl+C copies no interface text', async () => {
    const { page } = await open(files.blank);
    await page.locator('.page-box.current').click({ position: { x: 200, y: 200 } });
    await page.keyboard.press('Control+a');
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
    const other = await open(files.short);
    await other.page.locator('.text-layer [data-span-index]').first().waitFor();
    await other.page.locator('.page-box.current').click({ position: { x: 200, y: 200 } });
    await other.page.keyboard.press('Control+a');
    const selected = await other.page.evaluate(() => window.getSelection().toString());
    assert.match(selected, /Page 1/);
    assert.doesNotMatch(selected, /Page 2|Search|Organize/);
  });

  test('copied right-to-left text reads in its own order, by Ctrl+C and by the web view\'s copy', async () => {
    await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
    const { page } = await open(files.rtl);
    await page.locator('.text-layer [data-span-index]').first().waitFor();
    // The layer holds the drawn order; pdftotext reads the line as "שלום".
    await page.locator('.page-box.current').click({ position: { x: 200, y: 300 } });
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+c');
    const read = () => page.evaluate(() => navigator.clipboard.readText());
    const want = /^\u05e9\u05dc\u05d5\u05dd\s*\n\s*Line two\s*$/;
    assert.ok(await until(async () => want.test(await read())), `Ctrl+C gave ${JSON.stringify(await read())}`);
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await page.evaluate(() => document.execCommand('copy'));
    assert.ok(await until(async () => want.test(await read())), `the web view's copy gave ${JSON.stringify(await read())}`);
  });

  test('after Save As the top bar names the new file', async () => {
    const { page } = await open(files.short);
    assert.equal(await page.locator('[data-testid="document-name"]').textContent(), 'short.pdf');
    assert.equal(await app.hook('dialogs', [files.saved]), 200);
    await page.keyboard.press('Control+Shift+S');
    await page.waitForFunction(() => document.querySelector('[data-testid="document-name"]')?.textContent === 'renamed copy.pdf', null, { timeout: 20000 });
  });

  test('a Save over a file another program changed since it was opened asks first; Cancel keeps their bytes, Overwrite writes ours', async () => {
    const en = JSON.parse(readFileSync(new URL('../i18n/en.json', import.meta.url), 'utf8'));
    const pages = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
    const looks = [
      { name: 'light', storage: {} },
      { name: 'dark', storage: { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) } },
      { name: 'ar', storage: { 'folivane-lang': 'ar' } },
    ];
    for (const look of looks) {
      const file = writeContentPdf(join(home.home, 'Documents', `changed-${look.name}.pdf`), 3);
      const { page, calls } = await open(file, look.storage);
      await page.locator('[data-thumbnail="2"]').focus();
      await page.keyboard.press('Delete');
      await page.getByTestId('confirm-action').click();
      await page.waitForFunction(() => document.title.startsWith('* '), null, { timeout: 20000 });
      // Another program writes a new file and renames it over the open one.
      const theirs = writeContentPdf(join(home.home, 'Documents', `theirs-${look.name}.tmp`), 5);
      const theirBytes = readFileSync(theirs);
      renameSync(theirs, file);
      const saves = () => calls.filter((c) => c.name === 'save_pdf').length;
      // Only a notice the save raises would tell the question as a failure.
      const noticeTexts = () => page.locator('.notice').allTextContents();
      const noticesBefore = await noticeTexts();
      await page.keyboard.press('Control+s');
      const dialog = page.getByTestId('disk-changed-dialog');
      await dialog.waitFor({ timeout: 20000 });
      if (look.name === 'light') assert.equal(await dialog.locator('p').textContent(), en.diskChanged.message);
      await page.screenshot({ path: join(screens, `disk-changed-${look.name}.png`) });
      await page.getByTestId('disk-changed-cancel').click();
      await dialog.waitFor({ state: 'hidden' });
      assert.ok(readFileSync(file).equals(theirBytes), 'Cancel left the other program\'s bytes');
      assert.ok((await page.title()).startsWith('* '), 'the document is still unsaved');
      assert.deepEqual(await noticeTexts(), noticesBefore, 'the question is no failure notice');
      if (look.name !== 'light') continue;
      await page.keyboard.press('Control+s');
      await dialog.waitFor({ timeout: 20000 });
      const before = saves();
      await page.getByTestId('disk-changed-overwrite').click();
      await page.waitForFunction(() => !document.title.startsWith('* '), null, { timeout: 20000 });
      assert.equal(saves(), before + 1);
      assert.equal(pages(file), 2, 'Overwrite wrote the open document');
    }
  });

  test('a clean document whose file another program changed is offered the new file when the window comes back to the front', async () => {
    const file = writeContentPdf(join(home.home, 'Documents', 'reloaded.pdf'), 3);
    const { page } = await open(file);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await sleep(500);
    assert.equal(await page.getByTestId('reload-changed-dialog').count(), 0, 'nothing changed, nothing asked');
    const theirs = writeContentPdf(join(home.home, 'Documents', 'reloaded.tmp'), 5);
    renameSync(theirs, file);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    const dialog = page.getByTestId('reload-changed-dialog');
    await dialog.waitFor({ timeout: 20000 });
    await page.screenshot({ path: join(screens, 'reload-changed.png') });
    await page.getByTestId('reload-changed-reload').click();
    await waitIndicator(page, '/ 5');
    await rendered(page);
    assert.equal(await page.locator('[data-testid="document-pages"]').textContent(), '5');
    assert.ok(!(await page.title()).startsWith('* '), 'the reloaded document has no unsaved changes');
    // Changed again and kept as shown: not asked again for this document.
    renameSync(writeContentPdf(join(home.home, 'Documents', 'reloaded.tmp'), 2), file);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await dialog.waitFor({ timeout: 20000 });
    await page.getByTestId('reload-changed-keep').click();
    await dialog.waitFor({ state: 'hidden' });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await sleep(800);
    assert.equal(await dialog.count(), 0, 'asked again after Keep');
    assert.equal(await page.locator('[data-testid="document-pages"]').textContent(), '5');
  });

  // The window draws a scrolling pane's overlay scrollbar above every layer
  // of the page, a dialog's backdrop included: while a dialog is up the
  // panes under it stop scrolling (no scrollbar to draw, and the wheel over
  // the dialog moves nothing behind it), and keep their place.
  test('under a dialog the page area, the organiser and the redaction list keep their place and do not scroll', async () => {
    for (const dark of [false, true]) {
      const { page } = await open(files.long, dark ? { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) } : {});
      const theme = dark ? 'dark' : 'light';
      // Where the pane is scrolled to and whether it can scroll.
      const state = (pane) => pane.evaluate((el) => [getComputedStyle(el).overflowX, getComputedStyle(el).overflowY, el.scrollTop]);
      // Scrolled by the wheel as a user does, then left to draw what it shows.
      // A loaded page scrolls late and slowly: the place is taken once it
      // has moved and then stood still for a moment.
      const scrolledTo = async (pane, by) => {
        const box = await pane.boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.wheel(0, by);
        await page.waitForTimeout(1500);
        let at = await pane.evaluate((el) => el.scrollTop);
        for (let waited = 0; waited < 20000; waited += 300) {
          await page.waitForTimeout(300);
          const now = await pane.evaluate((el) => el.scrollTop);
          if (now > 0 && now === at) break;
          at = now;
        }
        assert.ok(at > 0, 'the pane scrolls');
        return at;
      };
      // A dialog opened over `pane`, the wheel over the dialog and over the
      // backdrop above the pane, then the dialog closed: the pane stood still.
      const stillUnderDialog = async (pane, openDialog, shot) => {
        const at = (await state(pane))[2];
        await openDialog();
        const dialog = page.getByRole('dialog');
        await dialog.waitFor();
        assert.deepEqual(await state(pane), ['hidden', 'hidden', at]);
        const box = await dialog.boundingBox();
        const paneBox = await pane.boundingBox();
        for (const [x, y] of [[box.x + box.width / 2, box.y + box.height / 2], [paneBox.x + 20, paneBox.y + paneBox.height - 20]]) {
          await page.mouse.move(x, y);
          await page.mouse.wheel(0, 400);
          await page.waitForTimeout(300);
        }
        assert.deepEqual(await state(pane), ['hidden', 'hidden', at]);
        await page.screenshot({ path: join(screens, `${shot}-${theme}.png`) });
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        assert.deepEqual(await state(pane), ['auto', 'auto', at], 'scrolls again where it was');
      };
      // The key reaches the window's shortcuts from no field.
      const exportByKey = async () => {
        await page.evaluate(() => document.activeElement?.blur());
        await page.keyboard.press('Control+e');
      };

      const area = page.locator('.page-stack-area');
      await scrolledTo(area, 2400);
      await rendered(page);
      await stillUnderDialog(area, exportByKey, 'dialog-over-page-area');

      await page.getByRole('button', { name: 'Organize pages' }).click();
      const grid = page.getByTestId('organize-view');
      await grid.waitFor();
      await scrolledTo(grid, 300);
      await stillUnderDialog(grid, exportByKey, 'dialog-over-organiser');
      await page.getByRole('button', { name: /Back to document/ }).click();
      await grid.waitFor({ state: 'detached' });
    }

    const { page } = await open(files.lines);
    await page.locator('.tool-row').filter({ has: page.locator('.tool-row-title', { hasText: /^Redact$/ }) }).click();
    const panel = page.getByTestId('redact-panel');
    await panel.getByRole('textbox').fill('Private');
    await panel.getByTestId('redact-match-count').filter({ hasText: 'Matches found: 30' }).waitFor({ timeout: 15000 });
    const list = panel.getByTestId('redact-matches');
    const at = await list.evaluate((el) => {
      el.scrollTop = 200;
      return el.scrollTop;
    });
    assert.ok(at > 0, 'the list scrolls');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Control+e');
    await page.getByRole('dialog').waitFor();
    const listState = () => list.evaluate((el) => [getComputedStyle(el).overflowY, el.scrollTop]);
    assert.deepEqual(await listState(), ['hidden', at]);
    const box = await list.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(300);
    assert.deepEqual(await listState(), ['hidden', at]);
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(screens, 'dialog-over-redaction-list.png') });
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.deepEqual(await listState(), ['auto', at]);
  });
});
