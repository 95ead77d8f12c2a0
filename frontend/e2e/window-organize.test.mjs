// The page organiser in the real window (GTK and WebKitGTK) under a virtual
// display: run with `xvfb-run -a dbus-run-session -- node --test e2e/window-organize.test.mjs`.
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

describe('the organiser in the window', { skip }, () => {
  test('"Organize pages" shows the grid of a 10-page document', async () => {
    const home = freshHome();
    const docs = join(home.home, 'Documents');
    mkdirSync(docs);
    const file = writeContentPdf(join(docs, 'ten.pdf'), 10);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([file], home.env);
    try {
      // Found once painted, under either title: "^Folivane" is the window's
      // title only until the document's name is put in front of it, which a
      // late search on a loaded machine never saw.
      const { x, y } = await windowOnScreen(log);
      assert.ok(await until(() => logText().includes('doc_ready'), 60000), 'the document never became ready');
      await sleep(1500);
      // "Organize pages" is the first row under "Pages" in the tools panel, under the menu bar.
      await xdotool('mousemove', String(x + 260), String(y + 325), 'click', '1');
      await sleep(2500);
      const shot = join(screens, 'window-organize-grid.png');
      await run('import', ['-window', 'root', shot]);
      assert.ok(existsSync(shot));
      assert.doesNotMatch(logText(), /frontend: .*(Error|failed)/);
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
