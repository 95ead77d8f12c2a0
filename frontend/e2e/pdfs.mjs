// Small PDF files made in code for the browser and window tests.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';

// A valid PDF with `pages` blank Letter pages and a correct cross-reference table.
export function pdfBytes(pages = 1) {
  const objects = [];
  const kids = Array.from({ length: pages }, (_, i) => `${3 + i} 0 R`).join(' ');
  objects.push('<< /Type /Catalog /Pages 2 0 R >>');
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  for (let i = 0; i < pages; i++) objects.push('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>');
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

export function writePdf(path, pages = 1) {
  writeFileSync(path, pdfBytes(pages));
  return path;
}

// A copy protected with a user password, made by qpdf (a black-box tool here).
export function writeEncryptedPdf(path, plainPath, password = 'secret') {
  execFileSync('qpdf', ['--encrypt', password, password + '-owner', '256', '--', plainPath, path]);
  return path;
}
