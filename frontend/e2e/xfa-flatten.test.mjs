// An XFA form in the viewer over the loopback bridge, in Debian's chromium:
// the dynamic tour form (tests/fixtures/xfa/flatten-tour.xdp, packed into a
// PDF whose only stored page says "Please wait...") opens as the laid-out
// form of two pages, drawn from the flattened copy; the screenshot is kept to
// look at, and the first page's canvas at 100 % is compared with pictures of
// `folivane-tool xfa-flatten` output at 72 dpi: our own renderer's (`render`),
// which the viewer must match pixel by pixel (at least 30 dB: it shows the
// flattened copy, nothing else), and pdftoppm's: at least 30 dB pixel by
// pixel, and over 8 x 8 blocks at least 28 dB and well above the stored
// page's.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, here, launchChromium, screens, startDesktop } from './harness.mjs';

const TOOL =
  process.env.FOLIVANE_TOOL ||
  (process.env.FOLIVANE_FRONTEND_DIST ? join(dirname(dirname(process.env.FOLIVANE_FRONTEND_DIST)), 'bin', 'folivane-tool') : '');
const XDP = join(here, '..', '..', 'tests', 'fixtures', 'xfa', 'flatten-tour.xdp');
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
  : !existsSync(TOOL)
    ? `no folivane-tool at ${TOOL} (set FOLIVANE_TOOL)`
    : !have('pdftoppm') || !have('convert')
      ? 'pdftoppm or ImageMagick is not installed'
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

// A binary PPM (P6) as width, height and RGB bytes.
function readPpm(path) {
  const data = readFileSync(path);
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(data[at]))) at++;
    let start = at;
    while (!/\s/.test(String.fromCharCode(data[at]))) at++;
    fields.push(data.subarray(start, at).toString());
  }
  at++;
  return { width: +fields[1], height: +fields[2], rgb: data.subarray(at) };
}

describe('an XFA form in the viewer', { skip }, () => {
  let app, home, browser, pdf, flat;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    pdf = join(dir, 'tour.pdf');
    writeFileSync(pdf, packXfa(readFileSync(XDP, 'utf8')), 'latin1');
    flat = join(home.home, 'tour-flat.pdf');
    execFileSync(TOOL, ['xfa-flatten', pdf, flat]);
    mkdirSync(screens, { recursive: true });
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  test('shows the laid-out form instead of the "please wait" page, as pdftoppm draws the flattened copy', async () => {
    const page = await browser.newPage();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [pdf] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(
      () => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true',
      null,
      { timeout: 60000 },
    );
    // At 100 % the page's canvas is the page at 72 dpi, as pdftoppm -r 72 draws it.
    await page.evaluate(() => window.__folivane_test__.viewer.setZoom(1));
    await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 1);
    await page.waitForFunction(
      () => document.querySelector('canvas[data-page-canvas="0"]')?.width >= 612,
      null,
      { timeout: 30000 },
    );
    await page.waitForTimeout(1500);
    await page.screenshot({ path: join(screens, 'xfa-flatten-viewer.png') });
    const info = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_document_info', {}));
    assert.equal(info.xfa_detected, true);
    assert.equal(await page.locator('[data-page-index="1"]').count(), 1, 'the flattened form has a second page');

    const canvas = await page.evaluate(() => {
      const c = document.querySelector('canvas[data-page-canvas="0"]');
      const ctx = new OffscreenCanvas(c.width, c.height).getContext('2d');
      ctx.drawImage(c, 0, 0);
      const data = ctx.getImageData(0, 0, c.width, c.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 4) text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
      return { width: c.width, height: c.height, rgb: btoa(text) };
    });
    const shown = Buffer.from(canvas.rgb, 'base64');
    const rendered = (file, name) => {
      const base = join(home.home, name);
      execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-scale-to-x', String(canvas.width), '-scale-to-y',
        String(canvas.height), '-singlefile', file, base]);
      return readPpm(`${base}.ppm`);
    };
    // PSNR of the two pictures, each first averaged over blocks of
    // `block` x `block` pixels (1: pixel by pixel).
    const psnrAgainst = (peer, block) => {
      assert.equal(peer.width, canvas.width);
      assert.equal(peer.height, canvas.height);
      const w = Math.floor(canvas.width / block), h = Math.floor(canvas.height / block);
      let squared = 0;
      for (let by = 0; by < h; by++)
        for (let bx = 0; bx < w; bx++)
          for (let c = 0; c < 3; c++) {
            let d = 0;
            for (let y = by * block; y < (by + 1) * block; y++)
              for (let x = bx * block; x < (bx + 1) * block; x++) {
                const i = (y * canvas.width + x) * 3 + c;
                d += shown[i] - peer.rgb[i];
              }
            squared += (d / (block * block)) ** 2;
          }
      return 10 * Math.log10((255 * 255) / (squared / (w * h * 3)));
    };
    // The canvas kept beside the screenshot, to look at and compare.
    writeFileSync(
      join(screens, 'xfa-flatten-canvas.ppm'),
      Buffer.concat([Buffer.from(`P6\n${canvas.width} ${canvas.height}\n255\n`), shown]),
    );
    const flatPicture = rendered(flat, 'flat');
    const ownDir = join(home.home, 'own');
    execFileSync(TOOL, ['render', flat, '--dpi', String((72 * canvas.width) / 612), '--out', ownDir, '--first', '1',
      '--last', '1']);
    execFileSync('convert', [join(ownDir, 'page-1.png'), '-depth', '8', join(ownDir, 'page-1.ppm')]);
    const own = psnrAgainst(readPpm(join(ownDir, 'page-1.ppm')), 1);
    const storedPicture = rendered(pdf, 'stored');
    const pixelwise = psnrAgainst(flatPicture, 1);
    const flattened = psnrAgainst(flatPicture, 8);
    const stored = psnrAgainst(storedPicture, 8);
    let ink = 0;
    for (let i = 0; i < shown.length; i++) if (shown[i] < 128) ink++;
    console.log(
      `viewer page 1 (${canvas.width}x${canvas.height}) against folivane-tool render of the flattened copy ` +
        `${Number.isFinite(own) ? `${own.toFixed(1)} dB` : 'identical'} pixel by pixel; ` +
        `against pdftoppm -r 72: the flattened copy ` +
        `${pixelwise.toFixed(1)} dB pixel by pixel, ${flattened.toFixed(1)} dB over 8 x 8 blocks; ` +
        `the stored "please wait" page ${stored.toFixed(1)} dB over 8 x 8 blocks`,
    );
    assert.ok(ink > 2000, `the page has ink where the form is (${ink} dark samples)`);
    assert.ok(own >= 30, `${own.toFixed(1)} dB against our own picture of the flattened copy`);
    // The form's half-point rules lie on quarter points; pdftoppm and our
    // renderer both put such thin rules on whole pixels (stroke adjustment),
    // so the pictures agree pixel by pixel. What differences remain are the
    // glyphs' anti-aliasing, dash ends and the circles' edges (see
    // bench/compare/xfa_flatten_rasters.py for the error by region).
    assert.ok(pixelwise >= 30, `${pixelwise.toFixed(1)} dB against the flattened copy pixel by pixel`);
    assert.ok(flattened >= 28, `${flattened.toFixed(1)} dB against the flattened copy over 8 x 8 blocks`);
    assert.ok(flattened >= stored + 6, `${flattened.toFixed(1)} dB against the flattened copy, ${stored.toFixed(1)} dB against the stored page`);
    await page.close();
  });
});
