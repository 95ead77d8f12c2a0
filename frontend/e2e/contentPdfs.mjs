// PDFs with something to see on every page, made in code for the viewer tests:
// a coloured block, a frame and the page number in Helvetica.
import { writeFileSync } from 'node:fs';

// The file of objects 1.. (object 1 the catalog), with its cross-reference
// table.
export function pdfFromObjects(objects) {
  let out = '%PDF-1.4\n';
  const offsets = [];
  for (let n = 1; n < objects.length; n++) {
    offsets[n] = out.length;
    out += `${n} 0 obj\n${objects[n]}\nendobj\n`;
  }
  const xref = out.length;
  out += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let n = 1; n < objects.length; n++) out += `${String(offsets[n]).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

export function contentPdfBytes(pages, size = [612, 792]) {
  const [w, h] = size;
  const objects = [];
  const pageIds = Array.from({ length: pages }, (_, i) => 4 + 2 * i);
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  for (let i = 0; i < pages; i++) {
    const hue = [(i * 37) % 100 / 100, (i * 61) % 100 / 100, 0.6];
    const body =
      `q ${hue.join(' ')} rg 72 ${h - 272} 220 160 re f Q\n` +
      `q 0 0 0 RG 2 w 36 36 ${w - 72} ${h - 72} re S Q\n` +
      `BT /F1 48 Tf 72 ${h / 2} Td (Page ${i + 1}) Tj ET\n` +
      `BT /F1 11 Tf 72 ${h / 2 - 40} Td (The quick brown fox jumps over the lazy dog.) Tj ET\n`;
    objects[pageIds[i]] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageIds[i] + 1} 0 R >>`;
    objects[pageIds[i] + 1] = `<< /Length ${body.length} >>\nstream\n${body}endstream`;
  }
  return pdfFromObjects(objects);
}

// One US Letter page drawing `body` with Helvetica as /F1.
export function writeHelveticaPagePdf(path, body) {
  const objects = [
    null,
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>',
    `<< /Length ${body.length} >>\nstream\n${body}endstream`,
  ];
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

// One page: a sentence over a ruled table of three columns (a figure, a
// code with a leading zero), for the table export.
export function writeTablePdf(path) {
  const rows = [['Item', 'Amount', 'Code'], ['Mass', '0.5', '007'], ['Length', '-12.75', '0123'], ['Width', '3', '42']];
  let body = 'BT /F1 10 Tf 50 720 Td (The sample was measured twice and the means are given below.) Tj ET\n';
  rows.forEach((row, r) => row.forEach((text, k) => (body += `BT /F1 10 Tf ${50 + 150 * k} ${680 - 15 * r} Td (${text}) Tj ET\n`)));
  body += '50 600 400 0.5 re f\n';
  return writeHelveticaPagePdf(path, body);
}

export function writeContentPdf(path, pages, size) {
  writeFileSync(path, contentPdfBytes(pages, size));
  return path;
}
