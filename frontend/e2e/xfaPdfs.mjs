// Small XFA forms made in code for the XFA filling browser tests, each an
// XDP split into its packets in an /XFA array (the way the datasets packet
// is read back with mutool), /NeedsRendering true so the core lays the form
// out, and a stored page that only asks for an XFA viewer.
import { writeFileSync } from 'node:fs';

const TEMPLATE_NS = 'http://www.xfa.org/schema/xfa-template/3.3/';
const DATA_NS = 'http://www.xfa.org/schema/xfa-data/1.0/';
const PAGE_SET =
  '<pageSet><pageArea name="Page1" id="Page1"><occur min="1" max="-1"/><contentArea x="36pt" y="36pt" w="540pt" h="720pt"/>' +
  '<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>';
const caption = (text, reserve = 70) => `<caption placement="left" reserve="${reserve}pt"><value><text>${text}</text></value></caption>`;

// A positioned form with a field of each fillable kind, a read-only field and
// a FormCalc total the core computes only once the form's scripts may run.
// `hideOnAgree`: ticking "I agree" hides the name field (a JavaScript click
// script, run once the scripts may run).
export function staticFormXdp({ hideOnAgree = false } = {}) {
  const hide = hideOnAgree
    ? '<event activity="click"><script contentType="application/x-javascript">fullName.presence = "hidden";</script></event>'
    : '';
  const at = (x, y, w, h) => `x="${x}pt" y="${y}pt" w="${w}pt" h="${h}pt"`;
  const template =
    `<template xmlns="${TEMPLATE_NS}"><subform name="form1" layout="position" locale="en_US">${PAGE_SET}` +
    `<draw name="title" ${at(0, 0, 400, 24)}><font typeface="Helvetica" size="16pt" weight="bold"/><value><text>Membership application</text></value></draw>` +
    `<field name="fullName" ${at(0, 40, 300, 22)}><ui><textEdit/></ui>${caption('Name')}</field>` +
    `<field name="qty" ${at(0, 72, 160, 22)}><ui><numericEdit/></ui>${caption('Quantity')}</field>` +
    `<field name="price" ${at(200, 72, 160, 22)}><ui><numericEdit/></ui><para hAlign="right"/>${caption('Price', 50)}</field>` +
    `<field name="born" ${at(0, 104, 200, 22)}><ui><dateTimeEdit/></ui>${caption('Born')}</field>` +
    `<field name="agree" ${at(0, 136, 120, 16)}><ui><checkButton shape="square" size="10pt"/></ui><items><integer>1</integer><integer>0</integer></items>${caption('I agree')}${hide}</field>` +
    `<exclGroup name="payment" ${at(0, 164, 300, 18)}>` +
    `<field name="cash" ${at(0, 0, 100, 16)}><ui><checkButton shape="round" size="10pt"/></ui><items><text>cash</text></items><caption placement="right"><value><text>Cash</text></value></caption></field>` +
    `<field name="card" ${at(120, 0, 100, 16)}><ui><checkButton shape="round" size="10pt"/></ui><items><text>card</text></items><caption placement="right"><value><text>Card</text></value></caption></field>` +
    `</exclGroup>` +
    `<field name="plan" ${at(0, 196, 240, 22)}><ui><choiceList open="onEntry"/></ui>${caption('Plan')}` +
    `<items><text>Basic</text><text>Plus</text><text>Gold</text></items><items save="1" presence="hidden"><text>basic</text><text>plus</text><text>gold</text></items></field>` +
    `<field name="memberId" access="readOnly" ${at(0, 228, 240, 22)}><ui><textEdit/></ui>${caption('Member no.')}</field>` +
    `<field name="total" ${at(0, 260, 240, 22)}><ui><numericEdit/></ui>${caption('Total')}<calculate><script contentType="application/x-formcalc">qty * price</script></calculate></field>` +
    `</subform></template>`;
  const data =
    `<xfa:datasets xmlns:xfa="${DATA_NS}"><xfa:data><form1><fullName>Ada Lovelace</fullName><qty>3</qty><price>4</price>` +
    `<born>1815-12-10</born><agree>0</agree><payment>cash</payment><plan>plus</plan><memberId>M-1815</memberId><total>1</total></form1></xfa:data></xfa:datasets>`;
  return { template, data };
}

// A positioned form with a list of which any number of items are chosen
// (<choiceList open="multiSelect">), its data choosing the first and the
// last of three colours (save texts, one a line), and a text field.
export function multiSelectFormXdp() {
  const at = (x, y, w, h) => `x="${x}pt" y="${y}pt" w="${w}pt" h="${h}pt"`;
  const template =
    `<template xmlns="${TEMPLATE_NS}"><subform name="form1" layout="position" locale="en_US">${PAGE_SET}` +
    `<field name="colours" ${at(0, 0, 240, 60)}><ui><choiceList open="multiSelect"/></ui>${caption('Colours')}` +
    `<items><text>Red</text><text>Green</text><text>Blue</text></items><items save="1" presence="hidden"><text>r</text><text>g</text><text>b</text></items></field>` +
    `<field name="note" ${at(0, 80, 240, 22)}><ui><textEdit/></ui>${caption('Note')}</field>` +
    `</subform></template>`;
  const data = `<xfa:datasets xmlns:xfa="${DATA_NS}"><xfa:data><form1><colours>r\nb</colours><note>Hello</note></form1></xfa:data></xfa:datasets>`;
  return { template, data };
}

