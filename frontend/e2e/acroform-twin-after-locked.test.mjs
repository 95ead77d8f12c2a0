// Two fields of one name, the first read-only (or a check box), filled in
// the viewer over the loopback bridge in Debian's chromium, light and dark:
// the text typed into the second, fillable one is written (it was refused
// as read-only, and the control kept the text the file never got), the
// first keeps its own, and the saved file says so to qpdf and pypdf.
// Screenshots are kept.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { writeTwinAfterLockedPdf } from './formPdfs.mjs';
import { bridgeSession, desktop, openDocumentPage, screens, until } from './harness.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

const pypdfValues = (file) =>
  JSON.parse(
    execFileSync('/usr/bin/python3', ['-c', 'import json, sys, pypdf; print(json.dumps([str(a.get_object().get("/V")) for a in pypdf.PdfReader(sys.argv[1]).pages[0]["/Annots"]]))', file], {
      encoding: 'utf8',
    }),
  );

describe('a fillable field after a read-only one of its name', { skip }, () => {
  const s = bridgeSession();

  for (const [first, look, kept] of [
    ['readOnly', {}, 'u:locked'],
    ['readOnly', { dark: true }, 'u:locked'],
    ['checkbox', {}, '/Off'],
  ]) {
    const tag = `${first}-${look.dark ? 'dark' : 'light'}`;
    test(`the text typed into the second is written (${tag})`, async () => {
      const path = writeTwinAfterLockedPdf(join(s.docs, `twin-${tag}.pdf`), { first });
      const { page, sent } = await openDocumentPage(s.tab, s.app, path, { zoom: 1, ...look });
      await page.setViewportSize({ width: 1200, height: 900 });
      await page.locator('[data-page-index="0"] [data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
      const second = page.locator('[data-page-index="0"] input[type="text"][data-form-name="twin"]').last();
      assert.equal(await second.inputValue(), 'open');
      await second.fill('typed');
      await second.press('Tab');
      await until(() => sent.some(([name]) => name === 'set_form_value'));
      const model = await until(async () => {
        const m = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_form_model', {}));
        return m[1]?.value === 'typed' ? m : null;
      });
      assert.ok(model, 'the core holds the typed text');
      assert.equal(await second.inputValue(), 'typed');
      if (first === 'readOnly') assert.equal(model[0].value, 'locked');
      // No failure was told.
      assert.equal(await page.locator('.notice-error').count(), 0);
      mkdirSync(screens, { recursive: true });
      await page.waitForTimeout(600);
      await page.screenshot({ path: join(screens, `acroform-twin-after-locked-${tag}.png`) });

      const saved = path.replace(/\.pdf$/, '-filled.pdf');
      assert.equal(await page.evaluate((p) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path: p }), saved), null);
      const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', saved], { encoding: 'utf8' })).acroform.fields;
      assert.deepEqual(
        fields.map((f) => [f.object, f.value]),
        [
          ['6 0 R', kept],
          ['7 0 R', 'u:typed'],
        ],
      );
      assert.equal(pypdfValues(saved)[1], 'typed');
    });
  }
});
