#!/usr/bin/env python3
"""folivane-tool xfa-data --set on generated XFA forms, checked from outside:
qpdf's decoded stream data of the datasets packet differs from the original
only inside the patched elements (the expected text is rebuilt here from
Python's expat positions, and `diff` of the two texts cut at every "<" shows
one hunk per value), xmllint accepts it and reads each new value at its
path, `qpdf --check` is clean, pdfinfo still says "Form: XFA", and pdf.js
(tests/xfa-peer) shows the new value in the field bound to it.

usage: xfa_data.py FOLIVANE_TOOL XFA_FIXTURES SOURCE_DIR
"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.parsers.expat

TOOL, FIXTURES, SOURCE = sys.argv[1], sys.argv[2], sys.argv[3]
PEER = os.path.join(SOURCE, 'tests', 'xfa-peer', 'xfa-peer.mjs')
failures = []


def fail(msg):
    failures.append(msg)
    print('FAIL:', msg)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


for tool in ('qpdf', 'xmllint', 'pdfinfo', 'diff'):
    if not shutil.which(tool):
        print(f'skipped: {tool} is not installed')
        sys.exit(77)
have_peer = bool(shutil.which('node')) and os.path.exists(
    os.path.join(SOURCE, 'tests', 'xfa-peer', 'node_modules', 'pdfjs-dist', 'legacy', 'build', 'pdf.mjs'))


def qpdf_objects(pdf):
    out = run(['qpdf', '--json=2', '--json-key=qpdf', pdf], check=True).stdout
    return json.loads(out)['qpdf'][1]


def datasets_object(pdf):
    """The object holding the datasets text: the XDP stream, or the datasets pair's stream."""
    objs = qpdf_objects(pdf)
    root = objs['trailer']['value']['/Root']
    catalog = objs['obj:' + root]['value']
    acroform = catalog['/AcroForm']
    if isinstance(acroform, str):
        acroform = objs['obj:' + acroform]['value']
    xfa = acroform['/XFA']
    if isinstance(xfa, str):
        return int(xfa.split()[0])
    for i in range(0, len(xfa) - 1, 2):
        if xfa[i] in ('u:datasets', '/datasets'):
            return int(xfa[i + 1].split()[0])
    raise RuntimeError('no datasets pair')


def stream_text(pdf, number):
    return run(['qpdf', f'--show-object={number}', '--filtered-stream-data', pdf], check=True).stdout


def start_tag_end(data, start):
    quote = None
    for i in range(start, len(data)):
        c = data[i:i + 1]
        if quote:
            if c == quote:
                quote = None
        elif c in (b'"', b"'"):
            quote = c
        elif c == b'>':
            return i
    raise RuntimeError('unterminated start tag')


def leaves(data):
    """Leaf elements below the data element: path [(local name, index)], and byte positions."""
    p = xml.parsers.expat.ParserCreate(namespace_separator=' ')
    stack = []  # [local, start, gt, child counts per name, has child element, path]
    found = []
    state = {'data_depth': None}

    def start(name, attrs):
        local = name.split(' ')[-1]
        at = p.CurrentByteIndex
        gt = start_tag_end(data, at)
        if stack:
            stack[-1][4] = True
        path = None
        if state['data_depth'] is not None and len(stack) > state['data_depth']:
            parent = stack[-1]
            index = parent[3].get(local, 0)
            parent[3][local] = index + 1
            path = (parent[5] or []) + [(local, index)]
        if state['data_depth'] is None and local == 'data' and stack and stack[-1][0] == 'datasets':
            state['data_depth'] = len(stack)
            path = []
        stack.append([local, at, gt, {}, False, path])

    def end(name):
        local, at, gt, _, has_child, path = stack.pop()
        if path and not has_child:
            empty = data[gt - 1:gt] == b'/'
            found.append({'path': path, 'start': at, 'gt': gt, 'close': p.CurrentByteIndex, 'empty': empty})

    p.StartElementHandler = start
    p.EndElementHandler = end
    p.Parse(data, True)
    return found


def escape(text):
    for a, b in (('&', '&amp;'), ('<', '&lt;'), ('>', '&gt;'), ('"', '&quot;'), ("'", '&apos;')):
        text = text.replace(a, b)
    return text


