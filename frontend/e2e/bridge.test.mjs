// The front end over the loopback bridge in Debian's chromium: the embedded
// assets, the welcome screen, the plug-in commands behind the capabilities, and
// the security policy (with a test page served through --frontend-dir).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { desktop, freshHome, here, launchChromium, recordingServer, screens, startDesktop } from './harness.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

describe('embedded front end over the bridge', { skip }, () => {
  let app, home, report, browser, page;

  before(async () => {
    home = freshHome();
    report = await recordingServer();
    app = await startDesktop(['--http-bridge', '--test-hooks'], { ...home.env, FOLIVANE_REPORT_ORIGIN: report.origin });
    browser = await launchChromium(join(home.home, 'chromium'));
    page = browser.pages()[0] || (await browser.newPage());
    await page.goto(app.url);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await report?.close();
    home?.remove();
  });

  test('asset answers', async () => {
    const entry = await (await fetch(app.origin + '/')).text();
    const style = /href="(\/assets\/[^"]+\.css)"/.exec(entry)[1];
    const cases = [
      { path: '/', type: 'text/html', body: entry },
      { path: '/no/such/page', type: 'text/html', body: entry },
      { path: style + '/', type: 'text/css' },
      { path: '/favicon%2Esvg', type: 'image/svg+xml', starts: '<svg' },
      { path: '/%zz', type: 'text/html', body: entry },
      { path: '/ipc.js', type: 'text/javascript' },
      { path: '/host-config.json', type: 'application/json' },
    ];
    for (const c of cases) {
      const r = await fetch(app.origin + c.path);
      const body = await r.text();
      assert.equal(r.status, 200, c.path);
      assert.equal(r.headers.get('content-type').split(';')[0], c.type, c.path);
      assert.equal(r.headers.get('access-control-allow-origin'), null, c.path);
      assert.equal(r.headers.has('content-security-policy'), c.type === 'text/html', c.path);
      if (c.body !== undefined) assert.equal(body, c.body, c.path);
      if (c.starts) assert.ok(body.startsWith(c.starts), c.path);
    }
    const csp = (await fetch(app.origin + '/')).headers.get('content-security-policy');
    assert.match(csp, /^default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline';/);
    assert.ok(csp.includes(`connect-src 'self' ${report.origin};`), csp);
    assert.ok(!/1420|ipc:|asset:/.test(csp), csp);
    const config = await (await fetch(app.origin + '/host-config.json')).json();
    assert.equal(config.reportOrigin, report.origin);
    assert.match(config.website, /^https:\/\//);
  });

  test('the welcome screen comes up over the bridge', async () => {
    await page.locator('[data-testid="welcome"]').waitFor({ timeout: 20000 });
    await page.screenshot({ path: join(screens, 'welcome-bridge-chromium.png') });
    assert.equal(await page.locator('h1').first().textContent(), 'Folivane Editor');
    assert.equal(await page.evaluate(() => window.__FOLIVANE_IPC__.transport), 'http');
    assert.ok(!page.url().includes('token='), 'the token left the address bar');
  });

  test('plug-in commands pass or are refused by the capabilities', async () => {
    assert.equal(await app.hook('dialogs', [['/tmp/picked.pdf']]), 200);
    const answers = await page.evaluate(async () => {
      const ipc = window.__FOLIVANE_IPC__;
      const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
      return {
        open: await settle(ipc.invoke('plugin:dialog|open', { title: 'Open PDF', filters: [{ name: 'PDF', extensions: ['pdf'] }] })),
        cancelled: await settle(ipc.invoke('plugin:dialog|open', {})),
        read: await settle(ipc.invoke('plugin:fs|read_file', { path: '/etc/passwd' })),
        execute: await settle(ipc.invoke('plugin:shell|execute', { program: 'sh' })),
        size: await settle(ipc.invoke('plugin:window|set_size', { width: 10, height: 10 })),
        check: await settle(ipc.invoke('plugin:updater|check', {})),
        install: await settle(ipc.invoke('plugin:updater|download_and_install', {})),
        unknown: await settle(ipc.invoke('nope', {})),
      };
    });
    assert.deepEqual(answers, {
      open: { ok: '/tmp/picked.pdf' },
      cancelled: { ok: null },
      read: { err: 'Command plugin:fs|read_file not allowed by ACL' },
      execute: { err: 'Command plugin:shell|execute not allowed by ACL' },
      size: { err: 'Command plugin:window|set_size not allowed by ACL' },
      check: { err: 'updates are installed with the system package manager' },
      install: { err: 'updates are installed with the system package manager' },
      unknown: { err: 'Command nope not found' },
    });
  });
});

describe('security policy in chromium', { skip }, () => {
  test('inline script refused, other origins refused, inline style and the report origin allowed', async () => {
    const home = freshHome();
    const report = await recordingServer();
    const other = await recordingServer();
    const app = await startDesktop(['--http-bridge', '--frontend-dir', join(here, 'policy-page')], {
      ...home.env,
      FOLIVANE_REPORT_ORIGIN: report.origin,
    });
    const browser = await launchChromium(join(home.home, 'chromium'));
    try {
      const page = browser.pages()[0] || (await browser.newPage());
      await page.goto(`${app.origin}/index.html?other=${encodeURIComponent(other.origin)}`);
      await page.waitForFunction(() => window.__policy && window.__policy.done, null, { timeout: 20000 });
      const policy = await page.evaluate(() => window.__policy);
      assert.equal(policy.inlineScriptRan, false);
      assert.equal(policy.inlineStyle, 'rgb(1, 2, 3)');
      assert.equal(policy.otherOrigin, 'refused');
      assert.equal(policy.reportOrigin, 'status 200');
      const directives = policy.violations.map((v) => v.directive.split(' ')[0]);
      assert.ok(directives.some((d) => d.startsWith('script-src')), JSON.stringify(policy.violations));
      assert.ok(directives.some((d) => d.startsWith('connect-src')), JSON.stringify(policy.violations));
      assert.equal(other.requests.length, 0, 'nothing reached the other origin');
      await report.waitFor((r) => r.path === '/results');
    } finally {
      await browser.close();
      await app.stop();
      await report.close();
      await other.close();
      home.remove();
    }
  });
});
