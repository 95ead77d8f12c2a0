#!/usr/bin/env python3
"""folivane-tool xfa-layout against pdf.js (tests/xfa-peer, a black box) on
generated static forms (xfa-fixtures --mix static --peer-readable): one
positioned page of fields and draws, whose boxes come from template numbers
and anchors alone, so both engines must put every named field and draw at
the same page box, within 0.5 pt. On generated flowed forms (--mix dynamic
--peer-readable) the sizes of the fields and draws with a fixed w and h
must agree within 0.5 pt (their places depend on the flow, which the
pagination decides).

Table cells take the template's columnWidths, as pdf.js does, and a child of
a table that is no row (a left-to-right leader group) keeps its own layout.

pdf.js gives CSS boxes (1 px = 1 pt) relative to the enclosing positioned
element; a static form nests its boxes as page, content area, body subform,
node, so a node's page box is the sum of those offsets.

usage: xfa_layout_peer.py FOLIVANE_TOOL XFA_FIXTURES SOURCE_DIR [--count N] [--seed S]
"""
import json
import os
import re
import shutil
import subprocess
import tempfile

from xfa_peer_setup import finish, fixture_comparison_args

args, PEER = fixture_comparison_args(count=10, seed=900)


def ours(pdf, pages=1):
    """The page box of every named field, draw and image on the first `pages` pages (all with None); a node
    split over pages keeps the box of its first part."""
    r = subprocess.run([args.tool, 'xfa-layout', pdf, '--json'], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.strip())
    boxes = {}
    for page in json.loads(r.stdout)['pages'][:pages]:
        stack = list(reversed(page['nodes']))
        while stack:
            n = stack.pop()
            if n['kind'] in ('field', 'draw', 'image') and n['name'] and n['name'] not in boxes:
                boxes[n['name']] = (n['x'], n['y'], n['w'], n['h'])
            stack.extend(reversed(n['children']))
    return boxes


def fixed_sizes(xdp):
    """Names of the fields and draws whose template gives both w and h."""
    text = open(xdp, encoding='utf-8').read()
    return set(re.findall(r'<(?:field|draw) name="([^"]+)" w="[^"]+" h="[^"]+"', text))


def peer_docs(pdfs):
    """The peer's view of each file, from one run over all of them (starting it costs several times what a
    form does): a document, or the RuntimeError to report for that file."""
    r = subprocess.run(['node', PEER, *pdfs], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    if len(lines) != len(pdfs):
        return [RuntimeError(f'peer: {len(lines)} results for {len(pdfs)} files: {r.stderr[-300:]}')] * len(pdfs)
    docs = []
    for line in lines:
        try:
            docs.append(json.loads(line))
        except json.JSONDecodeError as e:
            docs.append(RuntimeError(f'peer: {e}'))
    return docs


def peer_sizes(doc):
    if isinstance(doc, Exception):
        raise doc
    if 'error' in doc:
        raise RuntimeError('peer: ' + doc['error'])
    sizes = {}
    for page in doc['pages']:
        wrapper = None  # a flowed node's size sits on the unnamed element around it
        for e in page:
            if e['field'] is None:
                wrapper = (e['width'], e['height']) if e['width'] is not None else wrapper
                continue
            size = (e['width'], e['height']) if e['width'] is not None else wrapper
            if size and size[1] is not None and e['field'] not in sizes:
                sizes[e['field']] = size
            wrapper = None
    return sizes


def peer(doc):
    if isinstance(doc, Exception):
        raise doc
    if 'error' in doc:
        raise RuntimeError('peer: ' + doc['error'])
    page = doc['pages'][0]
    area = next(e for e in page if e['field'] is None and e['left'] is not None)
    body = next(e for e in page if e['field'] == 'form1')
    ox, oy = area['left'] + body['left'], area['top'] + body['top']
    boxes = {}
    for e in page:
        if e['field'] and e['field'] not in ('form1', 'Page1') and e['left'] is not None and e['field'] not in boxes:
            boxes[e['field']] = (ox + e['left'], oy + e['top'], e['width'], e['height'])
    return boxes


tmp = tempfile.mkdtemp(prefix='folivane-xfa-layout-peer-')
checked, sized, failures = 0, {'dynamic': 0, 'layout': 0}, []
try:
    subprocess.run([args.fixtures, tmp, '--count', str(args.count), '--seed', str(args.seed), '--mix', 'static',
                    '--peer-readable'], check=True, capture_output=True)
    names = sorted(name for name in os.listdir(tmp) if name.endswith('.pdf'))
    for name, doc in zip(names, peer_docs([os.path.join(tmp, name) for name in names])):
        pdf = os.path.join(tmp, name)
        try:
            o, p = ours(pdf), peer(doc)
        except (RuntimeError, StopIteration, json.JSONDecodeError) as e:
            failures.append(f'{name}: {e}')
            continue
        for node, pb in p.items():
            if node not in o:
                failures.append(f'{name} {node}: not laid out by us')
                continue
            checked += 1
            ob = o[node]
            if any(abs(a - b) > 0.5 for a, b in zip(ob, pb) if b is not None):
                failures.append(f'{name} {node}: ours {ob}, peer {pb}')
    for mix in ('dynamic', 'layout'):
        flowed = os.path.join(tmp, mix)
        subprocess.run([args.fixtures, flowed, '--count', str(args.count), '--seed', str(args.seed), '--mix', mix,
                        '--peer-readable'], check=True, capture_output=True)
        names = sorted(name for name in os.listdir(flowed) if name.endswith('.pdf'))
        for name, doc in zip(names, peer_docs([os.path.join(flowed, name) for name in names])):
            pdf = os.path.join(flowed, name)
            try:
                o, p = ours(pdf, None), peer_sizes(doc)
            except (RuntimeError, json.JSONDecodeError) as e:
                failures.append(f'{mix} {name}: {e}')
                continue
            for node in sorted(fixed_sizes(pdf[:-4] + '.xdp')):
                if node not in o or node not in p:
                    continue
                sized[mix] += 1
                if abs(o[node][2] - p[node][0]) > 0.5 or abs(o[node][3] - p[node][1]) > 0.5:
                    failures.append(f'{mix} {name} {node}: ours {o[node][2:]}, peer {p[node]}')
finally:
    shutil.rmtree(tmp, ignore_errors=True)
finish(failures,
       f'{checked} positioned boxes and {sized["dynamic"]} + {sized["layout"]} fixed sizes of flowed forms '
       f'(dynamic + layout mix) compared, {len(failures)} disagreements',
       checked > 0 and all(sized.values()) and not failures)
