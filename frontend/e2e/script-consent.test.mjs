// Form-script consent against the real core over the loopback bridge in
// Debian's chromium: a form whose total sums two fields opens blocked and
// asks; "Run for this document" runs it and typing recalculates (the saved
// file read by qpdf and pdftotext); "Don't run" holds while the same file is
// closed and opened again, until the front end reloads; the user setting
// "always"; a plain form; the administrator's "never" with the settings row
// read only; a failing get_form_scripts; screenshots light, dark and Arabic.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { writeCalcPdf as calcPdf, writeFormPdf } from './formPdfs.mjs';

const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;

describe('form-script consent', { skip }, () => {
  let app, home, browser, calc, plain, runaway;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    calc = calcPdf(join(dir, 'calc.pdf'));
    runaway = calcPdf(join(dir, 'runaway.pdf'), { script: 'while \\(true\\) {}', total: 'Total' });
    plain = writeFormPdf(join(dir, 'plain.pdf'));
    mkdirSync(screens, { recursive: true });
    app = await startDesktop(['--http-bridge'], home.env);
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

  // A page that opens `file` with the given local storage, counting the
  // commands it sends to the core; `routes` answers commands by name instead
  // of the core.
  async function openDocument(file, { storage = {}, routes = {} } = {}) {
    const page = await tab();
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('seeded')) return;
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      sessionStorage.setItem('seeded', '1');
    }, storage);
    const sent = [];
    // Answers in the page where they are successes; a route (which holds
    // every request of the page while it is set) only for a failure.
    const answered = Object.entries(routes).filter(([, r]) => r.status === 200);
    const failed = Object.entries(routes).filter(([, r]) => r.status !== 200);
    await answerInPage(page, { take_pending_opens: [file], ...Object.fromEntries(answered.map(([name, r]) => [name, JSON.parse(r.body)])) });
    for (const [name, answer] of failed) await page.route(`**/invoke/${name}`, (r) => r.fulfill(answer));
    page.on('request', (r) => {
      const path = new URL(r.url()).pathname;
      if (path.startsWith('/invoke/')) sent.push({ name: path.split('/').pop(), args: r.postDataJSON?.() ?? null });
    });
    await page.goto(app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    return { page, sent, count: (name) => sent.filter((c) => c.name === name).length };
  }
  const bar = (page) => page.locator('[data-testid="script-consent-bar"]');
  const calcLine = (page) => page.locator('[data-testid="form-bar-calculation"]');
  async function type(page, name, value) {
    await page.locator(`[data-form-field="${name}"]`).click();
    await page.keyboard.type(value);
    await page.keyboard.press('Tab');
  }
  async function closeActiveTab(page) {
    await page.evaluate(() => window.__folivane_test__.tabs.requestClose(window.__folivane_test__.tabs.snapshot().activeId));
    await page.waitForFunction(() => window.__folivane_test__.tabs.snapshot().tabs.length === 0, null, { timeout: 10000 });
  }

  test('ask, run for this document, then typing recalculates and the saved total is 5', async () => {
    const { page, sent, count } = await openDocument(calc);
    await bar(page).waitFor({ timeout: 20000 });
    assert.equal(await page.locator('[data-testid="script-consent-detail"]').innerText(), 'Scripts found: 1. JavaScript 1');
    assert.match(await bar(page).innerText(), /This form contains scripts \(for example calculations\)\. Run them\?/);
    assert.equal(await calcLine(page).innerText(), 'Automatic calculations in this form do not run until you allow its scripts.');
    await page.screenshot({ path: join(screens, 'script-consent-light.png') });
    await bar(page).getByRole('button', { name: 'Run for this document' }).click();
    await bar(page).waitFor({ state: 'detached', timeout: 20000 });
    await until(() => sent.some((c) => c.name === 'set_form_scripts_allowed'));
    assert.deepEqual(sent.filter((c) => c.name === 'set_form_scripts_allowed').map((c) => c.args), [{ allowed: true }]);
    await page.waitForFunction(() => document.querySelector('[data-testid="form-bar-calculation"]')?.getAttribute('data-state') === 'running');
    assert.equal(await calcLine(page).innerText(), 'Calculations in this form are running.');
    await type(page, 'a', '2');
    await type(page, 'b', '3');
    await page.waitForFunction(() => document.querySelector('[data-form-field="total"]')?.value === '5', null, { timeout: 20000 });
    await page.screenshot({ path: join(screens, 'script-consent-ran.png') });
    const saved = calc.replace(/\.pdf$/, '-ran.pdf');
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
    const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', saved], { encoding: 'utf8' })).acroform.fields;
    assert.equal(fields.find((f) => f.fullname === 'total').value.replace(/^u:/, ''), '5');
    assert.match(execFileSync('pdftotext', ['-layout', saved, '-'], { encoding: 'utf8' }), /\b5\b/);
    assert.equal(count('set_form_scripts_allowed'), 1);
  });

  test('a runaway calculation: stopped at its limit, named in the form bar, not run again until the user asks', async () => {
    const { page } = await openDocument(runaway);
    // The core's answer to a command, by a part of what was asked.
    const answerTo = (command, asked) =>
      new Promise((done) =>
        page.on('requestfinished', async (r) => {
          if (!r.url().endsWith(`/invoke/${command}`) || !(r.postData() ?? '').includes(asked)) return;
          const body = await (await r.response())?.json().catch(() => null);
          done({ ms: r.timing().responseEnd, body });
        }),
      );
    await bar(page).waitFor({ timeout: 20000 });
    // The grant runs the calculations, and the script into its time limit:
    // the answer names it as failed and as stopped.
    const granted = answerTo('set_form_scripts_allowed', '"allowed":true');
    await bar(page).getByRole('button', { name: 'Run for this document' }).click();
    await bar(page).waitFor({ state: 'detached', timeout: 20000 });
    const grant = await granted;
    assert.deepEqual(grant.body?.report?.stopped, ['Total'], JSON.stringify(grant.body));
    assert.deepEqual((grant.body?.report?.failed ?? []).map((f) => f.name), ['Total'], JSON.stringify(grant.body));
    const stoppedLine = () => page.waitForFunction(() => document.querySelector('[data-testid="form-bar-calculation"]')?.getAttribute('data-state') === 'stopped', null, { timeout: 30000 });
    // The changes after it do not run the script again: their answers name no
    // failure (a run into the limit would name Total, as above), only the
    // script still stopped. How long each took is only printed: on a loaded
    // machine it tells nothing.
    const firstAnswer = answerTo('set_form_value', '"value":"2"');
    await type(page, 'a', '2');
    await stoppedLine();
    const first = await firstAnswer;
    assert.deepEqual(first.body?.stopped, ['Total'], JSON.stringify(first.body));
    assert.deepEqual(first.body?.failed ?? [], [], JSON.stringify(first.body));
    assert.equal(await calcLine(page).innerText(), 'The calculation of Total was stopped: it ran too long.');
    await page.screenshot({ path: join(screens, 'script-runaway-stopped.png') });
    const secondAnswer = answerTo('set_form_value', '"value":"3"');
    await type(page, 'b', '3');
    const second = await secondAnswer;
    console.log(`the grant took ${grant.ms} ms, the changes after it ${first.ms} and ${second.ms} ms`);
    assert.deepEqual(second.body?.stopped, ['Total'], JSON.stringify(second.body));
    assert.deepEqual(second.body?.failed ?? [], [], JSON.stringify(second.body));
    assert.equal(await calcLine(page).innerText(), 'The calculation of Total was stopped: it ran too long.');
    // Asked to, it runs again, and stops again at its limit.
    const again = page.getByTestId('form-bar-run-again');
    assert.equal(await again.innerText(), 'Run it again');
    const pressed = Date.now();
    await again.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="form-bar-calculation"]')?.getAttribute('data-state') !== 'stopped', null, { timeout: 5000 }).catch(() => {});
    await stoppedLine();
    assert.ok(Date.now() - pressed >= 4000, `run again took ${Date.now() - pressed} ms: the script did not run`);
    const saved = runaway.replace(/\.pdf$/, '-saved.pdf');
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
    const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', saved], { encoding: 'utf8' })).acroform.fields;
    assert.deepEqual(
      ['a', 'b'].map((n) => fields.find((f) => f.fullname === n).value.replace(/^u:/, '')),
      ['2', '3'],
    );
  });

  test("don't run: blocked while the file is closed and opened again, asked again after a reload", async () => {
    const { page, count } = await openDocument(calc);
    await bar(page).waitFor({ timeout: 20000 });
    await bar(page).getByRole('button', { name: "Don't run" }).click();
    await bar(page).waitFor({ state: 'detached' });
    assert.equal(await calcLine(page).getAttribute('data-state'), 'blocked');
    // The same path closed and opened again in this run of the front end.
    await closeActiveTab(page);
    await page.evaluate((path) => window.__folivane_test__.tabs.openPath(path), calc);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('[data-testid="form-bar-calculation"]')?.getAttribute('data-state') === 'blocked', null, { timeout: 20000 });
    assert.equal(await bar(page).count(), 0);
    await type(page, 'a', '2');
    await type(page, 'b', '3');
    await page.waitForTimeout(1500);
    assert.equal(await page.locator('[data-form-field="total"]').inputValue(), '');
    assert.equal(count('set_form_scripts_allowed'), 0);
    // A reload of the front end forgets the answer.
    await page.reload();
    await bar(page).waitFor({ timeout: 30000 });
    assert.equal(count('set_form_scripts_allowed'), 0);
  });

  test('the user setting always runs at once; a plain form has no bar and no line', async () => {
    const always = { 'folivane.app.settings': JSON.stringify({ formScriptsMode: 'always' }) };
    const { page, count } = await openDocument(calc, { storage: always });
    await page.waitForFunction(() => document.querySelector('[data-testid="form-bar-calculation"]')?.getAttribute('data-state') === 'running', null, { timeout: 20000 });
    assert.equal(count('set_form_scripts_allowed'), 1);
    assert.equal(await bar(page).count(), 0);

    const second = await openDocument(plain);
    await second.page.locator('[data-testid="form-bar"]').waitFor();
    await second.page.waitForTimeout(1500);
    assert.equal(second.count('get_form_scripts'), 1);
    assert.equal(await bar(second.page).count(), 0);
    assert.equal(await calcLine(second.page).count(), 0);
  });

  test("the administrator's never: no bar, the settings row read only; never to ask shows the bar", async () => {
    const never = { status: 200, contentType: 'application/json', body: '"never"' };
    const { page, count } = await openDocument(calc, { routes: { get_form_scripts_policy: never } });
    await page.waitForFunction(() => document.querySelector('[data-testid="form-bar-calculation"]')?.getAttribute('data-state') === 'blocked', null, { timeout: 20000 });
    await page.waitForTimeout(1000);
    assert.equal(await bar(page).count(), 0);
    assert.equal(count('set_form_scripts_allowed'), 0);
    await page.evaluate(() => window.__folivane_test__.openSettings());
    const row = page.locator('select[data-key="formScriptsMode"]');
    await row.waitFor();
    assert.equal(await row.isDisabled(), true);
    assert.equal(await row.inputValue(), 'never');
    assert.ok((await page.locator('.settings-hint', { hasText: 'Your organisation has set this choice. It cannot be changed here.' }).count()) > 0);
    await row.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(screens, 'script-consent-never-settings.png') });

    // Without a policy: the user's own never, then ask in the settings panel.
    const own = { 'folivane.app.settings': JSON.stringify({ formScriptsMode: 'never' }) };
    const second = await openDocument(calc, { storage: own });
    await second.page.waitForFunction(() => document.querySelector('[data-testid="form-bar-calculation"]')?.getAttribute('data-state') === 'blocked', null, { timeout: 20000 });
    assert.equal(await bar(second.page).count(), 0);
    await second.page.evaluate(() => window.__folivane_test__.openSettings());
    const select = second.page.locator('select[data-key="formScriptsMode"]');
    assert.equal(await select.isDisabled(), false);
    await select.selectOption('ask');
    await bar(second.page).waitFor({ timeout: 20000 });
    assert.ok(await bar(second.page).getByRole('button', { name: 'Always run scripts' }).isVisible());
  });

  test('a failing get_form_scripts shows one notice and no bar', async () => {
    const failing = { status: 400, contentType: 'application/json', body: '"the form could not be read"' };
    const { page } = await openDocument(calc, { routes: { get_form_scripts: failing } });
    await page.locator('.notice').first().waitFor({ timeout: 20000 });
    await page.waitForTimeout(1000);
    assert.equal(await page.locator('.notice').count(), 1);
    assert.equal(await bar(page).count(), 0);
  });

  test('the bar in dark and in Arabic', async () => {
    const dark = { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) };
    const first = await openDocument(calc, { storage: dark });
    await bar(first.page).waitFor({ timeout: 20000 });
    await first.page.screenshot({ path: join(screens, 'script-consent-dark.png') });
    const arabic = await openDocument(calc, { storage: { 'folivane-lang': 'ar' } });
    await bar(arabic.page).waitFor({ timeout: 20000 });
    assert.equal(await arabic.page.evaluate(() => document.documentElement.dir), 'rtl');
    await arabic.page.screenshot({ path: join(screens, 'script-consent-ar.png') });
  });

  // The bar in the program's own window, under the virtual display.
  test('the bar in the window', { skip: !process.env.DISPLAY ? 'no display' : false }, async () => {
    const run = promisify(execFile);
    const windowHome = freshHome();
    const file = calcPdf(join(windowHome.home, 'calc.pdf'));
    const win = await startDesktop([file], windowHome.env);
    try {
      await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', 'calc.pdf'], { timeout: 30000 });
      await new Promise((r) => setTimeout(r, 4000));
      await run('import', ['-window', 'root', join(screens, 'script-consent-window.png')]);
    } finally {
      await win.stop();
      windowHome.remove();
    }
  });
});
