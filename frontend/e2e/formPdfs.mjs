// Small AcroForm files made in code for the form-filling browser tests: one
// page with a text field, a password field, a comb field (/MaxLen 5 in a
// 100-point widget), a check box, a radio group at /V /Off, an editable combo
// box, a multi-select list box and a read-only text field with its value
// drawn. Each file passes qpdf --check.
import { writeFileSync } from 'node:fs';
import { pdfFromObjects } from './contentPdfs.mjs';

// The objects, numbered from 1 in order; the catalog is the first.
function build(objects) {
  let out = '%PDF-1.7\n%\xe2\xe3\xcf\xd3\n';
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

// The widget rectangles of the one-widget fields, by field name.
export const FORM_RECTS = {
  name: [72, 700, 300, 720],
  secret: [72, 660, 300, 680],
  code: [72, 620, 172, 640],
  agree: [72, 580, 86, 594],
  colour: [72, 500, 300, 520],
  fruit: [72, 400, 300, 480],
  fixed: [72, 360, 300, 380],
};
// The link area of `link`: beside the fields, opening a web address.
export const FORM_LINK_RECT = [360, 700, 540, 720];

// `page` entries are extra page dictionary entries ("/CropBox [...]",
// "/Rotate 90"); with `marker` (a field name, or true for "name") the page
// content fills that field's rectangle, so that a test can find the widget
// in the page picture; with `link` the page also carries a link annotation.
export function formPdfBytes({ page = '', marker = false, link = false } = {}) {
  const r = (name) => `/Rect [${FORM_RECTS[name].join(' ')}]`;
  // 1 catalog, 2 pages, 3 page, 4 font, 5 AcroForm, then the fields.
  const fields = [];
  const widget = (body) => {
    fields.push(`<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 ${body} >>`);
    return `${5 + fields.length} 0 R`;
  };
  const refs = [
    widget(`/FT /Tx /T (name) ${r('name')} /DA (/Helv 12 Tf 0 g)`),
    widget(`/FT /Tx /Ff 8192 /T (secret) ${r('secret')} /DA (/Helv 12 Tf 0 g)`),
    widget(`/FT /Tx /Ff 16777216 /MaxLen 5 /T (code) ${r('code')} /DA (/Helv 12 Tf 0 g)`),
    widget(`/FT /Btn /T (agree) /V /Off /AS /Off ${r('agree')} /DA (/ZaDb 0 Tf 0 g)`),
  ];
  // The radio group: a field with two widget kids.
  const radio = 5 + fields.length + 1;
  fields.push(`<< /FT /Btn /Ff 49152 /T (size) /V /Off /Kids [${radio + 1} 0 R ${radio + 2} 0 R] >>`);
  fields.push(`<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /Parent ${radio} 0 R /AS /Off /Rect [72 540 86 554] /AP << /N << /small ${radio + 3} 0 R >> >> >>`);
  fields.push(`<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /Parent ${radio} 0 R /AS /Off /Rect [120 540 134 554] /AP << /N << /large ${radio + 3} 0 R >> >> >>`);
  fields.push('<< /Type /XObject /Subtype /Form /BBox [0 0 14 14] /Length 16 >>\nstream\n0 g 4 4 6 6 re f\nendstream');
  refs.push(`${radio} 0 R`);
  refs.push(widget(`/FT /Ch /Ff 393216 /T (colour) /Opt [(Red) (Green) (Blue)] ${r('colour')} /DA (/Helv 12 Tf 0 g)`));
  refs.push(widget(`/FT /Ch /Ff 2097152 /T (fruit) /Opt [[(a) (Apple)] [(b) (Banana)] [(c) (Cherry)]] ${r('fruit')} /DA (/Helv 12 Tf 0 g)`));
  // The read-only field shows its value through an appearance of its own
  // (a flattening draws it), in a grey that the ink checks do not count.
  const locked = 'BT /Helv 12 Tf 0.5 g 2 5 Td (Locked) Tj ET';
  fields.push(`<< /Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources << /Font << /Helv 4 0 R >> >> /Length ${locked.length} >>\nstream\n${locked}\nendstream`);
  const lockedAp = `${5 + fields.length} 0 R`;
  refs.push(widget(`/FT /Tx /Ff 1 /T (fixed) /V (Locked) ${r('fixed')} /DA (/Helv 12 Tf 0.5 g) /AP << /N ${lockedAp} >>`));
  if (link) fields.push(`<< /Type /Annot /Subtype /Link /P 3 0 R /Rect [${FORM_LINK_RECT.join(' ')}] /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>`);
  const m = FORM_RECTS[marker === true ? 'name' : marker];
  const content = m ? `0 g ${m[0]} ${m[1]} ${m[2] - m[0]} ${m[3] - m[1]} re f` : '';
  fields.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  const contentRef = `${5 + fields.length} 0 R`;
  const annots = fields
    .map((body, i) => (body.includes('/Type /Annot') ? `${6 + i} 0 R` : null))
    .filter(Boolean)
    .join(' ');
  return build([
    '<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ${page} /Contents ${contentRef} /Resources << /Font << /Helv 4 0 R >> >> /Annots [${annots}] >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Fields [${refs.join(' ')}] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >>`,
    ...fields,
  ]);
}

export function writeFormPdf(path, options) {
  writeFileSync(path, formPdfBytes(options));
  return path;
}

// Text fields a and b, and total = AFSimple_Calculate("SUM", ["a", "b"]);
// `script` takes the place of the sum, `total` of the total's name.
export function writeCalcPdf(path, { script = 'AFSimple_Calculate\\("SUM", ["a", "b"]\\);', total = 'total' } = {}) {
  const widget = (name, y, extra = '') =>
    `<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /FT /Tx /T (${name}) /Rect [72 ${y} 300 ${y + 20}] /DA (/Helv 12 Tf 0 g) ${extra} >>`;
  writeFileSync(
    path,
    pdfFromObjects([
      undefined,
      '<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /Helv 4 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R] >>',
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
      '<< /Fields [6 0 R 7 0 R 8 0 R] /CO [8 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >>',
      widget('a', 700),
      widget('b', 660),
      widget(total, 620, `/Ff 1 /AA << /C << /S /JavaScript /JS (${script}) >> >>`),
    ]),
  );
  return path;
}

// The widget rectangles of the choice fields of writeChoicePdf.
export const CHOICE_RECTS = {
  sex: [20, 150, 140, 175],
  role: [160, 150, 280, 175],
  kind: [20, 40, 140, 120],
  spare: [160, 40, 280, 120],
};

// One 300 × 200 page of choice fields, each drawn by its own appearance:
// "sex" a drop-down on a green /MK /BG holding "Female", none of its items
// (Man, Woman); "role" a drop-down on no background holding its item
// "Woman"; "kind" a list box on a yellow /MK /BG holding "Female", none of
// its items (m Man, w Woman); "spare" a list box holding nothing.
export function writeChoicePdf(path) {
  const stream = (dict, content) => `<< ${dict} /Length ${content.length} >>\nstream\n${content}\nendstream`;
  const form = ([x1, y1, x2, y2], content) =>
    stream(`/Type /XObject /Subtype /Form /BBox [0 0 ${x2 - x1} ${y2 - y1}] /Resources << /Font << /Helv 4 0 R >> >>`, content);
  const text = (x, y, s) => `BT /Helv 12 Tf 0 g ${x} ${y} Td (${s}) Tj ET`;
  const fill = ([x1, y1, x2, y2], rgb) => (rgb ? `${rgb} rg 0 0 ${x2 - x1} ${y2 - y1} re f ` : '');
  const lines = (rect, items) => items.map((s, i) => text(3, rect[3] - rect[1] - 14 - 14.4 * i, s)).join(' ');
  const widget = (name, rect, ff, v, opt, bg, ap) =>
    `<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /FT /Ch /Ff ${ff} /T (${name}) ${v ? `/V (${v})` : ''} /Opt ${opt} ` +
    `/Rect [${rect.join(' ')}] /DA (/Helv 12 Tf 0 g) ${bg ? `/MK << /BG [${bg}] >>` : ''} /AP << /N ${ap} 0 R >> >>`;
  const o = [];
  o[1] = '<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>';
  o[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  o[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 14 0 R /Resources << /Font << /Helv 4 0 R >> >> /Annots [6 0 R 8 0 R 10 0 R 12 0 R] >>';
  o[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  o[5] = '<< /Fields [6 0 R 8 0 R 10 0 R 12 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >>';
  const r = CHOICE_RECTS;
  o[6] = widget('sex', r.sex, 131072, 'Female', '[(Man) (Woman)]', '0.8 1 0.8', 7);
  o[7] = form(r.sex, `${fill(r.sex, '0.8 1 0.8')}/Tx BMC ${text(3, 8, 'Female')} EMC`);
  o[8] = widget('role', r.role, 131072, 'Woman', '[(Man) (Woman)]', null, 9);
  o[9] = form(r.role, `/Tx BMC ${text(3, 8, 'Woman')} EMC`);
  o[10] = widget('kind', r.kind, 0, 'Female', '[[(m) (Man)] [(w) (Woman)]]', '1 1 0.8', 11);
  o[11] = form(r.kind, `${fill(r.kind, '1 1 0.8')}/Tx BMC ${lines(r.kind, ['Man', 'Woman'])} EMC`);
  o[12] = widget('spare', r.spare, 0, null, '[(Man) (Woman) (Other)]', null, 13);
  o[13] = form(r.spare, `/Tx BMC ${lines(r.spare, ['Man', 'Woman', 'Other'])} EMC`);
  o[14] = stream('', text(20, 185, 'Choices'));
  writeFileSync(path, pdfFromObjects(o));
  return path;
}

// Four pages, each saying its number; page 1 holds the text fields
// "Text Box 1" and "Text Box 2", page 4 two other fields of the same two
// names (as a form whose pages were copied in from another file has them),
// pages 2 and 3 none. No field holds a value: fields of one name are filled
// together.
export function writeSharedNamePdf(path) {
  const pages = [3, 4, 5, 6];
  const field = (name, page, y) => `<< /Type /Annot /Subtype /Widget /P ${page} 0 R /F 4 /FT /Tx /T (${name}) /Rect [72 ${y} 300 ${y + 20}] /DA (/Helv 12 Tf 0 g) >>`;
  const fields = [field('Text Box 1', 3, 700), field('Text Box 2', 3, 650), field('Text Box 1', 6, 700), field('Text Box 2', 6, 650)];
  const contents = pages.map((_, i) => {
    const text = `BT /Helv 28 Tf 72 750 Td (Page ${i + 1}) Tj ET`;
    return `<< /Length ${text.length} >>\nstream\n${text}\nendstream`;
  });
  const annots = { 3: '/Annots [9 0 R 10 0 R]', 6: '/Annots [11 0 R 12 0 R]' };
  writeFileSync(
    path,
    build([
      '<< /Type /Catalog /Pages 2 0 R /AcroForm 8 0 R >>',
      `<< /Type /Pages /Kids [${pages.map((p) => `${p} 0 R`).join(' ')}] /Count 4 >>`,
      ...pages.map((p, i) => `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${13 + i} 0 R /Resources << /Font << /Helv 7 0 R >> >> ${annots[p] ?? ''} >>`),
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
      '<< /Fields [9 0 R 10 0 R 11 0 R 12 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >>',
      ...fields,
      ...contents,
    ]),
  );
  return path;
}

// One page, two fields named "twin": the first read-only text holding
// "locked" (or, with `first: 'checkbox'`, a check box that is off), the
// second a text field holding "open". A fill by name reaches the second
// whatever stands before it.
export function writeTwinAfterLockedPdf(path, { first = 'readOnly' } = {}) {
  const lead =
    first === 'checkbox'
      ? '<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /FT /Btn /T (twin) /V /Off /AS /Off /Rect [72 700 92 720] /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) >>'
      : '<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /FT /Tx /T (twin) /Ff 1 /V (locked) /Rect [72 700 300 720] /DA (/Helv 12 Tf 0 g) >>';
  writeFileSync(
    path,
    build([
      '<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /Helv 4 0 R >> >> /Annots [6 0 R 7 0 R] >>',
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
      '<< /Fields [6 0 R 7 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >>',
      lead,
      '<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /FT /Tx /T (twin) /V (open) /Rect [72 650 300 670] /DA (/Helv 12 Tf 0 g) >>',
    ]),
  );
  return path;
}

// The rectangle of "shared" in each page's user space, and the pages'
// geometry: one text widget of page 1 that pages 2 and 3 list too. Page 2
// is turned a quarter clockwise and cropped to [40 20 280 380]; page 3's
// media box starts at y 100. Its appearance fills the rectangle in red, so
// that a test finds it in each page's picture.
export const SHARED_GEOMETRY_RECT = [60, 300, 200, 330];
export function writeSharedGeometryPdf(path) {
  const look = '1 0 0 rg 0 0 140 30 re f BT /Helv 12 Tf 0 g 4 10 Td (Shared) Tj ET';
  const label = (text) => {
    const body = `BT /Helv 20 Tf 70 360 Td (${text}) Tj ET`;
    return `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
  };
  const page = (box, contents) => `<< /Type /Page /Parent 2 0 R ${box} /Contents ${contents} 0 R /Resources << /Font << /Helv 6 0 R >> >> /Annots [7 0 R] >>`;
  writeFileSync(
    path,
    build([
      '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >> >>',
      '<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>',
      page('/MediaBox [0 0 300 400]', 9),
      page('/MediaBox [0 0 300 400] /CropBox [40 20 280 380] /Rotate 90', 10),
      page('/MediaBox [0 100 300 500]', 11),
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
      `<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /FT /Tx /T (shared) /V (Shared) /Rect [${SHARED_GEOMETRY_RECT.join(' ')}] /DA (/Helv 12 Tf 0 g) /AP << /N 8 0 R >> >>`,
      `<< /Type /XObject /Subtype /Form /BBox [0 0 140 30] /Resources << /Font << /Helv 6 0 R >> >> /Length ${look.length} >>\nstream\n${look}\nendstream`,
      label('Own page'),
      label('Turned, cropped'),
      label('Raised media box'),
    ]),
  );
  return path;
}

// A text field and a check box with the NoRotate flag (/F 20) on a page
// turned a quarter clockwise, each with an appearance that fills its box in
// black: viewers draw both upright, pinned at their /Rect's upper-left
// corner, and nothing else on the page is dark.
export function writeNoRotatePdf(path) {
  const fill = (w, h) => {
    const body = `0 g 0 0 ${w} ${h} re f`;
    return `<< /Type /XObject /Subtype /Form /BBox [0 0 ${w} ${h}] /Length ${body.length} >>\nstream\n${body}\nendstream`;
  };
  writeFileSync(
    path,
    build([
      '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [5 0 R 6 0 R] >>',
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
      '<< /Type /Annot /Subtype /Widget /P 3 0 R /F 20 /FT /Tx /T (upright) /Rect [100 500 300 530] /DA (/Helv 12 Tf 0 g) /AP << /N 7 0 R >> >>',
      '<< /Type /Annot /Subtype /Widget /P 3 0 R /F 20 /FT /Btn /T (tick) /V /Yes /AS /Yes /Rect [300 300 320 320] /AP << /N << /Yes 8 0 R >> >> >>',
      fill(200, 30),
      fill(20, 20),
    ]),
  );
  return path;
}

// The widget rectangles of the fields of writeFacesPdf, by field name.
export const FACE_RECTS = {
  mono: [20, 150, 280, 175],
  serif: [20, 115, 280, 140],
  pick: [20, 60, 140, 105],
  cut: [160, 60, 280, 85],
};

// One 300 × 200 page of empty fields in the faces of the form's resources:
// "mono" a text field in /Cour (Courier), "serif" one in /F2 (Times-Bold),
// "pick" a list box in /Cour (Ada, Bo), "cut" a text field in /Sub, an
// embedded subset (ABCDEF+ArialMT) a new value cannot be drawn with.
export function writeFacesPdf(path) {
  const r = FACE_RECTS;
  const widths = Array.from({ length: 95 }, () => 556).join(' ');
  const widget = (name, rect, entries) =>
    `<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /T (${name}) /Rect [${rect.join(' ')}] /MK << /BC [0.5] >> ${entries} >>`;
  const program = 'not a font program';
  const o = [];
  o[1] = '<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>';
  o[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  o[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [8 0 R 9 0 R 10 0 R 11 0 R] >>';
  o[4] = '<< /Fields [8 0 R 9 0 R 10 0 R 11 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Cour 5 0 R /F2 6 0 R /Sub 7 0 R >> >> >>';
  o[5] = '<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>';
  o[6] = '<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>';
  o[7] =
    `<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+ArialMT /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [${widths}] ` +
    '/FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+ArialMT /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 12 0 R >> >>';
  o[8] = widget('mono', r.mono, '/FT /Tx /DA (/Cour 12 Tf 0 g)');
  o[9] = widget('serif', r.serif, '/FT /Tx /DA (/F2 12 Tf 0 g)');
  o[10] = widget('pick', r.pick, '/FT /Ch /Opt [(Ada) (Bo)] /DA (/Cour 12 Tf 0 g)');
  o[11] = widget('cut', r.cut, '/FT /Tx /DA (/Sub 12 Tf 0 g)');
  o[12] = `<< /Length ${program.length} /Length1 ${program.length} >>\nstream\n${program}\nendstream`;
  writeFileSync(path, pdfFromObjects(o));
  return path;
}
