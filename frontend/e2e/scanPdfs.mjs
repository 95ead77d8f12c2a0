// Image-only PDFs for the OCR checks: pages of text rendered by pdftoppm (a
// black-box tool here) and wrapped as one JPEG image per page, no text.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { writeContentPdf } from './contentPdfs.mjs';

const DPI = 150;

export function writeScannedPdf(path, pages) {
  const dir = mkdtempSync(join(tmpdir(), 'folivane-scan-'));
  try {
    const source = writeContentPdf(join(dir, 'source.pdf'), pages);
    execFileSync('pdftoppm', ['-r', String(DPI), '-gray', '-jpeg', source, join(dir, 'scan')]);
    const jpegs = readdirSync(dir).filter((n) => n.endsWith('.jpg')).sort().map((n) => readFileSync(join(dir, n)));
    const [w, h] = [612 * (DPI / 72), 792 * (DPI / 72)].map(Math.round);
    const chunks = [];
    let length = 0;
    const offsets = [];
    const emit = (part) => {
      const b = typeof part === 'string' ? Buffer.from(part, 'latin1') : part;
      chunks.push(b);
      length += b.length;
    };
    const object = (n, parts) => {
      offsets[n] = length;
      emit(`${n} 0 obj\n`);
      for (const p of parts) emit(p);
      emit('\nendobj\n');
    };
    emit('%PDF-1.4\n');
    const pageIds = jpegs.map((_, i) => 3 + 3 * i);
    object(1, ['<< /Type /Catalog /Pages 2 0 R >>']);
    object(2, [`<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${jpegs.length} >>`]);
    jpegs.forEach((jpeg, i) => {
      const id = pageIds[i];
      const draw = `q 612 0 0 792 0 0 cm /Im0 Do Q\n`;
      object(id, [`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 ${id + 1} 0 R >> >> /Contents ${id + 2} 0 R >>`]);
      object(id + 1, [`<< /Type /XObject /Subtype /Image /Width ${w} /Height ${h} /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`, jpeg, '\nendstream']);
      object(id + 2, [`<< /Length ${draw.length} >>\nstream\n${draw}endstream`]);
    });
    const count = 3 + 3 * jpegs.length;
    const xref = length;
    emit(`xref\n0 ${count}\n0000000000 65535 f \n`);
    for (let n = 1; n < count; n++) emit(`${String(offsets[n]).padStart(10, '0')} 00000 n \n`);
    emit(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
    writeFileSync(path, Buffer.concat(chunks));
    return path;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