// A positioned form with a field turned a quarter (rotate="90", its text
// running upwards along the page's left side) beside an upright one.
export function turnedFormXdp() {
  const at = (x, y, w, h) => `x="${x}pt" y="${y}pt" w="${w}pt" h="${h}pt"`;
  const template =
    `<template xmlns="${TEMPLATE_NS}"><subform name="form1" layout="position" locale="en_US">${PAGE_SET}` +
    `<field name="spine" rotate="90" ${at(0, 300, 240, 22)}><ui><textEdit/></ui><border><edge/></border></field>` +
    `<field name="note" ${at(60, 80, 240, 22)}><ui><textEdit/></ui>${caption('Note')}</field>` +
    `</subform></template>`;
  const data = `<xfa:datasets xmlns:xfa="${DATA_NS}"><xfa:data><form1><spine>Turned upwards</spine><note>Upright</note></form1></xfa:data></xfa:datasets>`;
  return { template, data };
}

// A flowed form: a growable notes field above a repeating row subform bound
// to data records; rows enough to nearly fill the first page, so that a long
// note pushes the last rows onto a second page.
export function dynamicFormXdp(rows = 30) {
  const template =
    `<template xmlns="${TEMPLATE_NS}"><subform name="order" layout="tb" locale="en_US">${PAGE_SET}` +
    `<field name="notes" w="540pt" minH="20pt"><ui><textEdit multiLine="1"/></ui><para vAlign="top"/>${caption('Notes')}</field>` +
    `<subform name="Rows" layout="tb"><subform name="Row" layout="lr-tb" w="540pt"><occur min="1" max="-1"/><bind match="dataRef" ref="$.Row[*]"/>` +
    `<field name="item" w="300pt" h="20pt"><ui><textEdit/></ui>${caption('Item', 40)}</field>` +
    `<field name="amount" w="120pt" h="20pt"><ui><numericEdit/></ui>${caption('Amount', 50)}</field>` +
    `</subform></subform></subform></template>`;
  let records = '';
  for (let i = 1; i <= rows; i++) records += `<Row><item>Item ${i}</item><amount>${i}</amount></Row>`;
  const data = `<xfa:datasets xmlns:xfa="${DATA_NS}"><xfa:data><order><notes>Short</notes><Rows>${records}</Rows></order></xfa:data></xfa:datasets>`;
  return { template, data };
}

function build(objects) {
  let out = '%PDF-1.7\n%\xe2\xe3\xcf\xd3\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// A static form as a form designer saves one: the page carries the drawing
// (a heading and a note the template does not have), an AcroForm widget the
// name field, and the config says the form is not to be laid out again.
export function drawnFormXdp() {
  const template =
    `<template xmlns="${TEMPLATE_NS}"><subform name="form1" layout="position" locale="en_US">${PAGE_SET}` +
    `<field name="fullName" x="0pt" y="40pt" w="300pt" h="22pt"><ui><textEdit/></ui>${caption('Name')}</field>` +
    `</subform></template>`;
  const data = `<xfa:datasets xmlns:xfa="${DATA_NS}"><xfa:data><form1><fullName>Ada</fullName></form1></xfa:data></xfa:datasets>`;
  const config =
    '<config xmlns="http://www.xfa.org/schema/xci/3.0/"><acrobat><acrobat7><dynamicRender>forbidden</dynamicRender></acrobat7></acrobat></config>';
  const page =
    'BT /F1 16 Tf 36 740 Td (Library card application) Tj ET\n' +
    'BT /F1 11 Tf 36 666 Td (Bring this form to the front desk with a proof of address.) Tj ET';
  return { template, data, config, page, widget: { name: 'form1[0].fullName[0]', rect: [106, 708, 336, 730] } };
}

// The packets in an /XFA array: preamble, config (when given), template,
// datasets, postamble. Without a page of its own, /NeedsRendering true and a
// page that only asks for an XFA viewer; `widget` adds an AcroForm text field.
export function writeXfaPdf(path, { template, data, config = null, page = null, widget = null }) {
  const stream = (text) => `<< /Length ${Buffer.byteLength(text, 'latin1')} >>\nstream\n${text}\nendstream`;
  const packets = [
    ['preamble', '<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'],
    ...(config ? [['config', config]] : []),
    ['template', template],
    ['datasets', data],
    ['postamble', '</xdp:xdp>'],
  ];
  // Objects 1-6 as below, the packets from 7.
  const xfa = packets.map(([name], i) => `(${name}) ${7 + i} 0 R`).join(' ');
  const fields = widget ? '[6 0 R]' : '[]';
  const objects = [
    `<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields ${fields} /XFA [${xfa}] >>${page ? '' : ' /NeedsRendering true'} >>`,
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>${widget ? ' /Annots [6 0 R]' : ''} >>`,
    stream(page ?? 'BT /F1 12 Tf 72 720 Td (Please wait...) Tj ET'),
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    widget ? `<< /Type /Annot /Subtype /Widget /FT /Tx /T (${widget.name}) /Rect [${widget.rect.join(' ')}] /P 3 0 R /F 4 >>` : '<< >>',
    ...packets.map(([, text]) => stream(text)),
  ];
  writeFileSync(path, build(objects));
  return path;
}
