#!/usr/bin/env python3
"""folivane-tool xfa-layout against pdf.js (tests/xfa-peer, a black box) on
generated flowed forms whose first page area has two columns (two content
areas side by side) and whose tables give varied columnWidths with spanning
cells (xfa-fixtures --constructs ...,columns,widths --peer-readable).

Two things must agree:
- where each field and draw lands: its page and the content area (left or
  right column, or the single area of a later page area) that holds it, in
  document order, so content flows into the second column before a new page
  is taken;
- the cell boxes of every table: each cell's width and height and its place
  in its row, each row's place in its table, within 1 pt.

pdf.js nests a flowed node inside the content area it lands in and gives it
a size but no position (the browser flows it); a cell's place is therefore
the sum of the widths of the cells before it in its row, and a row's the sum
of the heights of the rows before it in that part of its table.

usage: xfa_columns_peer.py FOLIVANE_TOOL XFA_FIXTURES SOURCE_DIR [--count N] [--seed S]
"""
import json
import os
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ET

from xfa_peer_setup import finish, fixture_comparison_args

args, PEER = fixture_comparison_args(count=24, seed=1)

# Nested flowed groups are left out: how the engines split a group across
# columns is another comparison's (xfa_paginate_peer.py).
CONSTRUCTS = 'fonts,paras,margins,borders,captions,draws,rows,tables,columns,widths'
TOLERANCE = 1.0


def pt(text):
    return float(text[:-2]) if text.endswith('pt') else float(text) * 72


def form_shape(xdp):
    """The content areas of each page area ((x, y, w, h) in order), the names of the tables, and every field
    and draw name."""
    areas, tables, leaves = {}, set(), set()
    for el in ET.parse(xdp).iter():
        tag = el.tag.rsplit('}', 1)[-1]
        if tag == 'pageArea':
            areas[el.get('name')] = [(pt(c.get('x')), pt(c.get('y')), pt(c.get('w')), pt(c.get('h')))
                                     for c in el if c.tag.endswith('}contentArea')]
        elif tag == 'subform' and el.get('layout') == 'table':
            tables.add(el.get('name'))
        elif tag in ('field', 'draw') and el.get('name'):
            leaves.add(el.get('name'))
    return areas, tables, leaves


def empty_rows(xdp):
    """Cells of the repeated rows (occur min 0) that the data holds no record for. pdf.js shows one instance
    of such a row; the merge keeps its one instance hidden (for scripts that add rows), so the peer's cells of
    it are left out of the comparison."""
    root = ET.parse(xdp).getroot()
    data = next((el for el in root.iter() if el.tag.endswith('}data')), None)
    records = {el.tag for el in data.iter()} if data is not None else set()
    cells = set()
    for el in root.iter():
        if not el.tag.endswith('}subform'):
            continue
        occur = next((c for c in el if c.tag.endswith('}occur')), None)
        if occur is not None and occur.get('min') == '0' and el.get('name') not in records:
            cells |= {el.get('name')} | {c.get('name') for c in el.iter() if c.tag.endswith(('}field', '}draw'))}
    return cells


def area_of(areas, x, y):
    for i, (ax, ay, aw, ah) in enumerate(areas):
        if ax - 0.5 <= x <= ax + aw + 0.5 and ay - 0.5 <= y <= ay + ah + 0.5:
            return i
    return None


def ours(pdf, shape):
    r = subprocess.run([args.tool, 'xfa-layout', pdf, '--json'], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.strip())
    areas, tables, leaves = shape
    placed, cells = [], []
    for page in json.loads(r.stdout)['pages']:
        page_areas = areas.get(page['page_area'], [])
        # A node stands in the content area of its top-level node, which
        # the pagination put at the area's origin or below it: a table
        # wider than its column reaches into the next one.
        stack = [(n, area_of(page_areas, n['x'], n['y'])) for n in reversed(page['nodes'])]
        while stack:
            n, a = stack.pop()
            if n['kind'] in ('field', 'draw') and n['name'] in leaves:
                if a is not None:  # fixed nodes of the page area lie outside its content areas
                    placed.append((n['name'], page['page'], a))
            if n['kind'] == 'subform' and n['name'] in tables:
                rows = []
                for row in n['children']:
                    rows.append((row['name'], row['y'] - n['y'],
                                 [(c['name'], c['x'] - row['x'], c['w'], c['h']) for c in row['children']]))
                cells.append((n['name'], page['page'], rows))
            stack.extend((c, a) for c in reversed(n['children']))
    return placed, cells