def expected_text(data, chosen):
    out = data
    for leaf, value in sorted(chosen, key=lambda c: -c[0]['start']):
        v = escape(value).encode()
        if leaf['empty']:
            head = data[leaf['start']:leaf['gt']].rstrip(b'/').rstrip()
            tag = re.match(rb'<([^\s/>]+)', head).group(1)
            end = leaf['gt'] + 1
            out = out[:leaf['start']] + head + b'>' + v + b'</' + tag + b'>' + out[end:]
        else:
            out = out[:leaf['gt'] + 1] + v + out[leaf['close']:]
    return out


def hunks(a, b, tmp):
    fa, fb = os.path.join(tmp, 'a.txt'), os.path.join(tmp, 'b.txt')
    with open(fa, 'wb') as f:
        f.write(a.replace(b'<', b'\n<'))
    with open(fb, 'wb') as f:
        f.write(b.replace(b'<', b'\n<'))
    out = run(['diff', fa, fb]).stdout.decode()
    return sum(1 for line in out.splitlines() if re.match(r'^\d+(,\d+)?[acd]\d+(,\d+)?$', line))


def xpath_of(path):
    steps = ''.join(f'/*[local-name()="{n}"][{i + 1}]' for n, i in path)
    return '//*[local-name()="datasets"]/*[local-name()="data"]' + steps


def ui_kinds(xdp_file):
    """Field name -> the element name of its ui child, from the generated template."""
    import xml.etree.ElementTree as ET
    kinds = {}
    for e in ET.parse(xdp_file).iter():
        if e.tag.endswith('}field') and e.get('name'):
            for ui in e:
                if ui.tag.endswith('}ui') and len(ui):
                    kinds[e.get('name')] = ui[0].tag.split('}')[-1]
    return kinds


def peer_inputs(pdfs):
    """Per file, field name -> value of the first input after the field's named box, per the pdf.js peer
    (one run for every file: starting it costs several times what a form does)."""
    r = run(['node', PEER, *pdfs])
    lines = r.stdout.decode().splitlines()
    if len(lines) != len(pdfs):
        raise RuntimeError(f'the peer gave {len(lines)} results for {len(pdfs)} files: {r.stderr.decode()[-400:]}')
    shown = []
    for line in lines:
        doc = json.loads(line)
        if 'error' in doc:
            raise RuntimeError(doc['error'])
        values = {}
        for page in doc['pages']:
            current = None
            for e in page:
                if e['name'] == 'input':
                    if current and current not in values:
                        values[current] = e['value']
                    current = None
                elif e['field'] and e['name'] == 'div':
                    current = e['field']
        shown.append(values)
    return shown


