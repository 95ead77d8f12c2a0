#!/usr/bin/env python3
"""folivane-tool xfa-merge against pdf.js (tests/xfa-peer, a black box) on
generated forms with the merge mix: repeated rows bound to 0-50 records with
min/max/initial variations, nested subforms, exclusion groups, by-name,
global and dataRef bindings. Per form, the number of shown instances of each
repeated subform and the value of every shown text and numeric field are
compared; disagreements are counted by kind and listed with --list.

Our merge rules decide where the two engines differ (each kind has a hand-written
case in the merger's tests); the check fails only when fewer than 95 % of the
field values agree, or when a form fails to merge.

usage: xfa_merge_peer.py FOLIVANE_TOOL SOURCE_DIR [--count N] [--seed S] [--list] [--keep DIR]
"""
import argparse
import collections
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'bench', 'xfa-merge'))
from make_form import pdf_of  # noqa: E402

from xfa_peer_setup import peer_script_or_skip

ap = argparse.ArgumentParser()
ap.add_argument('tool')
ap.add_argument('source')
ap.add_argument('--count', type=int, default=8)
ap.add_argument('--seed', type=int, default=1)
ap.add_argument('--list', action='store_true')
ap.add_argument('--keep')
args = ap.parse_args()

PEER = peer_script_or_skip(args.source)

TNS = 'http://www.xfa.org/schema/xfa-template/3.3/'
OCCURS = [
    ('0', '-1', None), ('1', '-1', None), ('2', '5', None), ('0', '3', '2'), ('3', '-1', None),
    ('0', '50', None), ('1', '2', None), ('0', '1', None),
]
# Not in the mix: <occur min="0"/> without max. Its maximum is its minimum,
# so the row is not repeated (the XFA default maximum of 1 says the same),
# while pdf.js repeats it once per record; the merger's tests hold that case.


class Form:
    """One generated template with its data, built side by side."""

    def __init__(self, rng):
        self.rng = rng
        self.n = 0
        self.repeated = []  # names of repeatable subforms

    def name(self, stem):
        self.n += 1
        return f'{stem}{self.n}'

    def value(self, numeric):
        if numeric:
            return str(self.rng.randint(0, 99999))
        return self.rng.choice(['Alpha', 'Beta', 'Gamma', 'Delta', 'Main St', 'Total due'])

    def field(self, data, top):
        """A text or numeric field; returns the template text, adds its data."""
        name = self.name('f')
        numeric = self.rng.random() < 0.4
        ui = '<numericEdit/>' if numeric else '<textEdit/>'
        bind = ''
        kind = self.rng.random()
        if kind < 0.6:
            data.append((name, self.value(numeric)))
        elif kind < 0.7 and top is not None:
            bind = '<bind match="global"/>'
            top.append((name, self.value(numeric)))
        elif kind < 0.8:
            bind = f'<bind match="dataRef" ref="$.{name}Data"/>'
            data.append((name + 'Data', self.value(numeric)))
        elif kind < 0.9:
            bind = '<bind match="none"/>'
        default = f'<value><text>{self.value(False)}</text></value>' if self.rng.random() < 0.3 and not numeric else ''
        return (f'<field name="{name}" w="120pt" h="14pt"><ui>{ui}</ui>{default}{bind}</field>')

    def excl(self, data):
        name = self.name('choice')
        members = self.rng.randint(2, 4)
        out = f'<exclGroup name="{name}" layout="tb">'
        for i in range(members):
            out += (f'<field name="{self.name("opt")}" w="80pt" h="12pt"><ui><checkButton shape="round"/></ui>'
                    f'<items><text>{i + 1}</text><text>off</text></items></field>')
        out += '</exclGroup>'
        data.append((name, str(self.rng.randint(1, members))))
        return out

    def rows(self, data, top):
        outer, row = self.name('rows'), self.name('row')
        self.repeated.append(row)
        mn, mx, init = self.rng.choice(OCCURS)
        occur = f'<occur min="{mn}"' + (f' max="{mx}"' if mx else '') + (f' initial="{init}"' if init else '') + '/>'
        by_ref = self.rng.random() < 0.5
        bind = f'<bind match="dataRef" ref="$.{row}[*]"/>' if by_ref else ''
        cells = [self.name('cell') for _ in range(self.rng.randint(1, 3))]
        out = f'<subform name="{outer}" layout="tb"><subform name="{row}" layout="lr-tb" w="500pt">{occur}{bind}'
        for c in cells:
            out += f'<field name="{c}" w="120pt" h="14pt"><ui><textEdit/></ui></field>'
        out += '</subform></subform>'
        records = []
        for _ in range(self.rng.randint(0, 50)):
            records.append((row, [(c, self.value(self.rng.random() < 0.5)) for c in cells]))
        data.append((outer, records))
        return out

    def body(self, data, top, depth):
        out = ''
        for _ in range(self.rng.randint(2, 6)):
            r = self.rng.random()
            if r < 0.55:
                out += self.field(data, top)
            elif r < 0.7:
                out += self.excl(data)
            elif r < 0.85 and depth < 3:
                name = self.name('group')
                inner = []
                out += f'<subform name="{name}" layout="tb">' + self.body(inner, top, depth + 1) + '</subform>'
                data.append((name, inner))
            else:
                out += self.rows(data, top)
        return out


def esc(s):
    return s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')


def data_xml(items):
    out = ''
    for k, v in items:
        out += f'<{k}>' + (esc(v) if isinstance(v, str) else data_xml(v)) + f'</{k}>'
    return out


