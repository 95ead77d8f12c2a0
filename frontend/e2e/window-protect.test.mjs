// The protect panel in the real window (GTK and WebKitGTK) under a virtual
// display: run with `scripts/with-display node --test e2e/window-protect.test.mjs`.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, screens, startDesktop } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('the protect panel in the window', { skip }, () => {
  test('"Protect" in the tools panel opens the protect panel', async () => {
    const home = freshHome();
    const docs = join(home.home, 'Documents');
    mkdirSync(docs);
    const file = writeContentPdf(join(docs, 'protect-me.pdf'), 2);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '^Folivane')).split('\n')[0];
      for (let i = 0; i < 300 && !logText().includes('doc_ready'); i++) await sleep(100);
      await sleep(1500);
      const tools = join(screens, 'window-protect-tools.png');
      await run('import', ['-window', 'root', tools]);
      const text = await xdotool('getwindowgeometry', id);
      const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(text);
      // "Protect" is the second row under "Content & security" in the tools panel, under the menu bar.
      await xdotool('mousemove', String(+x + 260), String(+y + 561), 'click', '1');
      await sleep(2500);
      const shot = join(screens, 'window-protect-panel.png');
      await run('import', ['-window', 'root', shot]);
      assert.ok(existsSync(shot));
      assert.ok(!readFileSync(shot).equals(readFileSync(tools)), 'the click changed the window');
      assert.doesNotMatch(logText(), /frontend: .*(Error|failed)/);
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
