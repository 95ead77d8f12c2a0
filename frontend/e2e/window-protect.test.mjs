// The protect panel in the real window (GTK and WebKitGTK) under a virtual
// display: run with `scripts/with-display node --test e2e/window-protect.test.mjs`.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, screens, startDesktop, until, windowOnScreen } from './harness.mjs';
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
      // The window is looked for once its page has painted, under the title
      // it has then: "protect-me.pdf — Folivane" once the document is in,
      // which "^Folivane" never matched when the document was quicker than
      // the search on a loaded machine.
      const { x, y } = await windowOnScreen(log);
      assert.ok(await until(() => logText().includes('doc_ready'), 60000), 'the document never became ready');
      await sleep(1500);
      const tools = join(screens, 'window-protect-tools.png');
      await run('import', ['-window', 'root', tools]);
      // "Protect" is the second row under "Content & security" in the tools panel, under the menu bar.
      await xdotool('mousemove', String(x + 260), String(y + 561), 'click', '1');
      // The panel is drawn when the web view gets to it: the window is
      // looked at until it changed, not once after a fixed pause.
      const shot = join(screens, 'window-protect-panel.png');
      const changed = await until(async () => {
        await run('import', ['-window', 'root', shot]);
        return !readFileSync(shot).equals(readFileSync(tools));
      }, 30000);
      assert.ok(existsSync(shot));
      assert.ok(changed, 'the click changed the window');
      assert.doesNotMatch(logText(), /frontend: .*(Error|failed)/);
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
