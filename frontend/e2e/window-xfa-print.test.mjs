// Printing an XFA form from the real window (GTK and WebKitGTK under a
// virtual display; the loopback bridge has no print panel, as its host has
// no display): the dynamic tour form (tests/fixtures/xfa/flatten-tour.xdp,
// packed into a PDF whose only stored page says "Please wait...") is opened,
// Ctrl+P goes through the landed print path and the GTK print panel to a
// private CUPS scheduler whose only queue writes each job to a file
// (app/platform/tests/private_cupsd.sh). The printed file holds the flattened
// form: pdftotext shows its values on two pages and no "Please wait".
// Skipped where cupsd cannot run as this user.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { desktop, freshHome, here, screens, startDesktop } from './harness.mjs';

const run = promisify(execFile);
const XDP = join(here, '..', '..', 'tests', 'fixtures', 'xfa', 'flatten-tour.xdp');
const PRIVATE_CUPSD = join(here, '..', '..', 'app', 'platform', 'tests', 'private_cupsd.sh');
const have = (program) => {
  try {
    execFileSync('sh', ['-c', `command -v ${program}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
const skip = !desktop
  ? 'FOLIVANE_DESKTOP names no folivane-desktop'
  : !process.env.DISPLAY
    ? 'no display for the print panel'
    : !have('xdotool') || !have('pdftotext') || !have('lpadmin')
      ? 'xdotool, pdftotext or lpadmin is not installed'
      : false;

// The XDP in one /XFA stream, /NeedsRendering true, and a stored page that
// only asks for an XFA viewer: what a dynamic form looks like to a reader.
function packXfa(xdp) {
  const page = 'BT /F1 12 Tf 72 720 Td (Please wait...) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 4 0 R >> /NeedsRendering true >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>',
    `<< /Length ${Buffer.byteLength(xdp)} >>\nstream\n${xdp}\nendstream`,
    `<< /Length ${page.length} >>\nstream\n${page}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.7\n';
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) out += `${String(off).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('an XFA form printed to a CUPS file queue', { skip }, () => {
  let app, home, pdf, cups, cupsReason, cupsEnv;

  before(async () => {
    // The scheduler runs its filters as "lp" when started as root: its folder must be passable.
    cups = mkdtempSync(join(tmpdir(), 'folivane-xfa-print-'));
    chmodSync(cups, 0o711);
    try {
      execFileSync('bash', [PRIVATE_CUPSD, cups], { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
      cupsReason = `private cupsd: ${e.stderr?.toString().trim() || e.message}`;
      return;
    }
    cupsEnv = { CUPS_SERVER: join(cups, 'cups.sock') };
    // The panel selects the scheduler's default destination.
    execFileSync('lpadmin', ['-d', 'testpdf'], { env: { ...process.env, ...cupsEnv } });
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    pdf = join(dir, 'tour.pdf');
    writeFileSync(pdf, packXfa(readFileSync(XDP, 'utf8')), 'latin1');
    mkdirSync(screens, { recursive: true });
    app = await startDesktop([pdf], { ...home.env, ...cupsEnv });
  });

  after(async () => {
    await app?.stop();
    home?.remove();
    const pid = cups && existsSync(join(cups, 'cupsd.pid')) ? Number(readFileSync(join(cups, 'cupsd.pid'), 'utf8')) : 0;
    if (pid > 0) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already gone
      }
      for (let i = 0; i < 50; i++) {
        try {
          process.kill(pid, 0);
        } catch {
          break;
        }
        await sleep(100);
      }
    }
    if (cups) rmSync(cups, { recursive: true, force: true });
  });

  test('the printed file holds the flattened pages with their values', async (t) => {
    if (cupsReason) return t.skip(cupsReason);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(100);
    assert.match(logText(), /perf first_paint/, 'the document was shown');
    await sleep(2500);
    const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
    const main = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
    await run('import', ['-window', 'root', join(screens, 'window-xfa-print-form.png')]).catch(() => {});
    await xdotool('windowactivate', '--sync', main).catch(() => {});
    await xdotool('key', '--clearmodifiers', 'ctrl+p');
    const panel = (await xdotool('search', '--sync', '--onlyvisible', '--name', '^Print$')).split('\n')[0];
    // The panel lists the scheduler's queues a moment after it shows; its
    // Print button is the default and stays insensitive until then.
    await sleep(3000);
    await run('import', ['-window', 'root', join(screens, 'window-xfa-print-panel.png')]).catch(() => {});
    const out = join(cups, 'out', 'testpdf.pdf');
    for (let i = 0; i < 10 && !existsSync(out); i++) {
      await xdotool('windowactivate', '--sync', panel).catch(() => {});
      await xdotool('key', '--clearmodifiers', 'Return').catch(() => {});
      await sleep(1500);
      const open = await xdotool('search', '--onlyvisible', '--name', '^Print$').catch(() => '');
      if (!open) break;
    }
    // The job ends when the queue's device has the whole file.
    let printed = '';
    for (let i = 0; i < 100; i++) {
      printed = existsSync(out) ? readFileSync(out, 'latin1') : '';
      if (printed.trimEnd().endsWith('%%EOF')) break;
      await sleep(200);
    }
    assert.ok(printed.startsWith('%PDF-'), `the queue wrote a PDF (${printed.length} bytes)`);
    const text = execFileSync('pdftotext', ['-layout', out, '-'], { encoding: 'utf8' });
    const pages = text.split('\f').filter((p) => p.trim() !== '');
    const all = text.replace(/\s+/g, ' ');
    console.log(`printed ${printed.length} bytes, ${pages.length} pages: ${all.slice(0, 160)}...`);
    assert.equal(pages.length, 2, 'the two laid-out pages, not the one stored page');
    for (const value of ['Flattening tour', 'ACME Widgets', 'Deliver to the loading dock before noon', '1234.5',
      'Germany', 'Item 01', 'Item 12', 'Tour footer']) {
      assert.ok(all.includes(value), `"${value}" is printed`);
    }
    assert.ok(!all.includes('Please wait'), 'the stored page is not what printed');
    assert.match(logText(), /print: panel closed \(printed: true\)/);
  });
});
