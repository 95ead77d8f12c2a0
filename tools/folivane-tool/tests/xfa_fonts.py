#!/usr/bin/env python3
"""folivane-tool xfa-fonts on PDFs made with pikepdf: a typeface embedded in
the document resolves to its font program's object (pikepdf's id), one that
fontconfig knows to the file fc-match names, an unknown one to the built-in
Liberation face of its family; the metrics are fontTools' head/hhea values.
The same holds for an AES-256 encrypted copy opened with --password, and a
wrong password is refused.

usage: xfa_fonts.py FOLIVANE_TOOL
"""
import os, shutil, subprocess, sys, tempfile, zlib

TOOL = sys.argv[1]
try:
    import pikepdf
    from fontTools.ttLib import TTFont
except ImportError:
    print('skipped: pikepdf or fontTools is not installed')
    sys.exit(77)
EMBED = '/usr/share/fonts/truetype/noto/NotoSerifMalayalam-Regular.ttf'
if not os.path.exists(EMBED) or not shutil.which('fc-match'):
    print('skipped: fonts-noto-core or fc-match is missing')
    sys.exit(77)

TEMPLATE = '''<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">
<subform name="form1"><field name="a"><font typeface="EmbeddedAlpha"/></field>
<field name="b"><font typeface="Liberation Serif" weight="bold"/></field>
<field name="c"><font typeface="Zzqx Nonesuch" posture="italic"/></field>
<field name="d"><font typeface="EmbeddedAlpha"/></field></subform></template></xdp:xdp>'''


def make(path, encrypt):
    pdf = pikepdf.new()
    pdf.add_blank_page()
    data = open(EMBED, 'rb').read()
    program = pikepdf.Stream(pdf, zlib.compress(data))
    program.Filter = pikepdf.Name.FlateDecode
    program.Length1 = len(data)
    program = pdf.make_indirect(program)
    descriptor = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor,
                                                      FontName=pikepdf.Name('/EmbeddedAlpha'), Flags=32,
                                                      FontBBox=[0, -200, 1000, 900], ItalicAngle=0, Ascent=800,
                                                      Descent=-200, CapHeight=700, StemV=80, FontFile2=program))
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType,
                                                BaseFont=pikepdf.Name('/EmbeddedAlpha'), FirstChar=32, LastChar=32,
                                                Widths=[500], FontDescriptor=descriptor))
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(), XFA=pdf.make_stream(TEMPLATE.encode()),
                                           DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
    kwargs = {'encryption': pikepdf.Encryption(owner='owner', user='pw', R=6)} if encrypt else {}
    pdf.save(path, **kwargs)
    with pikepdf.open(path, password='pw' if encrypt else '') as back:
        f1 = back.Root.AcroForm.DR.Font.F1.FontDescriptor.FontFile2
        return f'{f1.objgen[0]} {f1.objgen[1]}'


def hhea(path):
    f = TTFont(path, lazy=True)
    return f['head'].unitsPerEm, f['hhea'].ascent, f['hhea'].descent


failures = 0


def check(what, ok):
    global failures
    print(('ok   ' if ok else 'FAIL ') + what)
    failures += not ok


env = dict(os.environ)
env.pop('XFA_FONT_CACHE', None)
with tempfile.TemporaryDirectory() as tmp:
    for encrypt in (False, True):
        path = os.path.join(tmp, 'enc.pdf' if encrypt else 'plain.pdf')
        program_id = make(path, encrypt)
        args = [TOOL, 'xfa-fonts', path] + (['--password', 'pw'] if encrypt else [])
        r = subprocess.run(args, capture_output=True, text=True, env=env)
        check(f'{path}: exit 0 ({r.stderr.strip()})', r.returncode == 0)
        rows = {line.split('\t')[0]: line.split('\t') for line in r.stdout.splitlines()}
        check(f'{path}: one line per typeface, in template order', list(rows) == [
            'EmbeddedAlpha', 'Liberation Serif bold', 'Zzqx Nonesuch italic'])
        a, b, c = rows.get('EmbeddedAlpha'), rows.get('Liberation Serif bold'), rows.get('Zzqx Nonesuch italic')
        check(f'embedded: {a}', a and a[1] == 'embedded' and a[2] == program_id)
        upem, asc, desc = hhea(EMBED)
        check('embedded metrics equal fontTools', a and a[4:7] == [f'upem {upem}', f'ascender {asc}',
                                                                  f'descender {desc}'])
        fc = subprocess.run(['fc-match', '-f', '%{file}', 'Liberation Serif:weight=200:slant=0'],
                            capture_output=True, text=True).stdout
        check(f'fontconfig: {b} vs fc-match {fc}', b and b[1] == 'fontconfig' and b[2] == fc)
        upem, asc, desc = hhea(fc)
        check('fontconfig metrics equal fontTools', b and b[4:7] == [f'upem {upem}', f'ascender {asc}',
                                                                    f'descender {desc}'])
        check(f'built-in: {c}', c and c[1] == 'built-in' and c[2] == 'LiberationSans-Italic.ttf')
    r = subprocess.run([TOOL, 'xfa-fonts', os.path.join(tmp, 'enc.pdf'), '--password', 'wrong'],
                       capture_output=True, text=True, env=env)
    check(f'wrong password refused (status {r.returncode})', r.returncode == 1 and r.stdout == '')
    r = subprocess.run([TOOL, 'xfa-fonts'], capture_output=True, text=True, env=env)
    check('no file is a usage error', r.returncode == 2)

print(f'{7 * 2 + 2 - failures} passed, {failures} failed')
sys.exit(1 if failures else 0)
