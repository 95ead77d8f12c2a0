// PDFs with chosen text and link annotations, made in code for the text tests.
// A page is { items: [{ text, x, y, size, font, angle }], links: [{ rect, uri }], annots: [dictionary],
// extra } (extra: more entries of the page dictionary, such as /CropBox);
// fonts: "regular" (Helvetica), "bold" (Helvetica-Bold). With { widths: true }
// the regular font carries its glyph widths (/Widths for codes 32 to 126),
// which the search that redacts needs to measure what it removes; with
// { toUnicode: true } it carries a ToUnicode map of those codes too, as
// most producers write one, so that its text is read through the map.
import { writeFileSync } from 'node:fs';
import { pdfFromObjects } from './contentPdfs.mjs';

// Helvetica's advance widths of the codes 32 to 126 (thousandths of the size).
const HELVETICA_WIDTHS = [
  278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556,
  556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
  667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556,
  556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
];

const escapePdf = (s) => s.replace(/\\/g, '\\\\').replace(/\(/g, '\\(').replace(/\)/g, '\\)');

// A ToUnicode map of the codes 32 to 126 to the same characters.
function asciiToUnicode() {
  const hex = (n, digits) => n.toString(16).toUpperCase().padStart(digits, '0');
  const lines = [];
  for (let c = 32; c <= 126; c++) lines.push(`<${hex(c, 2)}> <${hex(c, 4)}>`);
  return [
    '/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
    '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def',
    '1 begincodespacerange <00> <FF> endcodespacerange',
    `${lines.length} beginbfchar`,
    ...lines,
    'endbfchar endcmap CMapName currentdict /CMap defineresource pop end end',
  ].join('\n');
}

// Where an item's line starts: its x and y, and with `angle` (degrees
// counter-clockwise) its baseline turned about that point.
function placed({ x, y, angle }) {
  if (!angle) return `${x} ${y} Td`;
  const c = Math.cos((angle * Math.PI) / 180).toFixed(6);
  const s = Math.sin((angle * Math.PI) / 180).toFixed(6);
  return `${c} ${s} ${-s} ${c} ${x} ${y} Tm`;
}

export function textPdfBytes(pages, size = [612, 792], { widths = false, toUnicode = false } = {}) {
  const [w, h] = size;
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  const measured = widths ? ` /FirstChar 32 /LastChar 126 /Widths [${HELVETICA_WIDTHS.join(' ')}]` : '';
  let next = 5;
  let mapped = '';
  if (toUnicode) {
    const map = asciiToUnicode();
    objects[next] = `<< /Length ${map.length} >>\nstream\n${map}\nendstream`;
    mapped = ` /ToUnicode ${next++} 0 R`;
  }
  objects[3] = `<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding${measured}${mapped} >>`;
  objects[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>';
  const pageIds = [];
  for (const page of pages) {
    const pageId = next++;
    const contentId = next++;
    const annotIds = (page.links ?? []).map(() => next++);
    // Other annotations, each given as its dictionary.
    const rawIds = (page.annots ?? []).map(() => next++);
    pageIds.push(pageId);
    const body = (page.items ?? [])
      .map((it) => `BT /${it.font === 'bold' ? 'F2' : 'F1'} ${it.size ?? 12} Tf ${placed(it)} (${escapePdf(it.text)}) Tj ET`)
      .join('\n');
    const allAnnots = [...annotIds, ...rawIds];
    const annots = allAnnots.length ? ` /Annots [${allAnnots.map((id) => `${id} 0 R`).join(' ')}]` : '';
    objects[pageId] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ${contentId} 0 R${annots}${page.extra ? ' ' + page.extra : ''} >>`;
    objects[contentId] = `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
    (page.annots ?? []).forEach((dict, k) => {
      objects[rawIds[k]] = dict;
    });
    (page.links ?? []).forEach((link, k) => {
      objects[annotIds[k]] = `<< /Type /Annot /Subtype /Link /Rect [${link.rect.join(' ')}] /Border [0 0 0] /A << /S /URI /URI (${escapePdf(link.uri)}) >> >>`;
    });
  }
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pageIds.length} >>`;
  return pdfFromObjects(objects);
}

export function writeTextPdf(path, pages, size, options) {
  writeFileSync(path, textPdfBytes(pages, size, options));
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

// One page of lower-case words in a Type 3 font of block letters, as old
// TeX output and some scanners write: each glyph a filled box in a glyph
// space of hundredths (60 wide, 70 high, declared by its d1), the space 30.
// `lines` are { text, x, y, size }.
export function writeType3Pdf(path, lines) {
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  const body = lines.map(({ text, x, y, size }) => `BT /T3 ${size} Tf ${x} ${y} Td (${text}) Tj ET\n`).join('');
  objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 5 0 R >> >> /Contents 4 0 R >>';
  objects[4] = `<< /Length ${body.length} >>\nstream\n${body}endstream`;
  const procs = [];
  const glyph = (name, data) => {
    objects.push(`<< /Length ${data.length} >>\nstream\n${data}\nendstream`);
    procs.push(`/${name} ${objects.length - 1} 0 R`);
  };
  objects[5] = null;
  glyph('space', '30 0 0 0 0 0 d1');
  for (const ch of letters) glyph(ch, '60 0 5 0 55 70 d1 5 0 50 70 re f');
  const names = [...letters].map((ch) => `/${ch}`).join(' ');
  const widths = ['30', ...Array(64).fill('0'), ...Array(26).fill('60')].join(' ');
  objects[5] =
    `<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 60 70] /CharProcs << ${procs.join(' ')} >> ` +
    `/Encoding << /Type /Encoding /Differences [32 /space 97 ${names}] >> /FirstChar 32 /LastChar 122 /Widths [${widths}] /Resources << >> >>`;
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}