def generate(seed):
    rng = random.Random(seed)
    f = Form(rng)
    data, top = [], []
    body = f.body(data, top, 0) + f.rows(data, top)
    template = (f'<template xmlns="{TNS}"><subform name="form1" layout="tb" locale="en_US"><pageSet>'
                '<pageArea name="Page1"><contentArea x="18pt" y="18pt" w="576pt" h="756pt"/>'
                '<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>'
                f'{body}</subform></template>')
    datasets = ('<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>'
                + data_xml(data + top) + '</form1></xfa:data></xfa:datasets>')
    xdp = ('<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'
           + template + datasets + '</xdp:xdp>')
    return xdp, f.repeated


def ours(pdf, repeated):
    r = subprocess.run([args.tool, 'xfa-merge', pdf, '--json'], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.strip())
    tree = json.loads(r.stdout)
    fields, instances = [], collections.Counter()
    stack = [tree]
    while stack:
        n = stack.pop()
        if n['presence'] != 'visible':
            continue
        if n['kind'] == 'field' and n['ui_kind'] in (0, 7):
            fields.append((n['name'], n['value']))
        if n['kind'] == 'subform' and n['name'] in repeated:
            instances[n['name']] += 1
        stack.extend(reversed(n['children']))
    return fields, instances


def peer_docs(pdfs):
    """The peer's view of each file, from one run over all of them (starting it costs several times what a
    form does): a document, or the error to report for that file."""
    r = subprocess.run(['node', PEER, *pdfs], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    if len(lines) != len(pdfs):
        return [RuntimeError(f'peer: {len(lines)} results for {len(pdfs)} files: {r.stderr[-300:]}')] * len(pdfs)
    docs = []
    for line in lines:
        try:
            docs.append(json.loads(line))
        except json.JSONDecodeError as e:
            docs.append(e)
    return docs


def peer(doc, repeated, names):
    if isinstance(doc, Exception):
        raise doc
    if 'error' in doc:
        raise RuntimeError('peer: ' + doc['error'])
    fields, instances = [], collections.Counter()
    for page in doc['pages']:
        current = None
        for e in page:
            if e['name'] == 'input':
                if current in names:
                    fields.append((current, e['value'] or ''))
                current = None
            elif e['name'] == 'div' and e['field']:
                current = e['field']
                if current in repeated:
                    instances[current] += 1
    return fields, instances


def by_name(pairs):
    d = collections.defaultdict(list)
    for k, v in pairs:
        d[k].append(v)
    return d


tmp = args.keep or tempfile.mkdtemp(prefix='folivane-xfa-merge-peer-')
os.makedirs(tmp, exist_ok=True)
kinds = collections.Counter()
examples = collections.defaultdict(list)
agree = total = forms_counted = count_agree = count_total = 0
errors = []
try:
    # (file, repeated subforms, our fields and instances, names) for the peer, read in one run.
    merged = []
    for i in range(args.count):
        seed = args.seed + i
        xdp, repeated = generate(seed)
        path = os.path.join(tmp, f'{seed:05}.pdf')
        with open(path, 'wb') as f:
            f.write(pdf_of(xdp))
        try:
            ofields, oinst = ours(path, set(repeated))
        except RuntimeError as e:
            errors.append(f'{path}: ours: {e}')
            continue
        names = {k for k, _ in ofields} | {n for n in xdp.split('"') if n.startswith(('f', 'cell'))}
        merged.append((path, repeated, ofields, oinst, names))
    shown = peer_docs([path for path, *_ in merged]) if merged else []
    for (path, repeated, ofields, oinst, names), theirs in zip(merged, shown):
        try:
            pfields, pinst = peer(theirs, set(repeated), names)
        except (RuntimeError, json.JSONDecodeError) as e:
            errors.append(f'{path}: {e}')
            continue
        forms_counted += 1
        for r in repeated:
            count_total += 1
            if oinst[r] == pinst[r]:
                count_agree += 1
            else:
                kinds['instance count'] += 1
                examples['instance count'].append(f'{path} {r}: ours {oinst[r]}, peer {pinst[r]}')
        o, p = by_name(ofields), by_name(pfields)
        for name in sorted(set(o) | set(p)):
            ov, pv = o.get(name, []), p.get(name, [])
            for k in range(max(len(ov), len(pv))):
                total += 1
                a = ov[k] if k < len(ov) else None
                b = pv[k] if k < len(pv) else None
                if a is not None and b is not None and a == b:
                    agree += 1
                    continue
                if a is None:
                    kind = 'only in the peer'
                elif b is None:
                    kind = 'not shown by the peer'
                elif a == '':
                    kind = 'value only in the peer'
                elif b == '':
                    kind = 'value only ours'
                else:
                    kind = 'different'
                kinds[kind] += 1
                examples[kind].append(f'{path} {name}[{k}]: ours {a!r}, peer {b!r}')
finally:
    if not args.keep:
        shutil.rmtree(tmp, ignore_errors=True)

share = 100.0 * agree / total if total else 0.0
print(f'{forms_counted} forms: {agree} of {total} field values agree ({share:.1f} %), '
      f'instance counts {count_agree} of {count_total}')
for kind, n in kinds.most_common():
    print(f'  {kind}: {n}')
    if args.list:
        for e in examples[kind][:8]:
            print('    ' + e)
for e in errors:
    print('ERROR:', e)
ok = not errors and total > 0 and share >= 95.0
print('1 passed, 0 failed' if ok else '0 passed, 1 failed')
sys.exit(0 if ok else 1)
