#!/usr/bin/env python3
"""folivane-tool xfa-packets on PDFs written here byte by byte: the listing,
the JSON form, the dumped files, the password and the refusals."""
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import zlib

TOOL = sys.argv[1]
SOURCE = sys.argv[2]
XDP = open(os.path.join(SOURCE, 'tests/fixtures/xfa/packets-basic.xdp'), 'rb').read()


def pdf(xfa_value, streams):
    """A one-page PDF whose AcroForm /XFA is xfa_value; streams are objects 5, 6, ..."""
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA ' + xfa_value + b' >> >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
        b'<< >>',
    ]
    for data in streams:
        objects.append(b'<< /Filter /FlateDecode /Length %d >>\nstream\n' % len(zlib.compress(data)) +
                       zlib.compress(data) + b'\nendstream')
    out = b'%PDF-1.7\n'
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % (i + 1) + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for o in offsets:
        out += b'%010d 00000 n \n' % o
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return out


def run(*args):
    p = subprocess.run([TOOL, 'xfa-packets', *args], capture_output=True)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


failures = []


def check(label, got, want):
    if got != want:
        failures.append(f'{label}: got {got!r}, want {want!r}')


work = tempfile.mkdtemp()
try:
    stream_pdf = os.path.join(work, 'stream.pdf')
    open(stream_pdf, 'wb').write(pdf(b'5 0 R', [XDP]))
    status, out, err = run(stream_pdf, '--json')
    check('stream status', (status, err), (0, ''))
    got = json.loads(out)
    check('stream names', [p['name'] for p in got['packets']], ['template', 'datasets', 'localeSet', 'form'])
    start = XDP.index(b'<template')
    end = XDP.index(b'</template>') + len(b'</template>')
    check('template bytes', got['packets'][0]['bytes'], end - start)
    check('stream full_xml', got['full_xml'], True)
    status, out, err = run(stream_pdf)
    check('listing', out.splitlines()[0], f'template\t{end - start} bytes')
    check('listing full_xml', out.splitlines()[-1], f'full_xml\t{len(XDP)} bytes')

    # The array form, with hostile packet names: the dump stays inside its folder.
    pieces = [b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">', XDP[start:end], b'<form/>', b'</xdp:xdp>']
    array_pdf = os.path.join(work, 'array.pdf')
    open(array_pdf, 'wb').write(pdf(b'[(preamble) 5 0 R (template) 6 0 R (../../evil) 7 0 R (a/b) 8 0 R]', pieces))
    dump = os.path.join(work, 'dump')
    status, out, err = run(array_pdf, '--json', '--dump', dump)
    check('array status', (status, err), (0, ''))
    got = json.loads(out)
    check('array names', [p['name'] for p in got['packets']], ['preamble', 'template', '../../evil', 'a/b'])
    check('array full_xml', got['full_xml'], False)
    check('dumped files', sorted(os.listdir(dump)), ['1-preamble.xml', '2-template.xml', '3-_._.._evil.xml', '4-a_b.xml'])
    check('dumped template', open(os.path.join(dump, '2-template.xml'), 'rb').read(), XDP[start:end])
    check('nothing outside', sorted(os.listdir(work)), ['array.pdf', 'dump', 'stream.pdf'])

    # A dump that cannot be written whole (a full disk: writes past 16 bytes
    # refused, SIGXFSZ ignored as a full disk answers) fails and leaves the
    # files of the earlier dump as they were, nothing cut and nothing beside.
    before = {n: open(os.path.join(dump, n), 'rb').read() for n in os.listdir(dump)}

    def full_disk():
        resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    p = subprocess.run([TOOL, 'xfa-packets', array_pdf, '--dump', dump], capture_output=True, preexec_fn=full_disk)
    first = os.path.join(dump, '1-preamble.xml')
    check('full disk', (p.returncode, p.stdout, p.stderr.decode()),
          (1, b'', '{"error":"io","message":"cannot write %s: File too large: free some space, or give an output path on another disk"}\n' % first))
    check('full disk kept the dump', {n: open(os.path.join(dump, n), 'rb').read() for n in os.listdir(dump)}, before)

    # Refusals: exit status 1; a file that does not open as a PDF is told as
    # every verb tells it, the rest with the error's display text.
    notes = os.path.join(work, 'notes.pdf')
    open(notes, 'wb').write(b'hello, not a PDF\n')
    check('not a pdf', run(notes),
          (1, '', '{"error":"Invalid","message":"%s is not a PDF: it has no %%PDF- header, and no cross-reference '
           'data, trailer or page was found in it"}\n' % notes))
    plain = os.path.join(work, 'plain.pdf')
    open(plain, 'wb').write(pdf(b'(not a stream)', []))
    check('no xfa', run(plain),
          (1, '', '{"error":"PacketNotFound","message":"XFA packet not found: no XFA content found"}\n'))
    check('usage', run(), (2, '', '{"error":"usage","message":"no file given"}\n'))
    check('usage value', run(stream_pdf, '--dump'), (2, '', '{"error":"usage","message":"--dump needs a value"}\n'))

    if shutil.which('qpdf'):
        locked = os.path.join(work, 'locked.pdf')
        subprocess.run(['qpdf', '--encrypt', 'user', 'owner', '256', '--', stream_pdf, locked], check=True)
        check('locked', run(locked),
              (1, '', '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}\n'))
        check('wrong password', run(locked, '--password', 'wrong'),
              (1, '', '{"error":"Decryption","message":"the password does not open this document"}\n'))
        status, out, err = run(locked, '--password', 'user', '--json')
        check('unlocked', (status, [p['name'] for p in json.loads(out)['packets']]),
              (0, ['template', 'datasets', 'localeSet', 'form']))
finally:
    shutil.rmtree(work)

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