tmp = tempfile.mkdtemp(prefix='folivane-xfa-data-')
try:
    gen = os.path.join(tmp, 'gen')
    run([FIXTURES, gen + '/dynamic', '--count', '12', '--seed', '700', '--mix', 'dynamic', '--peer-readable'], check=True)
    run([FIXTURES, gen + '/static', '--count', '6', '--seed', '800', '--mix', 'static', '--peer-readable'], check=True)
    run([FIXTURES, gen + '/merge', '--count', '6', '--seed', '900', '--mix', 'merge'], check=True)
    files = sorted(os.path.join(d, f) for d in (gen + '/dynamic', gen + '/static', gen + '/merge')
                   for f in os.listdir(d) if f.endswith('.pdf'))
    checked = peer_checked = total_values = 0
    # (name, form, filled copy, values set) for the pdf.js peer, read in one run after the loop.
    for_peer = []
    for n, pdf in enumerate(files):
        name = os.path.relpath(pdf, gen)
        obj = datasets_object(pdf)
        before = stream_text(pdf, obj)
        candidates = leaves(before)
        if not candidates:
            continue
        rng = random.Random(n)
        count = min(len(candidates), 1 + n % 3)
        kinds = ui_kinds(pdf[:-4] + '.xdp')
        # Numeric fields get numbers, which pdf.js shows; every other value
        # carries the characters that need escaping.
        chosen = [(leaf, f'{n}{k}.5' if kinds.get(leaf['path'][-1][0]) == 'numericEdit' else
                   f'v{n}.{k} & <b> "q" \'a\' \u00e9') for k, leaf in enumerate(rng.sample(candidates, count))]
        out = os.path.join(tmp, f'out-{n}.pdf')
        args = [TOOL, 'xfa-data', pdf, '--out', out]
        for leaf, value in chosen:
            args += ['--set', '.'.join(f'{s}[{i}]' for s, i in leaf['path']) + '=' + value]
        r = run(args)
        if r.returncode != 0:
            fail(f'{name}: xfa-data --set failed: {r.stderr.decode()}')
            continue
        result = json.loads(r.stdout)
        if result['datasets'] != 'patched' or result['set'] != count:
            fail(f'{name}: {result}')
        if datasets_object(out) != obj:
            fail(f'{name}: the datasets text moved from object {obj}')
        after = stream_text(out, obj)
        if after != expected_text(before, chosen):
            fail(f'{name}: the packet differs outside the patched elements')
        h = hunks(before, after, tmp)
        if h != count:
            fail(f'{name}: diff shows {h} hunks for {count} values')
        text_file = os.path.join(tmp, 'after.xml')
        with open(text_file, 'wb') as f:
            f.write(after)
        lint = run(['xmllint', '--noout', text_file])
        if lint.returncode != 0:
            fail(f'{name}: xmllint refuses the packet: {lint.stderr.decode()}')
        sep = '@@SEP@@'
        expr = 'concat(' + f', "{sep}", '.join(f'string({xpath_of(leaf["path"])})' for leaf, _ in chosen) + ', "")'
        got = run(['xmllint', '--xpath', expr, text_file]).stdout.decode().removesuffix('\n').split(sep)
        if got != [v for _, v in chosen]:
            fail(f'{name}: xmllint reads {got}, expected {[v for _, v in chosen]}')
        check = run(['qpdf', '--check', out])
        if check.returncode != 0:
            fail(f'{name}: qpdf --check: {check.stdout.decode()} {check.stderr.decode()}')
        info = run(['pdfinfo', out]).stdout.decode()
        if not re.search(r'^Form:\s+XFA$', info, re.M):
            fail(f'{name}: pdfinfo does not say Form: XFA')
        if have_peer and '/merge/' not in pdf:
            for_peer.append((name, pdf, out, chosen))
        checked += 1
        total_values += count

    if for_peer:
        shown = peer_inputs([f for _, pdf, out, _ in for_peer for f in (pdf, out)])
        for k, (name, pdf, out, chosen) in enumerate(for_peer):
            original, written = shown[2 * k], shown[2 * k + 1]
            for leaf, value in chosen:
                field = leaf['path'][-1][0]
                if len(leaf['path']) != 2 or field not in original:
                    continue  # not a top-level field the peer shows as an input
                peer_checked += 1
                if written.get(field) != value:
                    fail(f'{name}: pdf.js shows {written.get(field)!r} in {field}, expected {value!r}')

    # A value that is not there: status 1, and an existing OUT is left as it was.
    out = os.path.join(tmp, 'kept.pdf')
    with open(out, 'wb') as f:
        f.write(b'keep')
    r = run([TOOL, 'xfa-data', files[0], '--set', 'form1[0].nothing[3]=x', '--out', out])
    if r.returncode != 1 or b'no value at' not in r.stderr:
        fail(f'a missing path: status {r.returncode}, {r.stderr.decode()}')
    with open(out, 'rb') as f:
        if f.read() != b'keep':
            fail('a failed --set changed OUT')
    r = run([TOOL, 'xfa-data', files[0], '--set', 'form1=x'])
    if r.returncode != 2:
        fail(f'--set without --out: status {r.returncode}')

    print(f'{checked} documents, {total_values} values patched; {peer_checked} values read back by pdf.js'
          + ('' if have_peer else ' (pdf.js peer not installed)'))
    if checked < 20 or (have_peer and peer_checked < 5):
        fail(f'too little was checked: {checked} documents, {peer_checked} peer values')
finally:
    shutil.rmtree(tmp, ignore_errors=True)

sys.exit(1 if failures else 0)
