// PDFs with chosen text and link annotations, made in code for the text tests.
// A page is { items: [{ text, x, y, size, font }], links: [{ rect, uri }],
// extra } (extra: more entries of the page dictionary, such as /CropBox);
// fonts: "regular" (Helvetica), "bold" (Helvetica-Bold).
import { writeFileSync } from 'node:fs';
import { pdfFromObjects } from './contentPdfs.mjs';

const escapePdf = (s) => s.replace(/\\/g, '\\\\').replace(/\(/g, '\\(').replace(/\)/g, '\\)');

export function textPdfBytes(pages, size = [612, 792]) {
  const [w, h] = size;
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  objects[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>';
  let next = 5;
  const pageIds = [];
  for (const page of pages) {
    const pageId = next++;
    const contentId = next++;
    const annotIds = (page.links ?? []).map(() => next++);
    pageIds.push(pageId);
    const body = (page.items ?? [])
      .map((it) => `BT /${it.font === 'bold' ? 'F2' : 'F1'} ${it.size ?? 12} Tf ${it.x} ${it.y} Td (${escapePdf(it.text)}) Tj ET`)
      .join('\n');
    const annots = annotIds.length ? ` /Annots [${annotIds.map((id) => `${id} 0 R`).join(' ')}]` : '';
    objects[pageId] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ${contentId} 0 R${annots}${page.extra ? ' ' + page.extra : ''} >>`;
    objects[contentId] = `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
    (page.links ?? []).forEach((link, k) => {
      objects[annotIds[k]] = `<< /Type /Annot /Subtype /Link /Rect [${link.rect.join(' ')}] /Border [0 0 0] /A << /S /URI /URI (${escapePdf(link.uri)}) >> >>`;
    });
  }
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pageIds.length} >>`;
  return pdfFromObjects(objects);
}

export function writeTextPdf(path, pages, size) {
  writeFileSync(path, textPdfBytes(pages, size));
  return path;
}

// Word F1 between two texts: words compared as a multiset, case kept.
export function wordF1(a, b) {
  const words = (s) => s.split(/\s+/).filter(Boolean);
  const wa = words(a);
  const wb = words(b);
  if (wa.length === 0 && wb.length === 0) return 1;
  const counts = new Map();
  for (const w of wb) counts.set(w, (counts.get(w) ?? 0) + 1);
  let common = 0;
  for (const w of wa) {
    const n = counts.get(w) ?? 0;
    if (n > 0) {
      common++;
      counts.set(w, n - 1);
    }
  }
  if (common === 0) return 0;
  const precision = common / wa.length;
  const recall = common / wb.length;
  return (2 * precision * recall) / (precision + recall);
}
