// The first screens against the real core over the loopback bridge, in
// Debian's chromium: liveness, pending opens, drops, open failures, notices,
// theme and language. Screenshots land in FOLIVANE_SCREENS.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { writeEncryptedPdf, writePdf } from './pdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const en = JSON.parse(readFileSync(new URL('../i18n/en.json', import.meta.url), 'utf8'));

describe('start-up screens over the bridge', { skip }, () => {
  let app, home, browser, tab, files;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    files = {
      first: writePdf(join(dir, 'first.pdf'), 1),
      second: writePdf(join(dir, 'second.pdf'), 2),
      third: writePdf(join(dir, 'third.pdf'), 3),
      upper: writePdf(join(dir, 'a.PDF'), 2),
      lower: writePdf(join(dir, 'b.pdf'), 3),
      notes: join(dir, 'notes.txt'),
      empty: join(dir, 'empty.pdf'),
      gone: join(dir, 'gone.pdf'),
      folder: join(dir, 'x.pdf'),
    };
    writeFileSync(files.notes, 'plain text\n');
    writeFileSync(files.empty, '');
    mkdirSync(files.folder);
    files.encrypted = writeEncryptedPdf(join(dir, 'locked.pdf'), files.first);
    // Two files handed over on the command line wait in the core's queue.
    app = await startDesktop(['--http-bridge', '--test-hooks', files.first, files.second], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
    // Every case loads its page in this one tab, emptied of the case before.
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  async function openPage(setup) {
    const page = await tab();
    if (setup) await setup(page);
    await page.goto(app.url);
    return page;
  }

  // The bridge's event stream connects a moment after the page subscribes;
  // events sent before that are gone, so announce a drag until it shows.
  async function dragOver(page) {
    const overlay = page.locator('[data-testid="drop-overlay"]');
    for (let i = 0; i < 100; i++) {
      await app.hook('emit', { event: 'drag-drop', payload: { type: 'over' } });
      if (await overlay.isVisible()) return overlay;
      await sleep(100);
    }
    throw new Error('the page never showed the drop overlay');
  }

  const welcome = (page) => page.locator('[data-testid="welcome"]').waitFor({ timeout: 20000 });
  const invoked = (request, name) => request.method() === 'POST' && new URL(request.url()).pathname === `/invoke/${name}`;

  // When this core has no queue of its own, answer for it with what the command
  // line handed over, so the front end's queue is still checked end to end.
  async function pendingOpens(page, paths) {
    const state = { simulated: false };
    await page.route('**/invoke/take_pending_opens', async (route) => {
      // The core's own queue holds only what was handed to the process at
      // launch or by a second launch; the test stands in for those and
      // answers its paths, still letting the real command run when it exists.
      // The real command's answer is only looked at, never passed on: a
      // fetch that fails (the page reloading under it, a kept-alive socket
      // the bridge closed meanwhile) must still answer the page, or its
      // start-up would wait for this request for ever.
      const response = await route.fetch().catch(() => null);
      if (response?.status() === 404) state.simulated = true;
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(paths) }).catch(() => undefined);
    });
    return state;
  }

  test('liveness: a heartbeat at load and every 2000 ms until frontend_ready succeeds, none after', async () => {
    const beats = [];
    let readyAt = 0;
    let navigated = 0;
    const page = await openPage(async (p) => {
      await pendingOpens(p, []);
      await p.route('**/invoke/frontend_heartbeat', (route) => {
        beats.push(Date.now());
        return route.continue();
      });
      await p.route('**/invoke/frontend_ready', async (route) => {
        await sleep(6500);
        const response = await route.fetch();
        readyAt = Date.now();
        await route.fulfill({ response });
      });
      // No beat of the new page can leave before this.
      navigated = Date.now();
    });
    const start = Date.now();
    // Ready answers after 6.5 s; a timer left running would beat again within 2 s.
    while (!readyAt) await sleep(100);
    await sleep(2600);
    const stopped = await page.evaluate(() => typeof window.__folivaneStopHeartbeat);
    assert.ok(readyAt > 0, 'frontend_ready answered');
    const before = beats.filter((b) => b <= readyAt);
    const afterReady = beats.filter((b) => b > readyAt + 50);
    assert.ok(before[0] - start < 1500, `first beat at load: ${before[0] - start} ms`);
    assert.ok(before.length >= 3, `beats before ready: ${before.map((b) => b - start)}`);
    // A timer cannot fire while the page compiles its application chunk, so on a
    // loaded machine one gap stretches, and the next one shrinks by as much:
    // an interval keeps to its 2 s grid and a late beat does not move the
    // next. So no single gap tells anything; the mean interval tells a 2 s
    // timer from a 1 s or 3 s one, and the grid bounds the number of beats
    // (a second timer, or a shorter interval, beats more often than it allows).
    const gaps = before.slice(1).map((b, i) => b - before[i]);
    const mean = (before[before.length - 1] - before[0]) / (before.length - 1);
    const onTheGrid = 1 + Math.floor((readyAt - navigated) / 2000);
    assert.ok(before.length <= onTheGrid, `${before.length} beats in the ${readyAt - navigated} ms before ready, where a 2 s timer makes at most ${onTheGrid}: gaps ${gaps}`);
    assert.ok(mean > 1600 && mean < 2800, `mean interval ${mean} ms, gaps ${gaps}`);
    assert.deepEqual(afterReady, [], 'no heartbeat after frontend_ready');
    assert.equal(stopped, 'function');
  });

  test('liveness: heartbeats go on while frontend_ready fails', async () => {
    const beats = [];
    const page = await openPage(async (p) => {
      await pendingOpens(p, []);
      await p.route('**/invoke/frontend_heartbeat', (route) => {
        beats.push(Date.now());
        return route.continue();
      });
      await p.route('**/invoke/frontend_ready', (route) =>
        route.fulfill({ status: 400, contentType: 'application/json', body: '"not ready"' }),
      );
    });
    // Four beats take 6 s at the 2 s interval; a loaded machine may start
    // the page later, so the beats are waited for, not a fixed time.
    await until(() => beats.length >= 4, 30000);
    assert.ok(beats.length >= 4, `beats: ${beats.length}`);
  });

  test('liveness: the page without the IPC object installs no timer and no stop function', async () => {
    const page = await tab();
    const requests = [];
    page.on('request', (r) => requests.push(new URL(r.url()).pathname));
    await page.goto(app.origin + '/');
    await sleep(2500);
    const state = await page.evaluate(() => ({
      stop: typeof window.__folivaneStopHeartbeat,
      ipc: typeof window.__FOLIVANE_IPC__,
    }));
    await page.screenshot({ path: join(screens, 'startup-no-core-chromium.png') });
    assert.deepEqual(state, { stop: 'undefined', ipc: 'undefined' });
    assert.deepEqual(requests.filter((p) => p.startsWith('/invoke/')), []);
  });

  test('pending opens: queued paths and an announced one open one at a time in arrival order, also when the event stream connects late', async (t) => {
    const log = [];
    let first = true;
    let queue;
    const page = await openPage(async (p) => {
      queue = await pendingOpens(p, [files.first, files.second]);
      // The event stream connects late, as it does on a busy machine: the
      // page must not ask for the waiting files before it can hear of the
      // next one, or that one is announced to nobody and never opens.
      await p.route('**/events?*', async (route) => {
        await sleep(1500);
        await route.continue();
      });
      await p.route('**/invoke/open_pdf', async (route) => {
        const path = route.request().postDataJSON().path;
        const entry = { path, start: Date.now(), end: 0 };
        log.push(entry);
        if (first) {
          first = false;
          // While the first opens, the system hands over one more.
          assert.equal(await app.hook('emit', { event: 'open-file', payload: files.third }), 200);
          await sleep(1500);
        }
        const response = await route.fetch();
        entry.end = Date.now();
        await route.fulfill({ response });
      });
    });
    await page.locator('[data-testid="document-name"]', { hasText: 'third.pdf' }).waitFor({ timeout: 20000 });
    const pages = await page.locator('[data-testid="document-pages"]').textContent();
    if (queue.simulated) t.diagnostic('take_pending_opens is not registered in this core: its answer was given by the test');
    assert.deepEqual(log.map((e) => e.path), [files.first, files.second, files.third]);
    for (let i = 1; i < log.length; i++) assert.ok(log[i].start >= log[i - 1].end, 'one open at a time');
    assert.equal(pages, '3');
  });

  test('drops: a.PDF then b.pdf open, notes.txt is ignored', async () => {
    const opened = [];
    const page = await openPage(async (p) => {
      await pendingOpens(p, []);
      p.on('request', (r) => invoked(r, 'open_pdf') && opened.push(r.postDataJSON().path));
    });
    await welcome(page);
    await dragOver(page);
    await page.screenshot({ path: join(screens, 'drop-overlay-chromium.png') });
    await app.hook('emit', { event: 'drag-drop', payload: { type: 'drop', paths: [files.upper, files.notes, files.lower] } });
    await page.locator('[data-testid="document-name"]', { hasText: 'b.pdf' }).waitFor({ timeout: 20000 });
    assert.equal(await page.locator('[data-testid="drop-overlay"]').count(), 0);
    assert.deepEqual(opened, [files.upper, files.lower]);
  });

  const failures = [
    { name: 'a text file', path: () => files.notes, code: 'open.not_pdf' },
    { name: 'an empty file', path: () => files.empty, code: 'open.empty' },
    { name: 'a file removed after it was picked', path: () => files.gone, code: 'open.not_found' },
    { name: 'a folder named x.pdf', path: () => files.folder, code: 'open.not_pdf' },
  ];

  async function expectOpenError(page, code) {
    const screen = page.locator(`.open-error[data-code="${code}"]`);
    await screen.waitFor({ timeout: 20000 });
    const texts = en.openError[code.slice('open.'.length)];
    assert.equal(await screen.locator('.open-error-title').textContent(), texts.title);
    assert.equal(await screen.locator('.open-error-body').textContent(), texts.body);
    assert.equal(await screen.locator('button.primary').textContent(), texts.action);
    assert.equal(await screen.locator('button.ghost').textContent(), en.openError.feedback);
  }

  test('open failures from the picker, the pending-open queue and a drop show their screens', async () => {
    const page = await openPage((p) => pendingOpens(p, []));
    await welcome(page);
    for (const f of failures) {
      // The picker: from the welcome screen the first time, then "Open another file" or a fresh page.
      await page.reload();
      await welcome(page);
      assert.equal(await app.hook('dialogs', [[f.path()]]), 200);
      await page.getByRole('button', { name: en.welcome.openFile }).click();
      await expectOpenError(page, f.code);
      if (f.code === 'open.not_pdf') await page.screenshot({ path: join(screens, 'open-error-chromium.png') });
      // Handed over by the system (the pending-open queue), and dropped.
      await page.reload();
      await welcome(page);
      await dragOver(page);
      await app.hook('emit', { event: 'drag-drop', payload: { type: 'leave' } });
      await app.hook('emit', { event: 'open-file', payload: f.path() });
      await expectOpenError(page, f.code);
      // A dropped name without ".pdf" is not even tried.
      if (f.code === 'open.not_pdf' && f.path().endsWith('.txt')) continue;
      await page.reload();
      await welcome(page);
      await dragOver(page);
      await app.hook('emit', { event: 'drag-drop', payload: { type: 'drop', paths: [f.path()] } });
      await expectOpenError(page, f.code);
    }
  });

  test('"Open another file" opens the picker; a protected file asks for its password and Cancel ends quietly', async () => {
    const opened = [];
    const page = await openPage(async (p) => {
      await pendingOpens(p, []);
      p.on('request', (r) => invoked(r, 'open_pdf') && opened.push(r.postDataJSON().path));
    });
    await welcome(page);
    await app.hook('dialogs', [[files.notes]]);
    await page.getByRole('button', { name: en.welcome.openFile }).click();
    await expectOpenError(page, 'open.not_pdf');
    await app.hook('dialogs', [[files.encrypted]]);
    await page.getByRole('button', { name: en.openError.not_pdf.action }).click();
    const prompt = page.locator('[data-testid="password-prompt"]');
    await prompt.waitFor({ timeout: 20000 });
    await prompt.getByRole('button', { name: en.passwordPrompt.cancel }).click();
    await welcome(page);
    assert.equal(await page.locator('.open-error').count(), 0);
    assert.deepEqual(opened, [files.notes, files.encrypted]);
  });

  test('an unknown open code shows the open.unknown screen with the code and detail', async () => {
    const page = await openPage(async (p) => {
      await pendingOpens(p, []);
      await p.route('**/invoke/open_pdf', (route) =>
        route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ code: 'open.sideways', detail: 'tilted' }) }),
      );
    });
    await welcome(page);
    await app.hook('dialogs', [[files.first]]);
    await page.getByRole('button', { name: en.welcome.openFile }).click();
    await expectOpenError(page, 'open.unknown');
    assert.equal(await page.locator('.open-error-detail').textContent(), 'open.sideways: tilted');
  });

  test('a failed command shows a notice and reaches the application log', async () => {
    const logged = [];
    const page = await openPage(async (p) => {
      p.on('request', (r) => invoked(r, 'frontend_log') && logged.push(r.postDataJSON().message));
      await p.route('**/invoke/take_pending_opens', (route) =>
        route.fulfill({ status: 400, contentType: 'application/json', body: '"queue unreadable: disk gone"' }),
      );
    });
    const notice = page.locator('.notice');
    await notice.waitFor({ timeout: 20000 });
    // One sentence, the failure's own: the command's name goes to the log only.
    assert.equal(await notice.locator('.notice-title').textContent(), 'queue unreadable: disk gone');
    assert.equal(await notice.locator('.notice-message').count(), 0);
    await page.screenshot({ path: join(screens, 'notice-chromium.png') });
    await page.getByRole('button', { name: en.common.dismissNotification }).click();
    assert.equal(await notice.count(), 0);
    assert.deepEqual(logged, ['command take_pending_opens failed: queue unreadable: disk gone']);
    const logFile = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    if (existsSync(logFile)) {
      assert.match(readFileSync(logFile, 'utf8'), /frontend: command take_pending_opens failed: queue unreadable: disk gone/);
    }
  });

  test('theme follows the system without a reload; Arabic reads right to left', async () => {
    const page = await openPage((p) => pendingOpens(p, []));
    await welcome(page);
    await page.evaluate(() => (window.__sameLoad = true));
    const classes = () => page.evaluate(() => document.documentElement.className);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.classList.contains('theme-dark'));
    assert.match(await classes(), /\bdark\b/);
    await page.screenshot({ path: join(screens, 'welcome-dark-chromium.png') });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.classList.contains('theme-light'));
    assert.doesNotMatch(await classes(), /dark/);
    assert.equal(await page.evaluate(() => window.__sameLoad), true);
    await page.screenshot({ path: join(screens, 'welcome-light-chromium.png') });

    // German and Japanese run long and wide; the screenshots are for the eye.
    for (const code of ['de', 'ja']) {
      await page.locator('.language-selector select').selectOption(code);
      await page.waitForFunction((c) => document.documentElement.lang === c, code);
      await page.screenshot({ path: join(screens, `welcome-${code}-chromium.png`) });
    }
    await page.locator('.language-selector select').selectOption('ar');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar');
    assert.equal(await page.evaluate(() => localStorage.getItem('folivane-lang')), 'ar');
    await page.screenshot({ path: join(screens, 'welcome-ar-chromium.png') });
    await page.reload();
    await welcome(page);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    // By keyboard: reaching the selector fills its list, and Home picks the first language.
    await page.locator('.language-selector select').focus();
    await page.keyboard.press('Home');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  });
});
