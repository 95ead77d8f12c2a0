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
       [--classes]

--classes sorts the forms that differ by the page boundary where the two
engines first part, and counts the fields each class moves (until the
engines meet again at a page both start with the same field):
  break to a page area already broken to: a second break to the same page
    area starts a new page here; the peer stays on the page (it keeps only
    the first break to each page area);
  keep-next chain: the peer does not keep rows with the next at all;
  peer runs up to 3 points past the bottom: the peer lets a row end about
    2 points below the content area; the layout allows half a point inside
    a container and none at the top level;
  repeated row without data: the peer lays out one empty row, the layout
    none (the merger's instance for scripts is hidden).
The cases are in paginate_test.cpp. --breaks 0 and --keeps 0 leave the
page breaks and the keep-next chains out and keep the other draws of a
seed; --notes 0 leaves out the long fixed-height texts (it draws fewer, so
its forms differ more).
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

from xfa_peer_setup import peer_script_or_skip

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
ap.add_argument('--classes', action='store_true', help='sort the disagreements into classes and count them')
args = ap.parse_args()

PEER = peer_script_or_skip(args.source)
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
        # What --classes reads: every token in document order with its kind
        # and section, and what each section holds.
        self.order = []
        self.sections = {}

    def token(self, kind, section=None):
        self.counter += 1
        self.order.append((f'f{self.counter}', kind, section))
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
        t, d = self.field('title', 540, 20, self.token('title') + ' ' + self.text(3))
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
            hd, hdd = self.field('head', 540, 18, self.token('head', sec) + ' section')
            parts.append(hd.replace('<ui>', keep + '<ui>', 1))
            sdata.append(hdd)
            if r.random() < args.notes:
                words = r.randint(40, 400)
                lines = max(1, words // 8)
                nt, ntd = self.field('note', 540, 12 * min(lines, 30), self.token('note', sec) + ' ' + self.text(words))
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
            self.sections[sec] = dict(break_before='breakBefore' in parts[0], keep_head=bool(keep),
                                      keep_rows=bool(row_keep), rows=n)
            for _ in range(n):
                sdata.append('<row>' + ''.join(f'<c{c}>{self.token("row", sec)}</c{c}>' for c in range(cols)) + '</row>')
            after = f'<breakAfter targetType="pageArea" target="#{last_area}"/>' if r.random() < 0.15 * args.breaks else ''
            self.sections[sec]['break_after'] = bool(after)
            body.append(f'<subform name="{sec}" layout="tb" w="540pt"><bind match="dataRef" ref="$.{sec}"/>'
                        f'{"".join(parts)}{after}</subform>')
            data.append(f'<{sec}>{"".join(sdata)}</{sec}>')
        ft, fd = self.field('total', 540, 20, self.token('total') + ' total')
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


def pages_of_fields(doc, boxes=None):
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
                if boxes is not None:
                    boxes.setdefault(tok, (n['y'], n['h']))
            stack.extend(n['children'])
    return doc['page_count'], where, doc['truncated']


def difference_class(form, boxes, i):
    """Why the i-th token of the form is the first on another page than in the peer: the feature at the
    page boundary where the two engines part (the classes the usage names)."""
    t, kind, sec, ours_page, peer_page = form.compared[i]
    _, pkind, psec, ours_prev, peer_prev = form.compared[i - 1] if i else (None, None, None, 0, 0)
    ours_new, peer_new = ours_page != ours_prev, peer_page != peer_prev
    info, pinfo = form.sections.get(sec, {}), form.sections.get(psec, {})
    if (kind == 'head' and info.get('break_before')) or (psec and psec != sec and pinfo.get('break_after')):
        return 'break to a page area already broken to' if ours_new and not peer_new else 'break: other'
    # The sections met on our page so far, and this one: a repeated row without data shows once in the peer.
    start = i
    while start > 0 and form.compared[start - 1][3] == ours_page:
        start -= 1
    met = {c[2] for c in form.compared[start:i + 1] if c[2]} | ({psec} if psec else set())
    if sec is None and kind == 'total':
        met |= set(form.sections)
    if any(form.sections[m]['rows'] == 0 for m in met):
        return 'repeated row without data'
    if (kind == 'row' and info.get('keep_rows')) or (kind == 'head' and info.get('keep_head')) or \
            (pkind == 'head' and pinfo.get('keep_head') and not peer_new):
        return 'keep-next chain'
    if ours_new and not peer_new and i:
        y, h = boxes[form.compared[i - 1][0]]
        area = list(form.area_h.values())
        over = y + h + boxes[t][1] - (36 + (area[0] if ours_prev == 0 else area[-1]))
        if 0 < over <= 3:
            return 'peer runs up to 3 points past the bottom'
    if kind == 'note' or pkind == 'note':
        return 'fixed-height text'
    return f'other ({pkind} -> {kind})'


def classify(form, boxes, ow, pw):
    """Attributes every field on another page to the class of the boundary where the engines last parted
    (they meet again where both start a page at the same field with the same page number)."""
    form.compared = [(t, k, sec, ow.get(t), pw.get(t)) for t, k, sec in form.order if t in pw and t in ow]
    first, fields, state = None, {}, None
    for i, (t, k, sec, o, p) in enumerate(form.compared):
        if state is None and o != p:
            state = difference_class(form, boxes, i)
            first = first or state
        elif state is not None and o == p and i and form.compared[i - 1][3] != o and form.compared[i - 1][4] != p:
            state = None
        if state is not None and o != p:
            fields[state] = fields.get(state, 0) + 1
    return first, fields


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
classes = {}  # class -> [forms it parts first, fields it moves, forms of another page count, seeds]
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
            form.boxes = {}
            oc, ow, trunc = pages_of_fields(doc, form.boxes)
            broken += [f'{seed}: {b}' for b in invariants(doc, area_h)]
        except (RuntimeError, json.JSONDecodeError, subprocess.TimeoutExpired) as e:
            errors.append(f'{seed}: {e}')
            continue
        if args.no_peer:
            forms += 1
            continue
        laid_out.append((seed, pdf, oc, ow, trunc, form))
    shown = peer_docs([pdf for _, pdf, _, _, _, _ in laid_out]) if laid_out else []
    for (seed, pdf, oc, ow, trunc, form), theirs in zip(laid_out, shown):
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
        if args.classes and (oc != pc or moved):
            cls, attributed = classify(form, form.boxes, ow, pw)
            cls = cls or 'page count only'
            entry = classes.setdefault(cls, [0, 0, 0, []])
            entry[0] += 1
            entry[2] += oc != pc
            entry[3].append(seed)
            for c, n in attributed.items():
                classes.setdefault(c, [0, 0, 0, []])[1] += n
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
if classes:
    print(f'{"class of the first difference":42} {"forms":>5} {"of them pages":>13} {"fields moved":>12}  seeds')
    for c, (nf, nm, npc, seeds) in sorted(classes.items(), key=lambda kv: -kv[1][1]):
        print(f'{c:42} {nf:5} {npc:13} {nm:12}  {" ".join(map(str, seeds[:6]))}')
pc_pct = 100.0 * same_count / forms if forms else 0
pf_pct = 100.0 * same_page / fields if fields else 0
print(f'{"courier" if args.courier else "mixed fonts"}: {forms} forms, equal page count on {same_count} '
      f'({pc_pct:.1f} %); {fields} fields, same page for {same_page} ({pf_pct:.1f} %); {len(errors)} errors; '
      f'{len(broken)} broken geometric invariants of ours')
ok = forms > 0 and not errors and not broken and (args.no_peer or pc_pct >= args.min_pages and pf_pct >= args.min_fields)
print('1 passed, 0 failed' if ok else '0 passed, 1 failed')
sys.exit(0 if ok else 1)
