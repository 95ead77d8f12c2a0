#!/usr/bin/env python3
"""folivane-tool xfa-layout against pdf.js (tests/xfa-peer, a black box) on
generated dynamic forms that run over many pages: sections of repeated rows
(0 to 500 records), long wrapped texts, page breaks before and after,
keep-next titles, overflow leaders, one or two page areas. pdf.js paginates
XFA itself, so both engines' page count and the page of every field are
compared. Every field value starts with a token of its own ("f12"), which
finds the field in both outputs.

With --courier every text is set in Courier, which both engines measure
alike; otherwise texts use Helvetica and Times too, where the peer measures
with its own font data and texts wrapped near a page bottom may fall
differently.

usage: xfa_paginate_peer.py FOLIVANE_TOOL SOURCE_DIR [--count N] [--seed S] [--courier]
       [--min-pages P] [--min-fields F] [--keep DIR] [--notes R] [--breaks S] [--keeps S]

--notes 0, --breaks 0 and --keeps 0 leave out the long fixed-height texts,
the page breaks and the keep-next chains, where the layout's rules and the
peer differ by design (the cases are in paginate_test.cpp), so that each
difference class is measured by leaving it out (--breaks and --keeps keep
the other draws of a seed; --notes 0 draws fewer, so its forms differ more).
Exits 0 when at least P % of forms agree on the page count and F % of the
fields on their page (defaults 90 and 95), 77 without the peer.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

ap = argparse.ArgumentParser()
ap.add_argument('tool')
ap.add_argument('source')
ap.add_argument('--count', type=int, default=12)
ap.add_argument('--seed', type=int, default=1250)
ap.add_argument('--courier', action='store_true')
ap.add_argument('--min-pages', type=float, default=90)
ap.add_argument('--min-fields', type=float, default=95)
ap.add_argument('--keep')
ap.add_argument('--no-peer', action='store_true', help='check only the geometric invariants of our pages')
ap.add_argument('--breaks', type=float, default=1.0, help='scale of the break chances')
ap.add_argument('--notes', type=float, default=0.4, help='share of sections with a long text field')
ap.add_argument('--keeps', type=float, default=1.0, help='scale of the keep-next chances')
args = ap.parse_args()

PEER = os.path.join(args.source, 'tests', 'xfa-peer', 'xfa-peer.mjs')
if not shutil.which('node') or not os.path.exists(
        os.path.join(args.source, 'tests', 'xfa-peer', 'node_modules', 'pdfjs-dist', 'legacy', 'build', 'pdf.mjs')):
    print('skipped: the pdf.js peer is not installed (scripts/setup installs it)')
    sys.exit(77)
try:
    import pikepdf
except ImportError:
    print('skipped: pikepdf is not installed')
    sys.exit(77)

WORDS = ('alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau '
         'upsilon phi chi psi omega form page field total amount invoice').split()


class Form:
    def __init__(self, seed, courier):
        self.rng = random.Random(seed)
        self.courier = courier
        self.counter = 0
        self.data = []

    def token(self):
        self.counter += 1
        return f'f{self.counter}'

    def font(self):
        faces = ['Courier'] if self.courier else ['Courier', 'Helvetica', 'Times']
        return f'<font typeface="{self.rng.choice(faces)}" size="10pt"/>'

    def text(self, words):
        return ' '.join(self.rng.choice(WORDS) for _ in range(words))

    def field(self, name, w, h, value):
        # Explicit data references, as form designers write them: the
        # pagination keeps content bound so on every page area.
        return (f'<field name="{name}" w="{w}pt" h="{h}pt"><ui><textEdit multiLine="1"/></ui>{self.font()}'
                f'<para vAlign="top"/><bind match="dataRef" ref="$.{name}"/></field>'), \
            f'<{name}>{escape(value)}</{name}>'

    def build(self):
        r = self.rng
        two = r.random() < 0.5
        h1 = r.choice([300, 420, 560, 700])
        h2 = r.choice([300, 420, 560, 700])
        self.area_h = {'First': h1, 'Rest': h2} if two else {'Page1': h1}
        if two:
            areas = (f'<pageArea name="First" id="First"><occur max="1"/><contentArea x="36pt" y="36pt" w="540pt" '
                     f'h="{h1}pt"/><medium stock="letter" short="612pt" long="792pt"/></pageArea>'
                     f'<pageArea name="Rest" id="Rest"><contentArea x="36pt" y="36pt" w="540pt" h="{h2}pt"/>'
                     f'<medium stock="letter" short="612pt" long="792pt"/></pageArea>')
        else:
            areas = (f'<pageArea name="Page1" id="Page1"><contentArea x="36pt" y="36pt" w="540pt" h="{h1}pt"/>'
                     f'<medium stock="letter" short="612pt" long="792pt"/></pageArea>')
        # Breaks name the page area they go to: pdf.js ignores a page-area
        # break without target.
        last_area = 'Rest' if two else 'Page1'
        body, data = [], []
        t, d = self.field('title', 540, 20, self.token() + ' ' + self.text(3))
        body.append(t)
        data.append(d)
        total_rows = r.choice([0, 3, 10, 40, 120, 250, 500])
        sections = r.randint(1, 3)
        for s in range(sections):
            sec = f's{s}'
            parts, sdata = [], []
            if s > 0 and r.random() < 0.25 * args.breaks:
                parts.append(f'<breakBefore targetType="pageArea" target="#{last_area}"/>')
            keep = '<keep next="contentArea"/>' if r.random() < 0.5 * args.keeps else ''
            hd, hdd = self.field('head', 540, 18, self.token() + ' section')
            parts.append(hd.replace('<ui>', keep + '<ui>', 1))
            sdata.append(hdd)
            if r.random() < args.notes:
                words = r.randint(40, 400)
                lines = max(1, words // 8)
                nt, ntd = self.field('note', 540, 12 * min(lines, 30), self.token() + ' ' + self.text(words))
                parts.append(nt)
                sdata.append(ntd)
            n = total_rows // sections
            rh = r.choice([14, 18, 24, 30])
            cols = r.randint(1, 3)
            cells = ''.join(self.field(f'c{c}', 540 // cols, rh, '')[0] for c in range(cols))
            row_keep = '<keep next="contentArea"/>' if r.random() < 0.15 * args.keeps else ''
            parts.append(f'<subform name="row" layout="lr-tb" w="540pt">{row_keep}<occur min="0" max="-1"/>'
                         f'<bind match="dataRef" ref="$.row[*]"/>{cells}'
                         f'</subform>')
            for _ in range(n):
                sdata.append('<row>' + ''.join(f'<c{c}>{self.token()}</c{c}>' for c in range(cols)) + '</row>')
            after = f'<breakAfter targetType="pageArea" target="#{last_area}"/>' if r.random() < 0.15 * args.breaks else ''
            body.append(f'<subform name="{sec}" layout="tb" w="540pt"><bind match="dataRef" ref="$.{sec}"/>'
                        f'{"".join(parts)}{after}</subform>')
            data.append(f'<{sec}>{"".join(sdata)}</{sec}>')
        ft, fd = self.field('total', 540, 20, self.token() + ' total')
        body.append(ft)
        data.append(fd)
        template = (f'<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="tb" '
                    f'locale="en_US"><pageSet>{areas}</pageSet>{"".join(body)}</subform></template>')
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'
                f'{template}<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>'
                f'{"".join(data)}</form1></xfa:data></xfa:datasets></xdp:xdp>')


def make_pdf(xdp, path):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    pdf.Root.AcroForm = pdf.make_indirect(
        pikepdf.Dictionary(Fields=pikepdf.Array(), XFA=pikepdf.Stream(pdf, xdp.encode('utf-8'))))
    pdf.Root.NeedsRendering = True
    pdf.save(path)


def token_of(value):
    if not value:
        return None
    t = value.split(' ', 1)[0]
    return t if t.startswith('f') and t[1:].isdigit() else None


def ours(pdf):
    r = subprocess.run([args.tool, 'xfa-layout', pdf, '--json'], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.strip())
    doc = json.loads(r.stdout)
    return doc


def invariants(doc, area_h):
    """Our pages against the geometry rules: every top-level node inside its
    content area (a page holding a single node may be a forced one), flowed
    top-level nodes in order without overlap, every field token on one page
    or, when split, on consecutive pages."""
    bad = []
    pages_of = {}
    for i, page in enumerate(doc['pages']):
        h = area_h[page['page_area']]
        last = 36.0
        for n in page['nodes']:
            if len(page['nodes']) > 1 and (n['y'] < 36 - 1e-6 or n['y'] + n['h'] > 36 + h + 1 + 1e-6):
                bad.append(f'page {i}: {n["name"]} at {n["y"]}+{n["h"]} outside the area')
            if n['y'] < last - 1e-6:
                bad.append(f'page {i}: {n["name"]} overlaps the node above')
            last = n['y'] + n['h']
        stack = list(page['nodes'])
        while stack:
            n = stack.pop()
            c = n['content'] or {}
            tok = token_of(c.get('field') or (c.get('lines') or [None])[0])
            if n['kind'] == 'field' and tok:
                pages_of.setdefault(tok, []).append(i)
            elif n['kind'] == 'field' and c.get('lines'):
                pages_of.setdefault(('rest', n['form_node']), []).append(i)
            stack.extend(n['children'])
    for tok, ps in pages_of.items():
        if isinstance(tok, str) and len(ps) != 1:
            bad.append(f'{tok} on pages {ps}')
    return bad


def pages_of_fields(doc):
    where = {}
    for i, page in enumerate(doc['pages']):
        stack = list(page['nodes'])
        while stack:
            n = stack.pop()
            c = n['content'] or {}
            v = c.get('field') or (c.get('lines') or [None])[0]
            tok = token_of(v)
            if n['kind'] == 'field' and tok:
                where.setdefault(tok, i)  # a split field counts on the page it starts
            stack.extend(n['children'])
    return doc['page_count'], where, doc['truncated']


def peer_docs(pdfs):
    """The peer's view of each file, from one run over all of them (starting it costs several times what a
    form does; two minutes a file at most): a document, or the error to report for that file."""
    try:
        r = subprocess.run(['node', PEER, *pdfs], capture_output=True, text=True, timeout=120 * len(pdfs))
    except subprocess.TimeoutExpired as e:
        return [e] * len(pdfs)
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


def peer(doc):
    if isinstance(doc, Exception):
        raise doc
    if 'error' in doc:
        raise RuntimeError('peer: ' + doc['error'])
    where = {}
    for i, page in enumerate(doc['pages']):
        for e in page:
            tok = token_of(e.get('value') or e.get('text'))
            if tok:
                where.setdefault(tok, i)
    return doc['numPages'], where


tmp = args.keep or tempfile.mkdtemp(prefix='folivane-xfa-paginate-peer-')
os.makedirs(tmp, exist_ok=True)
forms = same_count = fields = same_page = 0
errors, diffs, broken = [], [], []
try:
    # (seed, file, our page count, our page of each field, truncation) for the peer, read in one run.
    laid_out = []
    for k in range(args.count):
        seed = args.seed + k
        form = Form(seed, args.courier)
        xdp = form.build()
        area_h = form.area_h
        pdf = os.path.join(tmp, f'{seed}.pdf')
        make_pdf(xdp, pdf)
        try:
            doc = ours(pdf)
            oc, ow, trunc = pages_of_fields(doc)
            broken += [f'{seed}: {b}' for b in invariants(doc, area_h)]
        except (RuntimeError, json.JSONDecodeError, subprocess.TimeoutExpired) as e:
            errors.append(f'{seed}: {e}')
            continue
        if args.no_peer:
            forms += 1
            continue
        laid_out.append((seed, pdf, oc, ow, trunc))
    shown = peer_docs([pdf for _, pdf, _, _, _ in laid_out]) if laid_out else []
    for (seed, pdf, oc, ow, trunc), theirs in zip(laid_out, shown):
        try:
            pc, pw = peer(theirs)
        except (RuntimeError, json.JSONDecodeError, subprocess.TimeoutExpired) as e:
            errors.append(f'{seed}: {e}')
            continue
        forms += 1
        same_count += oc == pc
        moved = [t for t in pw if ow.get(t) != pw[t]]
        fields += len(pw)
        same_page += len(pw) - len(moved)
        if oc != pc or moved:
            first = moved[0] if moved else None
            diffs.append(f'{seed}: pages ours {oc} peer {pc}; {len(moved)}/{len(pw)} fields on another page'
                         + (f' (first {first}: ours {ow.get(first)} peer {pw[first]})' if first else '')
                         + (f'; truncated {trunc}' if trunc else ''))
finally:
    if not args.keep:
        shutil.rmtree(tmp, ignore_errors=True)
for d in diffs[:40]:
    print('DIFF:', d)
for e in errors[:10]:
    print('ERROR:', e)
for b in broken[:20]:
    print('INVARIANT:', b)
pc_pct = 100.0 * same_count / forms if forms else 0
pf_pct = 100.0 * same_page / fields if fields else 0
print(f'{"courier" if args.courier else "mixed fonts"}: {forms} forms, equal page count on {same_count} '
      f'({pc_pct:.1f} %); {fields} fields, same page for {same_page} ({pf_pct:.1f} %); {len(errors)} errors; '
      f'{len(broken)} broken geometric invariants of ours')
ok = forms > 0 and not errors and not broken and (args.no_peer or pc_pct >= args.min_pages and pf_pct >= args.min_fields)
print('1 passed, 0 failed' if ok else '0 passed, 1 failed')
sys.exit(0 if ok else 1)
