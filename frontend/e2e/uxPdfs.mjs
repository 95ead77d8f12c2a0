// Files made here for the editor checks of forms, signatures and the shell:
// a tax-form-like page (fields a user fills, helper fields the author hid, a
// single-select list box, a field whose text is turned), the same form with
// usage rights, and that form signed with the signing tests' identities.
// pikepdf (Debian's python3-pikepdf) writes them; the signing is ours.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { desktop, here } from './harness.mjs';

export const TAX_RECTS = {
  income: [72, 700, 272, 720],
  deduction: [72, 660, 272, 680],
  total: [72, 620, 272, 640],
  helperHidden: [320, 700, 520, 720],
  helperNoView: [320, 660, 520, 680],
  state: [72, 480, 200, 560],
  turned: [540, 380, 564, 520],
};

const PYTHON = `
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
out, usage_rights, rects = sys.argv[1], sys.argv[2] == '1', eval(sys.argv[3])
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
page.obj.Contents = pdf.make_stream(b"BT /F1 14 Tf 72 750 Td (Form 1040-EZ practice) Tj ET")
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
page.obj.Resources = Dictionary(Font=Dictionary(F1=helv))
fields = []
def box(rect):
    w, h = rect[2] - rect[0], rect[3] - rect[1]
    # A helper's appearance: a black bar, which would show were it drawn.
    return pdf.make_stream(b"0 g 0 0 %d %d re f" % (w, h), Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, w, h]))
def field(name, flags=4, **entries):
    f = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rects[name]), F=flags, P=page.obj,
                                     DA=String("/Helv 12 Tf 0 g"), T=String(name), **entries))
    fields.append(f)
field("income", FT=Name.Tx, V=String("52000"))
field("deduction", FT=Name.Tx, V=String("12950"))
field("total", FT=Name.Tx, V=String("39050"))
field("helperHidden", 2, FT=Name.Tx, V=String("0.22"), AP=Dictionary(N=box(rects["helperHidden"])))
field("helperNoView", 32, FT=Name.Tx, V=String("1"), AP=Dictionary(N=box(rects["helperNoView"])))
field("state", FT=Name.Ch, Opt=Array([String(s) for s in ("Alabama", "Alaska", "Arizona", "California")]), V=String("Arizona"))
field("turned", FT=Name.Tx, V=String("270"), MK=Dictionary(R=90))
page.obj.Annots = Array(fields)
# As producers often leave it: the values without appearances, for the
# viewer to draw.
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(fields), DA=String("/Helv 0 Tf 0 g"), NeedAppearances=True,
                                                 DR=Dictionary(Font=Dictionary(Helv=helv))))
if usage_rights:
    rights = pdf.make_indirect(Dictionary(Type=Name.Sig, Filter=Name("/Adobe.PPKLite"), SubFilter=Name("/adbe.pkcs7.detached"),
        ByteRange=Array([0, 10, 20, 30]), Contents=pikepdf.String(b"\\x30\\x82"),
        Reference=Array([Dictionary(Type=Name.SigRef, TransformMethod=Name.UR3,
            TransformParams=Dictionary(Type=Name.TransformParams, Form=Array([Name.FillIn, Name.Import]), V=Name("/2.2")))])))
    pdf.Root.Perms = Dictionary(UR3=rights)
pdf.save(out)
`;

export function writeTaxForm(path, { usageRights = false } = {}) {
  const rects = JSON.stringify(TAX_RECTS).replace(/"(\w+)":/g, "'$1':");
  execFileSync('/usr/bin/python3', ['-c', PYTHON, path, usageRights ? '1' : '0', rects]);
  return path;
}

// The signing tests' identities (leaf.p12 and second.p12, password "pw",
// issued by ca.pem) in `dir`.
export function makeIdentities(dir) {
  mkdirSync(dir, { recursive: true });
  execFileSync('bash', [join(here, '..', '..', 'libs/pdf-sign/tests/make_identities.sh')], { cwd: dir, stdio: 'ignore' });
  writeFileSync(join(dir, 'pw.txt'), 'pw\n');
  return { leaf: join(dir, 'leaf.p12'), leafPem: join(dir, 'leaf.pem'), ca: join(dir, 'ca.pem'), password: join(dir, 'pw.txt') };
}

// The tax form signed by the leaf identity with folivane-tool.
export function writeSignedTaxForm(path, ids) {
  const plain = `${path}.unsigned.pdf`;
  writeTaxForm(plain);
  const tool = join(dirname(desktop), 'folivane-tool');
  execFileSync(tool, ['sign', plain, '--p12', ids.leaf, '--password-file', ids.password, '--reason', 'Filed', '--out', path]);
  return path;
}

// The tax form certified by the leaf identity with a DocMDP signature whose
// /P is `level`: pikepdf leaves room for the signature, openssl signs the
// byte ranges (ours writes approval signatures only).
const CERTIFY = `
import re, subprocess, sys
import pikepdf
from pikepdf import Array, Dictionary, Name, String
src, out, level, key, cert = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
SIZE = 8192
pdf = pikepdf.open(src)
ref = Dictionary(Type=Name.SigRef, TransformMethod=Name.DocMDP,
                 TransformParams=Dictionary(Type=Name.TransformParams, P=level, V=Name('/1.2')))
sig = pdf.make_indirect(Dictionary(Type=Name.Sig, Filter=Name('/Adobe.PPKLite'), SubFilter=Name('/adbe.pkcs7.detached'),
                                   ByteRange=Array([0, 9999999999, 9999999999, 9999999999]),
                                   Contents=String(b'\\0' * SIZE), M=String('D:20270101000000Z'), Reference=Array([ref])))
page = pdf.pages[0]
field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Sig, T=String('Certification'),
                                     Rect=Array([0, 0, 0, 0]), F=132, P=page.obj, V=sig))
if '/Annots' not in page.obj: page.obj.Annots = Array()
page.obj.Annots.append(field)
pdf.Root.AcroForm.Fields.append(field)
pdf.Root.AcroForm.SigFlags = 3
pdf.Root.Perms = Dictionary(DocMDP=sig)
pdf.save(out, object_stream_mode=pikepdf.ObjectStreamMode.disable)
data = bytearray(open(out, 'rb').read())
hole = re.search(rb'/Contents\\s*<(0{%d})>' % (2 * SIZE), data)
a, b = hole.start(1) - 1, hole.end(1) + 1
br = re.search(rb'/ByteRange\\s*\\[\\s*0\\s+9999999999\\s+9999999999\\s+9999999999\\s*\\]', data)
data[br.start():br.end()] = (b'/ByteRange [0 %d %d %d]' % (a, b, len(data) - b)).ljust(br.end() - br.start())
der = subprocess.run(['openssl', 'cms', '-sign', '-binary', '-md', 'sha256', '-outform', 'DER', '-nosmimecap',
                      '-signer', cert, '-inkey', key], input=bytes(data[:a]) + bytes(data[b:]), capture_output=True,
                     check=True).stdout.hex().encode()
data[a + 1:a + 1 + len(der)] = der
open(out, 'wb').write(bytes(data))
`;

export function writeCertifiedTaxForm(path, ids, level) {
  const plain = `${path}.uncertified.pdf`;
  writeTaxForm(plain);
  execFileSync('/usr/bin/python3', ['-c', CERTIFY, plain, path, String(level), join(dirname(ids.leaf), 'leaf.key'), ids.leafPem]);
  return path;
}
