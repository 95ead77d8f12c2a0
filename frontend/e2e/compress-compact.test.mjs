// Compress on a corpus document that cannot shrink, against the real core
// over the loopback bridge in Debian's chromium: "Compress and replace" says
// the document is already compact, asks for no path and leaves the file as
// it was. Apart from shell-entries' cases so that, without the corpus, this
// file is reported as not run while those still run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, screens, startDesktop } from './harness.mjs';
import { corpusFile, requireInputs } from './corpus.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
// A small corpus document whose streams are compressed and packed already:
// its compressed copy would be larger. (A file with loose objects beside its
// object streams shrinks now that a save keeps object streams.)
const COMPACT = corpusFile('real/glpk-doc/cnfsat.pdf');
requireInputs([COMPACT]);

describe('Compress on a document that cannot shrink', { skip }, () => {
  test('Compress and replace says so, asks for no path and leaves the file as it was', async () => {
    const home = freshHome();
    const docs = join(home.home, 'Documents');
    mkdirSync(docs);
    const file = join(docs, 'compact.pdf');
    copyFileSync(COMPACT, file);
    const browser = await launchChromium(join(home.home, 'chromium'));
    const app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
        try {
      const page = await browser.newPage();
      const calls = [];
      page.on('request', (r) => r.url().includes('/invoke/') && calls.push(decodeURIComponent(new URL(r.url()).pathname.slice('/invoke/'.length))));
      await answerInPage(page, { take_pending_opens: [file] });
      await page.goto(app.url);
      await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 }).catch(async (e) => {
        await page.screenshot({ path: join(screens, 'shell-compress-failed.png') });
        throw e;
      });
      await page.locator('.mode-tabs [role="tab"]', { hasText: 'Convert' }).click();
      await page.locator('[data-testid="convert-panel"] .tool-row', { hasText: 'Compress PDF' }).click();
      await page.getByRole('button', { name: 'Compress and replace the open document' }).click();
      const toast = page.locator('[data-testid="shell-toast"]');
      await toast.filter({ hasText: 'This document is already compact' }).waitFor({ timeout: 30000 });
      await page.screenshot({ path: join(screens, 'shell-compress-compact.png') });
      // Kilobytes, as the message reads, also for a growth of a few hundred bytes.
      assert.match(await toast.innerText(), /^This document is already compact: the copy would be \d+\.\d KB larger$/);
      assert.doesNotMatch(await page.locator('body').innerText(), /streams optimized/);
      assert.ok(calls.includes('compress_pdf'), 'the core was asked');
      assert.ok(!calls.some((c) => c.startsWith('plugin:dialog')), `no path was asked: ${calls.join(' ')}`);
      assert.deepEqual(readdirSync(docs), ['compact.pdf'], 'no other file written');
      assert.ok(readFileSync(file).equals(readFileSync(COMPACT)), 'the original bytes are kept');
      execFileSync('cmp', [file, COMPACT]);
      await page.close();
    } finally {
      await browser.close();
      await app.stop();
      home.remove();
    }
  });
});