def peer(doc, shape):
    if isinstance(doc, Exception):
        raise doc
    if 'error' in doc:
        raise RuntimeError('peer: ' + doc['error'])
    areas, tables, leaves = shape
    all_areas = {a for list_ in areas.values() for a in list_}
    placed, cells = [], []
    for index, page in enumerate(doc['pages']):
        page_no = index + 1
        current = None  # the content area the entries stand in, by its index in its page area
        page_areas = []
        wrapper = None
        table = row = None
        for e in page:
            box = (e['left'], e['top'], e['width'], e['height'])
            if e['field'] is None:
                if box in all_areas:
                    page_areas = next(list_ for list_ in areas.values() if box in list_)
                    current = page_areas.index(box)
                    table = row = None
                if e['width'] is not None and e['height'] is not None:
                    wrapper = (e['width'], e['height'])
                continue
            name = e['field']
            if name in tables:
                table = (name, page_no, [])
                cells.append(table)
                row = None
            elif table is not None and name in leaves and row is not None:
                x = sum(c[2] for c in row[2])
                row[2].append((name, x, wrapper[0], wrapper[1]))
            elif table is not None and wrapper is not None and name not in leaves:
                y = sum(r[3] for r in table[2])
                row = (name, y, [], wrapper[1])
                table[2].append(row)
            if name in leaves and current is not None:
                placed.append((name, page_no, current))
            wrapper = None
    return placed, [(t, p, [(r[0], r[1], r[2]) for r in rows]) for t, p, rows in cells]


def peer_docs(pdfs):
    r = subprocess.run(['node', PEER, *pdfs], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    if len(lines) != len(pdfs):
        return [RuntimeError(f'peer: {len(lines)} results for {len(pdfs)} files: {r.stderr[-300:]}')] * len(pdfs)
    return [json.loads(line) for line in lines]


tmp = tempfile.mkdtemp(prefix='folivane-xfa-columns-peer-')
failures, fields, both_columns, cell_count = [], 0, 0, 0
try:
    subprocess.run([args.fixtures, tmp, '--count', str(args.count), '--seed', str(args.seed), '--mix', 'dynamic',
                    '--peer-readable', '--constructs', CONSTRUCTS], check=True, capture_output=True)
    names = sorted(name for name in os.listdir(tmp) if name.endswith('.pdf'))
    for name, doc in zip(names, peer_docs([os.path.join(tmp, name) for name in names])):
        pdf = os.path.join(tmp, name)
        shape = form_shape(pdf[:-4] + '.xdp')
        try:
            (o_placed, o_cells), (p_placed, p_cells) = ours(pdf, shape), peer(doc, shape)
        except (RuntimeError, json.JSONDecodeError) as e:
            failures.append(f'{name}: {e}')
            continue
        hidden = empty_rows(pdf[:-4] + '.xdp')
        p_placed = [p for p in p_placed if p[0] not in hidden]
        p_cells = [(t, p, [r for r in rows if r[0] not in hidden]) for t, p, rows in p_cells]
        p_cells = [c for c in p_cells if c[2]]
        o_cells = [c for c in o_cells if c[2]]
        fields += len(p_placed)
        if {a for _, p, a in p_placed if p == 1} == {0, 1}:
            both_columns += 1
        if o_placed != p_placed:
            diff = next(i for i, (a, b) in enumerate(zip(o_placed + [None] * 99, p_placed + [None] * 99)) if a != b)
            failures.append(f'{name}: placement differs from #{diff}: ours {o_placed[diff:diff + 3]}, '
                            f'peer {p_placed[diff:diff + 3]}')
        if len(o_cells) != len(p_cells):
            failures.append(f'{name}: {len(o_cells)} table parts, peer {len(p_cells)}')
            continue
        for (ot, op, orows), (pt_, pp, prows) in zip(o_cells, p_cells):
            where = f'{name} {ot} page {op}'
            if (ot, op) != (pt_, pp) or len(orows) != len(prows):
                failures.append(f'{where}: {len(orows)} rows, peer {pt_} page {pp} {len(prows)} rows')
                continue
            for (orow, oy, ocs), (prow, py, pcs) in zip(orows, prows):
                if abs(oy - py) > TOLERANCE:
                    failures.append(f'{where} {orow}: at y {oy}, peer {py}')
                if [c[0] for c in ocs] != [c[0] for c in pcs]:
                    failures.append(f'{where} {orow}: cells {[c[0] for c in ocs]}, peer {[c[0] for c in pcs]}')
                    continue
                for oc, pc in zip(ocs, pcs):
                    cell_count += 1
                    if any(abs(a - b) > TOLERANCE for a, b in zip(oc[1:], pc[1:])):
                        failures.append(f'{where} {orow} {oc[0]}: x, w, h ours {oc[1:]}, peer {pc[1:]}')
finally:
    shutil.rmtree(tmp, ignore_errors=True)
finish(failures,
       f'{fields} fields and draws placed, {both_columns} of {args.count} forms filling both columns of page 1, '
       f'{cell_count} table cells compared; {len(failures)} disagreements',
       fields > 0 and both_columns > 0 and cell_count > 0 and not failures)
