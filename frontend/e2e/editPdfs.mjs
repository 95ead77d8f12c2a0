// Pages for the editing and annotation checks, made when a test starts:
// a page pdfTeX sets (when pdftex is installed) and a page of annotations
// that carry no appearance stream.
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pdfFromObjects } from './contentPdfs.mjs';

// A page pdfTeX sets from plain TeX: a justified paragraph of four lines in
// CMR10 (TeX's fonts have no space glyph: the word gaps are moves), six
// centred bold heading lines, and two lines at nine points (CMR9, drawn at
// 8.97 pt). None when pdftex is not installed.
export const TEX_PARAGRAPH =
  'This language describes three main kinds of objects: graphs, nodes, and edges. The main graph can be directed or undirected. Because dot makes layouts of directed graphs, all the following examples use digraph, and a separate layout utility draws undirected graphs. We prove that a version of the layout is stable.';
export function pdftexPdf(dir) {
  if (!existsSync('/usr/bin/pdftex')) return null;
  const headings = ['First', 'Second', 'Third', 'Fourth', 'Fifth', 'Sixth'].map((n) => `\\centerline{\\bf ${n} heading line}`).join('\n');
  writeFileSync(
    join(dir, 'paper.tex'),
    `\\pdfpagewidth=8.5in \\pdfpageheight=11in \\hsize=5in \\parindent=0pt\n${TEX_PARAGRAPH}\n\\bigskip\n${headings}\n\\bigskip\n\\font\\ninerm=cmr9\n{\\ninerm This line is set at nine points.\\par\\bigskip A second line at nine points.\\par}\n\\bye\n`,
  );
  execFileSync('pdftex', ['-interaction=nonstopmode', 'paper.tex'], { cwd: dir, stdio: 'ignore' });
  return join(dir, 'paper.pdf');
}

// A page of annotations without an appearance stream, each drawn by the
// peers from what it says: a caret, a file attachment's push pin, a sound's
// speaker, a redaction mark (outline only until applied) and a line with its
// caption. Each annotation: its dictionary entries and the box its drawing
// lies in (x0, y0, x1, y1, points).
export const UNDRAWN = [
  { entries: '/Subtype /Caret /Rect [80 640 120 680] /C [0 0 1] /Contents (Insert here)', box: [80, 640, 120, 680] },
  { entries: '/Subtype /FileAttachment /Rect [200 640 224 664] /C [0 0.6 0] /Name /PushPin /FS << /Type /Filespec /F (notes.txt) >> /Contents (Attached notes)', box: [200, 640, 224, 664] },
  { entries: '/Subtype /Sound /Rect [300 640 324 664] /C [0.8 0 0] /Name /Speaker /Contents (A recording)', box: [300, 640, 324, 664] },
  { entries: '/Subtype /Redact /Rect [80 520 300 560] /C [1 0 0] /IC [0 0 0] /Contents (Remove this)', box: [80, 520, 300, 560], outline: true },
  { entries: '/Subtype /Line /Rect [70 390 400 450] /L [80 420 390 420] /C [0 0 1] /Cap true /Contents (Caption)', box: [70, 410, 400, 430] },
];
export function undrawnPdf(path) {
  const content = 'BT /F1 14 Tf 80 700 Td (Annotations without an appearance) Tj 0 -160 Td (Text under a redaction mark) Tj ET';
  const objects = [
    undefined,
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> /Annots [${UNDRAWN.map((_, i) => `${6 + i} 0 R`).join(' ')}] >>`,
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    ...UNDRAWN.map((a) => `<< /Type /Annot ${a.entries} /F 4 /T (Ann) >>`),
  ];
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}
