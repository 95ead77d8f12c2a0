#!/usr/bin/env python3
"""Writes an XFA form as a PDF (its /XFA one XDP stream, /NeedsRendering
true), or as the XDP text itself when OUT ends in .xdp, for the merge
benchmarks and the hostile-input checks:

  make_form.py OUT.pdf rows N          a table of N bound rows of three cells
  make_form.py OUT.pdf records N       one row subform and N data records of one value
  make_form.py OUT.pdf occur-min N     a row with occur min N and no data
  make_form.py OUT.pdf nested N        N nested subforms, each occur min 10
  make_form.py OUT.pdf image MB        one image draw of MB megabytes of inline Base64
  make_form.py OUT.pdf presence        a data value named presence holding "hidden" at the data root

`pdf_of` is shared with tools/folivane-tool/tests/xfa_merge_peer.py.
"""
import base64
import os
import random
import sys

TNS = 'http://www.xfa.org/schema/xfa-template/3.3/'


def pdf_of(xdp):
    """A PDF whose /XFA is the whole XDP, marked as needing XFA rendering."""
    body = xdp.encode() if isinstance(xdp, str) else xdp
    objs = [
        b'<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 4 0 R >> /NeedsRendering true >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
        b'<< /Length ' + str(len(body)).encode() + b' >>\nstream\n' + body + b'\nendstream',
    ]
    out = bytearray(b'%PDF-1.7\n')
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += f'{i} 0 obj\n'.encode() + o + b'\nendobj\n'
    xref = len(out)
    out += f'xref\n0 {len(objs) + 1}\n0000000000 65535 f \n'.encode()
    for off in offsets:
        out += f'{off:010} 00000 n \n'.encode()
    out += f'trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n'.encode()
    return bytes(out)


def xdp(template_body, data):
    return ('<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'
            f'<template xmlns="{TNS}"><subform name="form1" layout="tb"><pageSet><pageArea name="Page1">'
            '<contentArea x="18pt" y="18pt" w="576pt" h="756pt"/><medium stock="letter" short="612pt" long="792pt"/>'
            f'</pageArea></pageSet>{template_body}</subform></template>'
            '<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>'
            f'{data}</form1></xfa:data></xfa:datasets></xdp:xdp>')


def rows(n):
    rng = random.Random(n)
    cells = ''.join(f'<field name="c{i}" w="150pt" h="14pt"><ui><textEdit/></ui></field>' for i in range(3))
    body = ('<field name="title" w="300pt" h="14pt"><ui><textEdit/></ui></field>'
            f'<subform name="Rows" layout="tb"><subform name="Row" layout="lr-tb" w="500pt">'
            f'<occur min="0" max="-1"/><bind match="dataRef" ref="$.Row[*]"/>{cells}</subform></subform>')
    data = ['<title>Invoice</title><Rows>']
    for r in range(n):
        data.append(f'<Row><c0>Item {r}</c0><c1>{rng.randint(1, 99)}</c1><c2>{rng.randint(1, 9999)}.{r % 100:02}</c2></Row>')
    data.append('</Rows>')
    return xdp(body, ''.join(data))


def main():
    out, kind = sys.argv[1], sys.argv[2]
    arg = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    if kind == 'rows':
        text = rows(arg)
    elif kind == 'records':
        text = xdp('<subform name="Row"><occur min="0" max="-1"/><field name="v"/></subform>',
                   ''.join(f'<Row><v>{i}</v></Row>' for i in range(arg)))
    elif kind == 'occur-min':
        text = xdp(f'<subform name="Row"><occur min="{arg}" max="-1"/><field name="v"/></subform>', '')
    elif kind == 'nested':
        text = xdp(''.join(f'<subform name="s{i}"><occur min="10"/>' for i in range(arg)) + '<field name="v"/>' +
                   '</subform>' * arg, '')
    elif kind == 'image':
        # A PNG signature and random bytes: what matters is the size. Whole
        # 3-byte groups encode without padding, so the encodings of the
        # pieces join into the encoding of the whole.
        chunk = os.urandom(3 * 1024 * 1024)
        body = base64.b64encode(chunk).decode()
        reps = max(1, arg * 1024 * 1024 // len(body))
        data = base64.b64encode(b'\x89PNG\r\n\x1a\n\x00').decode() + body * reps
        # Data of a few hundred bytes, as a real form has: a datasets packet
        # under 200 bytes makes the packet reader scan every stream again.
        text = xdp(f'<draw name="big" w="100pt" h="100pt"><value><image contentType="image/png">{data}'
                   '</image></value></draw>' + ''.join(f'<field name="v{i}"/>' for i in range(20)),
                   ''.join(f'<v{i}>value {i}</v{i}>' for i in range(20)))
    elif kind == 'presence':
        text = xdp('<subform name="a"><field name="x"/></subform><field name="presence"/><field name="y"/>',
                   '<presence>hidden</presence><a><x>1</x></a><y>2</y>')
    else:
        sys.exit(f'unknown kind {kind}')
    with open(out, 'wb') as f:
        f.write(text.encode() if out.endswith('.xdp') else pdf_of(text))


if __name__ == '__main__':
    main()
