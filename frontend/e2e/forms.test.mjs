// A form filled by folivane-tool forms-fill, opened in the application over
// the loopback bridge in Debian's chromium: the page shows the typed values
// (the widget appearances the fill drew), and a screenshot is kept to look at.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, screens, startDesktop } from './harness.mjs';
import { corpusFile, requireInputs } from './corpus.mjs';

const FORM = process.env.FOLIVANE_FORM_PDF || corpusFile('real/npm-pdftron-samples/form1.pdf');
requireInputs([FORM]);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;
const tool = desktop ? join(dirname(desktop), 'folivane-tool') : '';
const VALUES = ['f1-1=Ada Lovelace', 'f1-2=12', 'f1-3=05', 'f1-4=1815', 'f1-5=12 St James Square, London', 'f1-13=Byron', 'c1-1=+'];

describe('a filled form in the viewer', { skip }, () => {
  let app, home, browser, filled;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    filled = join(dir, 'form1-filled.pdf');
    execFileSync(tool, ['forms-fill', FORM, '--out', filled, ...VALUES]);
    app = await startDesktop(['--http-bridge'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  test('the first page renders with the filled values', async () => {
    const page = await browser.newPage();
    await answerInPage(page, { take_pending_opens: [filled] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    mkdirSync(screens, { recursive: true });
    const shot = join(screens, 'forms-filled-form1.png');
    await page.screenshot({ path: shot });
    assert.ok(existsSync(shot));
    // The core's own text of the page holds the values: they are page-visible appearances.
    const text = execFileSync(tool, ['text', filled, '--first', '1', '--last', '1']).toString();
    for (const v of ['Ada Lovelace', '1815', 'London', 'Byron']) assert.ok(text.includes(v), `page text lacks ${v}`);
  });
});
