#!/usr/bin/env python3
"""Where a page begins inside long texts: folivane-tool xfa-layout against
pdf.js (tests/xfa-peer, a black box) on generated single-column flowed
forms whose only long content is text in Courier 10 pt: a title, then text
fields (or text draws) of 1 to 60 lines. Every line is short and ends with
an explicit line break, so both engines break the lines alike (pdf.js
wraps a long Courier line at other places than the width rule does), and
every line starts with a token of its own ("k3l17": text 3, line 17).

For each page of the peer the first line on it is compared with the first
line our layout puts on the page of the same number: the agreement figure.
The texts are growable (minH), fixed exactly as tall as their lines (h), or
draws (minH); --shape picks one, the default takes turns.

What the peer does with a text that does not fit is counted too: a text
shown on more than one of its pages (a split), and a page whose content
runs past the content area. Each disagreement is put in a class:
  ours splits, the peer moves the text whole: our page begins with a line
    inside a text, the peer's with the first line of a text (the rules cut
    a text by lines; the case is Pagination.TextTallerThanTheRoomLeftSplitsByLines);
  the peer needs more pages: where it moves texts whole it makes pages we
    do not;
  after an earlier difference of the form: the pages that follow the first
    difference (the engines rarely meet again);
  other.

usage: xfa_text_split_peer.py FOLIVANE_TOOL SOURCE_DIR [--count N] [--seed S] [--shape minH|h|draw]
       [--keep DIR]
Exits 0 when every form was laid out by both engines (the figure is a
record, not a floor), 77 without the peer or pikepdf.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

from xfa_peer_setup import peer_script_or_skip

ap = argparse.ArgumentParser()
ap.add_argument('tool')
ap.add_argument('source')
ap.add_argument('--count', type=int, default=20)
ap.add_argument('--seed', type=int, default=1240)
ap.add_argument('--shape', choices=['minH', 'h', 'draw'])
ap.add_argument('--keep')
args = ap.parse_args()

PEER = peer_script_or_skip(args.source)
try:
    import pikepdf
except ImportError:
    print('skipped: pikepdf is not installed')
    sys.exit(77)

SHAPES = ('minH', 'h', 'draw')
FONT = '<font typeface="Courier" size="10pt"/>'


def build(seed):
    r = random.Random(seed)
    shape = args.shape or SHAPES[seed % 3]
    area_h = r.choice([300, 420, 560])
    texts, data = [], ['<title>title</title>']
    for k in range(r.randint(1, 6)):
        lines = r.choice([1, 3, 6, 12, 25, 40, 60])
        value = '\n'.join(f'k{k}l{j} ' + ' '.join(r.choice(['alpha', 'beta', 'gamma', 'delta']) for _ in range(4))
                          for j in range(lines))
        if shape == 'draw':
            texts.append(f'<draw name="t{k}" w="540pt" minH="12pt"><value><text>{value}</text></value>{FONT}'
                         '<para vAlign="top"/></draw>')
        else:
            size = 'minH="12pt"' if shape == 'minH' else f'h="{12 * lines}pt"'
            texts.append(f'<field name="t{k}" w="540pt" {size}><ui><textEdit multiLine="1"/></ui>{FONT}'
                         f'<para vAlign="top"/><bind match="dataRef" ref="$.t{k}"/></field>')
            data.append(f'<t{k}>{value}</t{k}>')
    template = (f'<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="tb" '
                f'locale="en_US"><pageSet><pageArea name="Page1" id="Page1"><contentArea x="36pt" y="36pt" '
                f'w="540pt" h="{area_h}pt"/><medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>'
                f'<field name="title" w="540pt" h="20pt"><ui><textEdit/></ui>{FONT}'
                f'<bind match="dataRef" ref="$.title"/></field>{"".join(texts)}</subform></template>')
    xdp = ('<?xml version="1.0" encoding="UTF-8"?>\n<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'
           f'{template}<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>'
           f'{"".join(data)}</form1></xfa:data></xfa:datasets></xdp:xdp>')
    return shape, area_h, xdp


def make_pdf(xdp, path):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    # pdf.js measures growable text with the form's default font; without
    # one it fails on every growable text ("Cannot read properties of
    # undefined (reading 'length')").
    helv = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica))
    pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(
        Fields=pikepdf.Array(), XFA=pikepdf.Stream(pdf, xdp.encode('utf-8')),
        DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv))))
    pdf.Root.NeedsRendering = True
    pdf.save(path)


def token(line):
    t = line.split(' ', 1)[0]
    return t if t == 'title' or (t.startswith('k') and 'l' in t) else None


def ours(pdf):
    """The token of the first text line on each page."""
    r = subprocess.run([args.tool, 'xfa-layout', pdf, '--json'], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.strip())
    firsts = []
    for page in json.loads(r.stdout)['pages']:
        first = None
        stack = list(reversed(sorted(page['nodes'], key=lambda n: n['y'])))
        while stack and first is None:
            n = stack.pop()
            for line in (n['content'] or {}).get('lines') or []:
                first = first or token(line)
            stack.extend(reversed(n['children']))
        firsts.append(first)
    return firsts


def peer_docs(pdfs):
    r = subprocess.run(['node', PEER, *pdfs], capture_output=True, text=True, timeout=120 * len(pdfs))
    lines = r.stdout.splitlines()
    if len(lines) != len(pdfs):
        return [RuntimeError(f'peer: {len(lines)} results for {len(pdfs)} files: {r.stderr[-300:]}')] * len(pdfs)
    return [json.loads(line) for line in lines]


def peer(doc, area_h):
    """The token of the first text line on each page, the texts shown on more than one page, and the pages
    whose content runs past the area."""
    if isinstance(doc, Exception):
        raise doc
    if 'error' in doc:
        raise RuntimeError('peer: ' + doc['error'])
    firsts, seen, split, overrun = [], {}, 0, 0
    for i, page in enumerate(doc['pages']):
        first = None
        for e in page:
            if e['field'] == 'form1' and (e['height'] or 0) > area_h + 0.5:
                overrun += 1
            text = e.get('text') or e.get('value')
            if not text:
                continue
            toks = [t for t in map(token, text.split('\n')) if t]
            first = first or (toks[0] if toks else None)
            for t in toks[:1] if toks[:1] != ['title'] else []:
                k = t.split('l')[0]
                if seen.setdefault(k, i) != i:
                    split += 1
        firsts.append(first)
    return firsts, split, overrun


tmp = args.keep or tempfile.mkdtemp(prefix='folivane-xfa-text-split-peer-')
os.makedirs(tmp, exist_ok=True)
errors, diffs = [], []
totals = {s: [0, 0, 0, 0, 0, 0] for s in SHAPES}  # forms, pages, agree, peer splits, peer overruns, ours splits
classes = {}
try:
    made = []
    for k in range(args.count):
        seed = args.seed + k
        shape, area_h, xdp = build(seed)
        pdf = os.path.join(tmp, f'{seed}.pdf')
        make_pdf(xdp, pdf)
        made.append((seed, shape, area_h, pdf))
    for (seed, shape, area_h, pdf), doc in zip(made, peer_docs([m[3] for m in made])):
        try:
            o = ours(pdf)
            p, split, overrun = peer(doc, area_h)
        except (RuntimeError, json.JSONDecodeError, subprocess.TimeoutExpired) as e:
            errors.append(f'{seed}: {e}')
            continue
        t = totals[shape]
        t[0] += 1
        t[3] += split
        t[4] += overrun
        t[5] += sum(1 for f in o if f and f != 'title' and not f.endswith('l0'))
        parted = False
        for i, pf in enumerate(p):
            t[1] += 1
            of = o[i] if i < len(o) else None
            if of == pf:
                t[2] += 1
                continue
            if parted:
                cls = 'after an earlier difference of the form'
            elif of is None:
                cls = 'the peer needs more pages (it moves texts whole)'
            elif of != 'title' and not of.endswith('l0') and pf and pf.endswith('l0'):
                cls = 'ours splits, the peer moves the text whole'
            else:
                cls = 'other'
            parted = True
            classes[cls] = classes.get(cls, 0) + 1
            diffs.append(f'{seed} ({shape}, area {area_h}) page {i + 1}: ours begins {of}, peer {pf}')
finally:
    if not args.keep:
        shutil.rmtree(tmp, ignore_errors=True)
for d in diffs[:30]:
    print('DIFF:', d)
for e in errors[:10]:
    print('ERROR:', e)
for c, n in sorted(classes.items(), key=lambda kv: -kv[1]):
    print(f'{c}: {n} pages')
pages = agree = 0
for s, (nf, np_, na, ps, po, os_) in totals.items():
    if nf:
        print(f'{s}: {nf} forms, {np_} pages of the peer, the same first line on {na} ({100.0 * na / np_:.1f} %); '
              f'the peer split {ps} texts and ran past the area on {po} pages; our pages beginning inside a text: {os_}')
    pages += np_
    agree += na
print(f'all: {pages} pages, the same first line on {agree} ({100.0 * agree / pages if pages else 0:.1f} %); '
      f'{len(errors)} errors')
ok = pages > 0 and not errors
print('1 passed, 0 failed' if ok else '0 passed, 1 failed')
sys.exit(0 if ok else 1)
