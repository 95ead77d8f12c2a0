// The update banner with a feed signed by the key the program was built with
// (see run.sh): "Version 1.2.0 is ready to install.", the release description
// handed on, install refused by the package manager, a wrong signature
// refused. Usage: FOLIVANE_DESKTOP=... node check.mjs WORKDIR
import assert from 'node:assert/strict';
import { createPrivateKey } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshHome, launchChromium, startDesktop } from '../../frontend/e2e/harness.mjs';
import { makeKey, writeSigned } from './minisign.mjs';

const work = process.argv[2];
const key = JSON.parse(readFileSync(join(work, 'key.json'), 'utf8'));
key.id = Buffer.from(key.id, 'hex');
key.privateKey = createPrivateKey(key.privatePem);
const feeds = join(work, 'feeds');
mkdirSync(feeds, { recursive: true });
const good = writeSigned(join(feeds, 'release.json'), JSON.stringify({ version: '1.2.0', notes: 'Fixes', fixed_feedback: ['FB-TEST'] }), key);
const bad = writeSigned(join(feeds, 'other.json'), JSON.stringify({ version: '1.2.0' }), makeKey());

async function withFeed(feed, body) {
  const home = freshHome();
  const app = await startDesktop(['--http-bridge'], { ...home.env, FOLIVANE_UPDATE_FEED: feed });
  const browser = await launchChromium(join(home.home, 'chromium'));
  try {
    const page = await browser.newPage();
    await page.addInitScript(() => localStorage.setItem('folivane.app.settings', JSON.stringify({ automaticUpdateCheckEnabled: false })));
    await page.goto(app.url);
    await page.locator('[data-testid="welcome"]').waitFor({ timeout: 30000 });
    await body(page);
  } finally {
    await browser.close();
    await app.stop();
    home.remove();
  }
}

await withFeed(good, async (page) => {
  const handed = page.evaluate(() => new Promise((resolve) => window.addEventListener('folivane:fixed-feedback', (e) => resolve(e.detail ?? true), { once: true })));
  await page.evaluate(() => window.__folivane_test__.checkForUpdates());
  await page.locator('[data-testid="update-banner"]', { hasText: 'Version 1.2.0 is ready to install.' }).waitFor();
  console.log('banner:', await page.locator('[data-testid="update-banner"]').textContent());
  const detail = await Promise.race([handed, new Promise((r) => setTimeout(() => r('no fixed-feedback event within 2 s'), 2000))]);
  console.log('fixed-feedback notice:', JSON.stringify(detail));
  await page.getByRole('button', { name: 'Install and restart' }).click();
  await page.locator('[data-testid="update-notice"]', { hasText: 'Update check failed' }).waitFor();
  console.log('install: Update check failed');
});

await withFeed(bad, async (page) => {
  await page.evaluate(() => window.__folivane_test__.checkForUpdates());
  await page.locator('[data-testid="update-notice"]', { hasText: 'Update check failed' }).waitFor();
  assert.equal(await page.locator('[data-testid="update-banner"]').count(), 0);
  console.log('wrong signature: no banner, Update check failed');
});
