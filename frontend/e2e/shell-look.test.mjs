// What the shell shows in a small window (1024 x 700) over the loopback
// bridge, in Debian's chromium, where a look at it found it wrong: the
// convert panel's rule, the feedback form's fields, where focus goes after a
// dialog opened from the More menu, and a document's English bookmark in the
// right-to-left window, the document's name in the narrowest window, and
// the form bar's Highlight fields on and off, a form's fields in every
// panel, the settings dialog's foot beside the page bar, and the top bar
// in a window 640 px wide and, in every catalogue, from 760 px up. Each
// case keeps its picture in FOLIVANE_SCREENS.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, here, openDocumentPage, screens, seedStorage, until } from './harness.mjs';
import { pdfFromObjects, writeHelveticaPagePdf } from './contentPdfs.mjs';
import { writeFormPdf } from './formPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const SMALL = { width: 1024, height: 700 };
const TITLE = '1. Introduction (draft).';
// The interface's catalogues, by language code.
const CATALOGUES = readdirSync(join(here, '..', 'i18n'))
  .filter((f) => f.endsWith('.json'))
  .map((f) => f.slice(0, -'.json'.length));

// Two pages of text, and a bookmark to the first whose title starts with a
// number and ends with a full stop: the characters a right-to-left line
// moves to the wrong ends when the title is not laid out in its own direction.
function writeOutlinedPdf(path) {
  const body = (n) => `BT /F1 24 Tf 72 700 Td (Page ${n} of the outlined document) Tj ET\n`;
  const objects = [
    null,
    '<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /PageMode /UseOutlines >>',
    '<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>',
    `<< /Length ${body(1).length} >>\nstream\n${body(1)}endstream`,
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 7 0 R >>',
    `<< /Length ${body(2).length} >>\nstream\n${body(2)}endstream`,
    '<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>',
    `<< /Title (${TITLE}) /Parent 8 0 R /Dest [4 0 R /Fit] >>`,
  ];
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

// One page whose line ends with a full stop and holds brackets: the
// characters a right-to-left line moves to the wrong ends.
function writeSentencePdf(path) {
  const body = 'BT /F1 24 Tf 72 700 Td (Invoice \\(draft\\) for Abacus.) Tj ET\n';
  return writeHelveticaPagePdf(path, body);
}

describe('the shell in a small window', { skip }, () => {
  let file, form;
  const session = bridgeSession(() => {
    file = writeOutlinedPdf(join(session.docs, 'a-rather-long-document-name.pdf'));
    form = join(session.docs, 'form.pdf');
    writeFormPdf(form);
  });

  const open = async (options = {}, path = file) => {
    shown = null;
    const { page } = await openDocumentPage(session.tab, session.app, path, options);
    await page.setViewportSize(SMALL);
    return page;
  };

  // The cases that look at the same document in the same language and
  // theme, one after the other, share one load of it (each load cost the
  // browser most of a processor-second): what the case before left open, a
  // dialog or a menu, is closed with Escape and the window's size put back
  // first. A page that cannot be brought back so is loaded afresh. A case
  // that needs the document as it opens comes first in its group.
  let shown = null;
  const UP = '[role="dialog"], [role="menu"], html[data-modal-open]';
  const settled = async (page) => {
    for (let i = 0; i < 4 && (await page.locator(UP).count()) > 0; i++) {
      await page.keyboard.press('Escape');
      await until(async () => (await page.locator(UP).count()) === 0, 3000);
    }
    if ((await page.locator(UP).count()) > 0) return false;
    await page.evaluate(() => document.activeElement?.blur());
    await page.mouse.move(0, 0);
    await page.setViewportSize(SMALL);
    return true;
  };
  const openShared = async (options = {}, path = file) => {
    const key = JSON.stringify([options, path]);
    if (shown?.key === key && !shown.page.isClosed() && (await settled(shown.page))) return shown.page;
    const page = await open(options, path);
    shown = { key, page };
    return page;
  };

  // The open panel's tab chosen where it is, half hidden or not, in the
  // narrowest window: in full sight.
  const tabsInSight = async (page, language) => {
    await page.setViewportSize({ width: 800, height: 600 });
    const tabs = page.locator('.mode-tab');
    for (const n of [3, 0, 2]) {
      await tabs.nth(n).evaluate((tab) => tab.click());
      await until(async () => (await tabs.nth(n).getAttribute('aria-selected')) === 'true', 5000);
      await page.waitForTimeout(300);
      const [tab, strip] = await Promise.all([tabs.nth(n).boundingBox(), page.locator('.mode-tabs').boundingBox()]);
      await page.screenshot({ path: join(screens, `look-tab-${language ?? 'en'}-${n}.png`) });
      assert.ok(tab.x >= strip.x - 1 && tab.x + tab.width <= strip.x + strip.width + 1, `${language ?? 'en'} tab ${n} at ${tab.x}..${tab.x + tab.width} in ${strip.x}..${strip.x + strip.width}`);
    }
  };

  // The settings dialog scrolled to its foot ends above the page bar, its
  // last buttons uncovered.
  const settingsFoot = async (page, name) => {
    await page.evaluate(() => window.__folivane_test__.openSettings());
    const dialog = page.locator('.settings-dialog');
    await dialog.waitFor();
    // Scrolled to its foot, where the report buttons are.
    await dialog.evaluate((e) => (e.scrollTop = e.scrollHeight));
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(screens, `look-settings-foot-${name}.png`) });
    const found = await dialog.evaluate((root) => {
      const box = root.getBoundingClientRect();
      const bar = document.querySelector('[data-testid="bottom-bar"]').getBoundingClientRect();
      const last = [...root.querySelectorAll('button')].at(-1).getBoundingClientRect();
      return { dialogBottom: box.bottom, barTop: bar.top, lastBottom: last.bottom, viewport: window.innerHeight };
    });
    assert.ok(found.dialogBottom <= found.barTop, `${name}: the dialog reaches ${found.dialogBottom}, the page bar starts at ${found.barTop}`);
    assert.ok(found.lastBottom <= found.dialogBottom, `${name}: ${JSON.stringify(found)}`);
  };

  // The compress panel's buttons each keep their words inside them.
  const catalogue = (language) => JSON.parse(readFileSync(join(here, '..', 'i18n', `${language}.json`), 'utf8')).editorV3.tools.compress;
  const compressButtons = async (page, name, language) => {
    // All tools is open at the start; a press on its tab would close it.
    const tools = page.locator('.mode-tab').first();
    if ((await tools.getAttribute('aria-selected')) !== 'true') await tools.click();
    await page.locator('.tool-row', { hasText: catalogue(language ?? 'en') }).first().click();
    const panel = page.getByTestId('compress-panel');
    await panel.waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(screens, `look-compress-${name}.png`) });
    // The words of a label held on one line ran out of a narrow panel's
    // button on both sides ("Compress and replace the open document").
    const outside = await panel.evaluate((root) =>
      [...root.querySelectorAll('button')].flatMap((button) => {
        const range = document.createRange();
        range.selectNodeContents(button);
        const words = range.getBoundingClientRect();
        const box = button.getBoundingClientRect();
        const inside = words.left >= box.left - 0.5 && words.right <= box.right + 0.5 && words.top >= box.top - 0.5 && words.bottom <= box.bottom + 0.5;
        return inside ? [] : [`${button.textContent}: words ${Math.round(words.left)}..${Math.round(words.right)} x ${Math.round(words.top)}..${Math.round(words.bottom)} in ${Math.round(box.left)}..${Math.round(box.right)} x ${Math.round(box.top)}..${Math.round(box.bottom)}`];
      }),
    );
    assert.deepEqual(outside, [], name);
  };

  // The top bar in a window 640 px wide: the document's name, the work-mode
  // tabs and each control at the bar's end keep clear of one another and
  // inside the window, the name cut short with an ellipsis inside its own
  // box (its full text in the tooltip), and the page does not scroll
  // sideways. The name lay over the Edit tab, the PDF badge over the
  // buttons and, right to left, the bar ran off the window.
  const barClear = async (page, name) => {
    await page.setViewportSize({ width: 640, height: 600 });
    const title = page.getByTestId('document-name');
    await until(async () => (await title.boundingBox())?.width > 0, 5000);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(screens, `look-bar-640-${name}.png`) });
    const found = await page.getByTestId('top-bar').evaluate((bar) => {
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      };
      const shown = (el) => el.getBoundingClientRect().width > 0 && getComputedStyle(el).visibility !== 'hidden';
      const named = (el) => el.getAttribute('aria-label') || el.textContent.trim() || el.className;
      const title = bar.querySelector('[data-testid="document-name"]');
      const parts = [
        ['title', box(title)],
        ['mode tabs', box(bar.querySelector('.mode-tabs-wrap'))],
        ...[...bar.querySelector('.top-actions').children].filter(shown).map((el) => [named(el.querySelector('button') ?? el), box(el)]),
      ];
      return {
        parts,
        crumb: box(bar.querySelector('.breadcrumb')),
        elided: title.scrollWidth > title.clientWidth,
        tooltip: title.title,
        text: title.textContent,
        width: window.innerWidth,
        pageWidth: document.documentElement.scrollWidth,
      };
    });
    const overlaps = [];
    for (const [i, [a, p]] of found.parts.entries()) {
      if (p.left < -0.5 || p.right > found.width + 0.5) overlaps.push(`${a} at ${p.left}..${p.right} outside 0..${found.width}`);
      for (const [b, q] of found.parts.slice(i + 1)) if (p.left < q.right - 0.5 && q.left < p.right - 0.5) overlaps.push(`${a} at ${p.left}..${p.right} over ${b} at ${q.left}..${q.right}`);
    }
    assert.deepEqual(overlaps, [], name);
    const [, t] = found.parts[0];
    assert.ok(t.left >= found.crumb.left - 0.5 && t.right <= found.crumb.right + 0.5, `${name}: the title at ${t.left}..${t.right} is cut by its box ${found.crumb.left}..${found.crumb.right}`);
    assert.ok(found.elided && t.right - t.left >= 60, `${name}: the title is ${t.right - t.left} px wide, elided ${found.elided}`);
    assert.equal(found.tooltip, found.text, name);
    assert.ok(found.pageWidth <= found.width, `${name}: the page is ${found.pageWidth} px wide in a ${found.width} px window`);
  };

  // From 760 px up (below it the narrow bar's rule holds) the top bar in
  // each catalogue cuts none of its names: every tab, badge and label shown
  // holds its text, the document's name at its least width and its badge
  // lie inside their box, the open panel's tab inside the strip, and no
  // part lies past the window. In Greek, Portuguese, Polish, Russian and
  // others the name and its badge were cut at both ends, and the open tab at
  // its end, up to 800 px and more. The language is chosen from the More
  // menu, as a user does, and put back to English at the end.
  // The widths where the cuts began and ended in the catalogues that had
  // them (from 761 px in Greek and Finnish, to 830 in Polish and Russian, to
  // 930 for the open tab in Spanish): each resize lays the bar out anew, and
  // every second pixel in every catalogue took two minutes of a cold run.
  const WIDTHS = [760, 761, 766, 770, 776, 783, 790, 800, 806, 815, 830, 880, 930, 1000];
  const chooseLanguage = async (page, code) => {
    await page.locator('.top-actions button[aria-haspopup="menu"]').first().click();
    await page.locator('.language-selector select').selectOption(code);
    await until(async () => (await page.evaluate(() => document.documentElement.lang)) === code, 10000);
    await page.keyboard.press('Escape');
    await until(async () => (await page.locator('[role="menu"]').count()) === 0, 3000);
  };
  const barCuts = (page) =>
    page.getByTestId('top-bar').evaluate((bar) => {
      const cuts = [];
      const shown = (el) => el.getBoundingClientRect().width > 1 && getComputedStyle(el).display !== 'none';
      const text = (el) => el.textContent.trim().slice(0, 24);
      for (const el of bar.querySelectorAll('.mode-tab, .brand-name, .crumb-root, .pdf-badge, .local-badge, .share-label, .button')) {
        if (shown(el) && el.scrollWidth > el.clientWidth + 0.5) cuts.push(`${text(el)} holds ${el.clientWidth} of ${el.scrollWidth} px`);
      }
      const inside = (el, box, what) => {
        const r = el.getBoundingClientRect();
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5) cuts.push(`${text(el) || el.className} at ${r.left.toFixed(1)}..${r.right.toFixed(1)} in ${what} ${box.left.toFixed(1)}..${box.right.toFixed(1)}`);
      };
      const crumb = bar.querySelector('.breadcrumb').getBoundingClientRect();
      for (const el of bar.querySelectorAll('.breadcrumb > *')) if (shown(el)) inside(el, crumb, 'its box');
      const open = bar.querySelector('.mode-tab[aria-selected="true"]');
      if (open) inside(open, bar.querySelector('.mode-tabs').getBoundingClientRect(), 'the strip');
      for (const el of bar.children) if (shown(el)) inside(el, { left: 0, right: window.innerWidth }, 'the window');
      return cuts;
    });
  const barHoldsNames = async (page, codes, look) => {
    const cuts = [];
    try {
      for (const code of codes) {
        await chooseLanguage(page, code);
        for (const width of WIDTHS) {
          await page.setViewportSize({ width, height: 600 });
          await page.waitForTimeout(40);
          for (const cut of await barCuts(page)) cuts.push(`${code} ${width}: ${cut}`);
          if (width === 770 && ['el', 'pt', 'fi', 'ar', 'en'].includes(code)) await page.screenshot({ path: join(screens, `look-bar-770-${code}-${look}.png`), clip: { x: 0, y: 0, width, height: 120 } });
        }
      }
    } finally {
      await chooseLanguage(page, 'en');
    }
    assert.deepEqual(cuts, []);
  };

  // In English, light: one load for all of these, the one that looks at the
  // document as it opens first, the panels that stay open last.
  test('in the narrowest window the document keeps its name in sight; the tabs scroll', async () => {
    const page = await openShared();
    await page.setViewportSize({ width: 800, height: 600 });
    const name = page.getByTestId('document-name');
    await until(async () => (await name.boundingBox())?.width > 0, 5000);
    await page.screenshot({ path: join(screens, 'look-narrow-name.png') });
    const [box, tabs] = await Promise.all([name.boundingBox(), page.locator('.mode-tabs').evaluate((e) => [e.clientWidth, e.scrollWidth])]);
    assert.ok(box.width >= 60, `the name is ${box.width} px wide`);
    assert.ok(tabs[0] < tabs[1], `the tabs do not scroll: ${tabs}`);
  });

  test('in a window 640 px wide the top bar keeps its name, tabs and buttons apart and inside (en)', async () => {
    await barClear(await openShared(), 'en');
  });

  test('from 760 px up the top bar cuts no name in any catalogue (light)', async () => {
    await barHoldsNames(await openShared(), CATALOGUES, 'light');
  });

  test('Escape on a dialog opened from the More menu leaves focus on More', async () => {
    const page = await openShared();
    for (const item of ['About', 'Native features', 'Command palette']) {
      await page.getByTestId('top-bar').getByRole('button', { name: 'More', exact: true }).click();
      await page.locator('[role="menuitem"]', { has: page.locator('.menu-label', { hasText: new RegExp(`^${item}$`) }) }).click();
      await page.getByRole('dialog').waitFor();
      await page.keyboard.press('Escape');
      await until(async () => (await page.getByRole('dialog').count()) === 0, 5000);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'More', item);
    }
  });

  test('the feedback form keeps every field inside the dialog', async () => {
    const page = await openShared();
    assert.equal(await session.app.hook('emit', { event: 'menu-event', payload: 'help_improve' }), 200);
    const dialog = page.getByRole('dialog');
    await dialog.locator('input[type="number"]').waitFor({ timeout: 20000 });
    const outside = await dialog.evaluate((root) => {
      const box = root.getBoundingClientRect();
      return [...root.querySelectorAll('input, select, textarea')]
        .map((e) => [e.getAttribute('type') ?? e.tagName, e.getBoundingClientRect()])
        .filter(([, r]) => r.width > 0 && (r.left < box.left || r.right > box.right - 8))
        .map(([name, r]) => `${name} ${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(box.left)}..${Math.round(box.right)}`);
    });
    await page.screenshot({ path: join(screens, 'look-feedback-fields.png') });
    assert.deepEqual(outside, []);
  });

  test('the settings dialog ends above the page bar, its last buttons uncovered (light)', async () => {
    await settingsFoot(await openShared(), 'light');
  });

  test("the open panel's tab is in full sight in the narrowest window (en)", async () => {
    await tabsInSight(await openShared(), null);
  });

  test("the compress panel keeps each button's words inside the button (en)", async () => {
    await compressButtons(await openShared(), 'en', null);
  });

  test('the convert panel has a rule across it, not a dot', async () => {
    const page = await openShared();
    await page.getByRole('tab', { name: 'Convert' }).click();
    const rule = page.locator('[data-testid="convert-panel"] .panel-divider');
    await rule.waitFor();
    const [line, panel] = await Promise.all([rule.boundingBox(), page.locator('[data-testid="convert-panel"]').boundingBox()]);
    await page.screenshot({ path: join(screens, 'look-convert-rule.png') });
    assert.ok(line.width > panel.width * 0.9, `the rule is ${line.width} px wide in a panel of ${panel.width}`);
  });

  // In Arabic: one load for all of these; the bookmark list, once shown in
  // the side bar, stays there, so it comes last.
  test('the settings dialog ends above the page bar, its last buttons uncovered (ar)', async () => {
    await settingsFoot(await openShared({ language: 'ar' }), 'ar');
  });

  test("the open panel's tab is in full sight in the narrowest window (ar)", async () => {
    await tabsInSight(await openShared({ language: 'ar' }), 'ar');
  });

  test('in a window 640 px wide the top bar keeps its name, tabs and buttons apart and inside (ar)', async () => {
    await barClear(await openShared({ language: 'ar' }), 'ar');
  });

  test("the compress panel keeps each button's words inside the button (ar)", async () => {
    await compressButtons(await openShared({ language: 'ar' }), 'ar', 'ar');
  });

  test('an English bookmark reads left to right in the Arabic window', async () => {
    const page = await openShared({ language: 'ar' });
    const bookmark = page.locator('.bookmark-list .bookmark').first();
    if (!(await bookmark.isVisible())) await page.locator('.sidebar-tabs [role="tab"]').nth(1).click();
    await bookmark.waitFor();
    await page.screenshot({ path: join(screens, 'look-rtl-bookmark.png') });
    // The number before the words, the full stop after them.
    const places = await bookmark.evaluate((button) => {
      const text = button.querySelector('span') ?? button;
      const node = text.firstChild;
      const at = (from, to) => {
        const range = document.createRange();
        range.setStart(node, from);
        range.setEnd(node, to);
        return range.getBoundingClientRect().left;
      };
      const s = node.textContent;
      return { number: at(0, 1), word: at(s.indexOf('Introduction'), s.indexOf('Introduction') + 1), stop: at(s.length - 1, s.length), rtl: getComputedStyle(button).direction };
    });
    assert.equal(places.rtl, 'rtl');
    assert.ok(places.number < places.word && places.word < places.stop, JSON.stringify(places));
  });

  // Dark: one load for both.
  test('the settings dialog ends above the page bar, its last buttons uncovered (dark)', async () => {
    await settingsFoot(await openShared({ dark: true }), 'dark');
  });

  test('from 760 px up the top bar cuts no name in Greek, Portuguese, Finnish and Arabic (dark)', async () => {
    await barHoldsNames(await openShared({ dark: true }), ['el', 'pt', 'fi', 'ar'], 'dark');
  });

  test("the compress panel keeps each button's words inside the button (dark)", async () => {
    await compressButtons(await openShared({ dark: true }), 'dark', null);
  });

  test("the compress panel keeps each button's words inside the button (de)", async () => {
    await compressButtons(await openShared({ language: 'de' }), 'de', 'de');
  });

  test('Highlight fields looks pressed while it is on', async () => {
    const page = await open({}, form);
    const toggle = page.getByRole('button', { name: 'Highlight fields' });
    const look = () => toggle.evaluate((e) => [e.getAttribute('aria-pressed'), getComputedStyle(e).backgroundColor]);
    const on = await look();
    await toggle.click();
    await page.mouse.move(0, 0);
    await until(async () => (await look())[0] === 'false', 5000);
    // The button's background eases over 120 ms: read it once that is over.
    await page.waitForTimeout(400);
    const off = await look();
    await page.screenshot({ path: join(screens, 'look-highlight-off.png') });
    assert.deepEqual([on[0], off[0]], ['true', 'false']);
    assert.notEqual(on[1], off[1], 'the same background on and off');
  });

  test('a form without appearances keeps its fields in sight in every panel, filled only in Read', async () => {
    const page = await open({}, form);
    const overlay = page.getByTestId('acroform-overlay').first();
    await overlay.waitFor({ timeout: 20000 });
    assert.equal(await overlay.getAttribute('inert'), null, 'the Read mode fills');
    for (const tab of ['Edit', 'Convert', 'Sign']) {
      await page.getByRole('tab', { name: tab }).click();
      // A loaded machine switches the panel late: the fields are looked at
      // once they no longer take input, or after 10 s.
      for (let waited = 0; waited < 10000 && (await overlay.getAttribute('inert')) === null; waited += 100) await page.waitForTimeout(100);
      assert.ok(await overlay.isVisible(), `no fields in ${tab}`);
      assert.notEqual(await overlay.getAttribute('inert'), null, `${tab} fills the fields`);
      await page.screenshot({ path: join(screens, `look-form-${tab.toLowerCase()}.png`) });
    }
  });
  test('in the Arabic window English tab names keep their start and page ranges read left to right', async () => {
    const second = join(session.docs, 'Quarterly report of the northern region.pdf');
    writeOutlinedPdf(second);
    shown = null;
    const page = await session.tab();
    await seedStorage(page, { language: 'ar' });
    await answerInPage(page, { take_pending_opens: [file, second] });
    await page.goto(session.app.url);
    const titles = page.locator('.document-tab-title');
    await until(async () => (await titles.count()) === 2, 30000);
    await page.setViewportSize(SMALL);
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(screens, 'look-rtl-tabs.png') });
    // The first letter of each name is inside its tab's box: the ellipsis
    // takes the end of an English name, not its start.
    const cut = await titles.evaluateAll((spans) =>
      spans.flatMap((span) => {
        const range = document.createRange();
        range.setStart(span.firstChild, 0);
        range.setEnd(span.firstChild, 1);
        const first = range.getBoundingClientRect();
        const box = span.getBoundingClientRect();
        return first.left >= box.left - 0.5 && first.right <= box.right + 0.5 ? [] : [`${span.textContent}: first letter at ${Math.round(first.left)}..${Math.round(first.right)} in ${Math.round(box.left)}..${Math.round(box.right)}`];
      }),
    );
    assert.deepEqual(cut, []);
    const catalogue = JSON.parse(readFileSync(join(here, '..', 'i18n', 'ar.json'), 'utf8')).editorV3;
    const tools = page.locator('.mode-tab').first();
    if ((await tools.getAttribute('aria-selected')) !== 'true') await tools.click();
    await page.locator('.tool-row', { hasText: catalogue.tools.split }).first().click();
    await page.getByTestId('split-panel').locator('input[type="radio"][value="range"]').check();
    const ranges = page.getByTestId('split-panel').locator('input[type="text"]');
    await ranges.fill('1-2, 3-4');
    await page.screenshot({ path: join(screens, 'look-rtl-split-ranges.png') });
    assert.equal(await ranges.evaluate((e) => getComputedStyle(e).direction), 'ltr');
  });
  test('in the Arabic window a redaction match of an English line reads in its own order', async () => {
    const sentence = writeSentencePdf(join(session.docs, 'sentence.pdf'));
    const page = await open({ language: 'ar' }, sentence);
    const catalogue = JSON.parse(readFileSync(join(here, '..', 'i18n', 'ar.json'), 'utf8')).editorV3;
    const tools = page.locator('.mode-tab').first();
    if ((await tools.getAttribute('aria-selected')) !== 'true') await tools.click();
    await page.locator('.tool-row', { hasText: catalogue.tools.redact }).first().click();
    await page.getByTestId('redact-search').locator('input[type="text"]').fill('Abacus');
    const context = page.getByTestId('redact-match').first().locator('.redact-match-context');
    await context.waitFor({ timeout: 20000 });
    await page.screenshot({ path: join(screens, 'look-rtl-redact-match.png') });
    // The words before the match stand left of it and the full stop after
    // it right of it, as on the page.
    const places = await context.evaluate((span) => {
      const mark = span.querySelector('mark').getBoundingClientRect();
      const text = [...span.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE);
      const at = (node, from) => {
        const range = document.createRange();
        range.setStart(node, from);
        range.setEnd(node, from + 1);
        return range.getBoundingClientRect();
      };
      const before = text.find((n) => n.textContent.includes('Invoice'));
      const after = text.find((n) => n.textContent.includes('.'));
      return { text: span.textContent, first: at(before, before.textContent.indexOf('I')).left, markLeft: mark.left, markRight: mark.right, stop: at(after, after.textContent.indexOf('.')).left };
    });
    assert.ok(places.first < places.markLeft && places.stop >= places.markRight - 0.5, JSON.stringify(places));
  });
});
