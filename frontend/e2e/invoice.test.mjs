// The "E-invoice" tool against the real core over the loopback bridge, in
// chromium: invoices written by the test-invoice generator and embedded by
// qpdf, read and checked by the core, shown in the panel.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, here, screens } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

const generator = join(here, '..', '..', 'tests', 'fixtures', 'invoices', 'make_invoices.py');

function peersMissing() {
  for (const [cmd, args] of [['/usr/bin/python3', ['-c', 'import lxml']], ['qpdf', ['--version']]]) {
    try {
      execFileSync(cmd, args, { stdio: 'ignore' });
    } catch {
      return `${cmd} ${args.join(' ')} fails: the invoice generator needs python3-lxml and qpdf`;
    }
  }
  return false;
}
const skip = desktop ? peersMissing() : 'FOLIVANE_DESKTOP names no folivane-desktop';

describe('the E-invoice tool over the bridge', { skip }, () => {
  let invoices;
  const session = bridgeSession((home) => {
    invoices = join(home.home, 'invoices');
    // --large: the invoice of 1.3 MB, one just under the reader's 16 MiB cap, the 1 GiB Flate bomb.
    execFileSync('/usr/bin/python3', [generator, invoices, '--large'], { stdio: 'ignore' });
  });

  async function openDocument(path) {
    const page = await session.tab();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(session.app.url);
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    return page;
  }

  // Opens the generated invoice (copied under its own name) and reads it.
  async function readInvoice(name) {
    const file = join(session.docs, `${name}.pdf`);
    copyFileSync(join(invoices, `${name}.pdf`), file);
    const page = await openDocument(file);
    await page.getByRole('button', { name: 'E-invoice' }).first().click();
    const panel = page.locator('[data-testid="invoice-panel"]');
    await panel.waitFor();
    await panel.getByRole('button', { name: 'Read invoice' }).click();
    return { page, panel };
  }

  const lines = (locator) => locator.locator('.card-line').allInnerTexts();

  test('the E-invoice tile of the All tools sheet is enabled', async () => {
    const page = await openDocument(writeContentPdf(join(session.docs, 'plain.pdf'), 1));
    await page.getByRole('button', { name: 'All tools' }).click();
    const tile = page.locator('[data-testid="all-tools"] [data-tile="invoice"]');
    await tile.waitFor();
    assert.equal(await tile.isDisabled(), false);
    await tile.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(screens, 'invoice-tile.png') });
  });

  test('a valid EN 16931 invoice: its card and "Valid against EN16931"', async () => {
    const { page, panel } = await readInvoice('en16931-standard');
    const data = panel.locator('[data-testid="invoice-data"]');
    await data.waitFor({ timeout: 30000 });
    assert.equal(await data.locator('.card-head').innerText(), 'EN16931');
    assert.deepEqual(await lines(data), ['Number: INV-2024-001', 'Issued: 2024-03-01', 'Seller: Seller GmbH',
      'Buyer: Buyer AG', 'Total: 35.7 EUR', 'Line items: 1']);
    const check = panel.locator('[data-testid="invoice-check"]');
    assert.equal((await check.locator('.card-head').innerText()).trim(), 'Valid against EN16931');
    await page.screenshot({ path: join(screens, 'invoice-valid.png') });
  });

  test('a wrong grand total: "Not valid" and the rule that says why', async () => {
    const { page, panel } = await readInvoice('check-grand-total');
    const check = panel.locator('[data-testid="invoice-check"]');
    await check.waitFor({ timeout: 30000 });
    assert.equal((await check.locator('.card-head').innerText()).trim(), 'Not valid: 1 error, 0 warnings');
    const text = await check.innerText();
    assert.ok(text.includes('BR-CO-13 — Invoice total with VAT (35.80) does not equal invoice total without VAT (30.00) + VAT amount (5.70)'), text);
    await page.screenshot({ path: join(screens, 'invoice-invalid.png') });
  });

  // In the Arabic interface the issue date stays an ISO date, read left to
  // right: the year on the left, the day on the right, light and dark.
  for (const dark of [false, true]) {
    test(`in Arabic the issue date reads 2024-03-01 from the left (${dark ? 'dark' : 'light'})`, async () => {
      const file = join(session.docs, 'en16931-standard.pdf');
      copyFileSync(join(invoices, 'en16931-standard.pdf'), file);
      const page = await session.tab();
      await page.addInitScript(([d]) => {
        localStorage.clear();
        localStorage.setItem('folivane-lang', 'ar');
        if (d) localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }));
      }, [dark]);
      await answerInPage(page, { take_pending_opens: [file] });
      await page.goto(session.app.url);
      await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
      await page.getByRole('button', { name: 'فاتورة إلكترونية' }).first().click();
      const panel = page.locator('[data-testid="invoice-panel"]');
      await panel.getByRole('button', { name: 'قراءة الفاتورة' }).click();
      const line = panel.locator('[data-testid="invoice-data"] .card-line').nth(1);
      await line.waitFor({ timeout: 30000 });
      // Where the year's first digit and the day's last one are drawn.
      const [year, day] = await line.evaluate((el) => {
        const node = el.firstChild;
        const at = (i) => {
          const r = document.createRange();
          r.setStart(node, i);
          r.setEnd(node, i + 1);
          return r.getBoundingClientRect().left;
        };
        const text = node.textContent;
        return [at(text.indexOf('2024')), at(text.indexOf('2024') + 9)];
      });
      await page.screenshot({ path: join(screens, `invoice-arabic-${dark ? 'dark' : 'light'}.png`) });
      assert.ok(year < day, `the year at ${year}, the day at ${day}: ${await line.innerText()}`);
    });
  }

  test('a PDF without invoice, and one whose factur-x.xml is not XML', async () => {
    const file = writeContentPdf(join(session.docs, 'no-invoice.pdf'), 1);
    const page = await openDocument(file);
    await page.getByRole('button', { name: 'E-invoice' }).first().click();
    const panel = page.locator('[data-testid="invoice-panel"]');
    await panel.getByRole('button', { name: 'Read invoice' }).click();
    await panel.getByText('This document carries no e-invoice.').waitFor({ timeout: 30000 });
    assert.equal(await panel.locator('[data-testid="invoice-data"]').count(), 0);
    await page.screenshot({ path: join(screens, 'invoice-none.png') });

    const broken = await readInvoice('refuse-not-xml');
    const error = broken.panel.locator('.panel-error');
    await error.waitFor({ timeout: 30000 });
    assert.match(await error.innerText(), /^Failed to parse invoice XML: XML error: CII parse: /);
    const colour = await error.evaluate((e) => getComputedStyle(e).color);
    const [r, g, b] = colour.match(/\d+/g).map(Number);
    assert.ok(r > 150 && g < 120 && b < 120, `the failure is shown in red (${colour})`);
    await broken.page.screenshot({ path: join(screens, 'invoice-broken.png') });
  });

  // Both commands run on the window's thread: a heartbeat sent right after
  // one must answer at most 100 ms after it does. The bridge carries the two
  // requests side by side, so the heartbeat may also reach the thread first
  // and answer before the command (a negative "after"). How long the bomb
  // takes to be refused is a benchmark's goal (bench/office/invoice.sh, under
  // 1 s): on a loaded two-core machine a wall-clock bound here fails by chance.
  test('the main thread: a heartbeat right after each command answers within 100 ms of it; the bomb is refused', async () => {
    for (const name of ['en16931-50-lines', 'large-16m', 'bomb-1g']) {
      const file = join(session.docs, `${name}.pdf`);
      copyFileSync(join(invoices, `${name}.pdf`), file);
      const page = await openDocument(file);
      const timings = await page.evaluate(async () => {
        const ipc = window.__FOLIVANE_IPC__;
        const out = [];
        for (const command of ['extract_invoice_data', 'validate_invoice']) {
          const start = performance.now();
          let answered = 0;
          let answer;
          const work = ipc.invoke(command, {}).then((a) => { answered = performance.now(); answer = a; }, (e) => { answered = performance.now(); answer = String(e); });
          const beat = ipc.invoke('frontend_heartbeat', {}).then(() => performance.now());
          const [, beaten] = await Promise.all([work, beat]);
          out.push({ command, ms: answered - start, after: beaten - answered, lines: answer?.line_items?.length ?? answer?.error_count ?? answer });
        }
        return out;
      });
      console.log(`${name}: ${JSON.stringify(timings)}`);
      for (const t of timings) {
        assert.ok(t.after < 100, `${name} ${t.command}: the heartbeat answered ${t.after.toFixed(1)} ms after the command`);
        if (name === 'bomb-1g') {
          assert.equal(t.lines, null, 'a broken entry counts as no invoice');
        }
      }
    }
  });
});
