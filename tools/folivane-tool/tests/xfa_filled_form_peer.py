#!/usr/bin/env python3
"""A real filled dynamic XFA form against pdf.js (tests/xfa-peer, a black box):
the pages, the text of the first page and the fields of each page.

usage: xfa_filled_form_peer.py FOLIVANE_TOOL SOURCE_DIR FORM.pdf [--min-f1 0.9] [--max-missing 0] [--report]

- page count: the session's (`xfa-fields`) and the drawn conversion's
  (`xfa-flatten`, read by pdfinfo) against the peer's;
- page-1 text: the words pdftotext reads from page 1 of our conversion
  against the words pdf.js puts on its page 1 (texts, values of inputs and
  text areas, the selected value of lists; the options of a list are not
  shown), as an F1 of the two multisets;
- fields per page: the form controls the peer shows on each page (not
  hidden or invisible) against the visible fields our session places there,
  and how many of the peer's named fields our session places on the same
  page, and of those how many are open to typing (the rest are protected by
  the form's access, which pdf.js draws as inputs all the same).

Without --report the run fails unless the page counts agree, every shown
value agrees, the F1 reaches
--min-f1 and at most --max-missing of the fields the peer shows are not
placed by our session on their page (0: every one is).
Exit 77 without Node, the peer, pdftotext or the form.
"""
import argparse
import collections
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from xfa_peer_setup import peer_script_or_skip

ap = argparse.ArgumentParser()
ap.add_argument('tool')
ap.add_argument('source')
ap.add_argument('form')
ap.add_argument('--min-f1', type=float, default=0.9)
ap.add_argument('--max-missing', type=int, default=0)
ap.add_argument('--report', action='store_true', help='print the figures and exit 0 whatever they are')
args = ap.parse_args()

if not os.path.exists(args.form):
    print(f'skipped: {args.form} is not here')
    sys.exit(77)
PEER = peer_script_or_skip(args.source)
PEER_DIR = os.path.dirname(PEER)
if not shutil.which('pdftotext') or not shutil.which('pdfinfo'):
    print('skipped: pdftotext or pdfinfo (poppler-utils) is missing')
    sys.exit(77)

# The peer's field reading lives with the field comparison.
spec = importlib.util.spec_from_file_location('compare_fields', os.path.join(PEER_DIR, 'compare-fields.py'))
compare_fields = importlib.util.module_from_spec(spec)
spec.loader.exec_module(compare_fields)

CONTROLS = compare_fields.CONTROLS
WORD = re.compile(r'\w+', re.UNICODE)


def words(text):
    return collections.Counter(w.lower() for w in WORD.findall(text or ''))


def f1(ours, theirs):
    common = sum((ours & theirs).values())
    if not common:
        return 0.0
    precision, recall = common / sum(ours.values()), common / sum(theirs.values())
    return 2 * precision * recall / (precision + recall)


def peer_page_text(entries):
    parts = []
    for e in entries:
        if e['name'] == 'option':
            continue
        if e['name'] == 'textarea':
            parts.append(e.get('text') or e.get('value') or '')
        elif e['name'] in ('#text', 'p', 'span', 'input', 'select'):
            parts.append(e.get('value') or '')
    return ' '.join(parts)


peer_run = subprocess.run(['node', PEER, args.form], capture_output=True, text=True)
theirs = json.loads(peer_run.stdout)
if 'error' in theirs:
    print(f'peer refused the form: {theirs["error"]}')
    sys.exit(1)

mine = json.loads(subprocess.run([args.tool, 'xfa-fields', args.form, '--json'], capture_output=True, text=True,
                                 check=True).stdout)
with tempfile.TemporaryDirectory() as scratch:
    flat = os.path.join(scratch, 'flat.pdf')
    subprocess.run([args.tool, 'xfa-flatten', args.form, flat], check=True, capture_output=True)
    info = subprocess.run(['pdfinfo', flat], capture_output=True, text=True, check=True).stdout
    flat_pages = int(re.search(r'^Pages:\s+(\d+)', info, re.M).group(1))
    page1 = subprocess.run(['pdftotext', '-f', '1', '-l', '1', flat, '-'], capture_output=True, text=True,
                           check=True).stdout

# What pdf.js does not show (hidden or invisible, itself or a container) is
# no field the user meets there, nor text they read.
shown = dict(theirs, pages=[[e for e in page if not e.get('hidden')] for page in theirs['pages']])
peer_pages = theirs['numPages']
text_f1 = f1(words(page1), words(peer_page_text(shown['pages'][0]) if shown['pages'] else ''))
print(f'pages: peer {peer_pages}, our session {mine["pageCount"]}, our conversion {flat_pages}')
print(f'page-1 text F1 (pdftotext of our conversion against pdf.js): {text_f1:.3f}')

leaf = lambda f: f['somPath'].rsplit('.', 1)[-1].split('[', 1)[0]
placed = [f for f in mine['fields'] if not f['hidden'] and f['page'] is not None]
ours_per_page = collections.Counter(f['page'] for f in placed)
open_by_page = collections.defaultdict(collections.Counter)
placed_by_page = collections.defaultdict(collections.Counter)
for f in placed:
    placed_by_page[f['page']][leaf(f)] += 1
    if not f['readOnly'] and f['fieldType'] != 'Button':
        open_by_page[f['page']][leaf(f)] += 1
peer_named = compare_fields.peer_fields(shown, {leaf(f) for f in mine['fields']})
peer_named_by_page = collections.defaultdict(collections.Counter)
for name, _, page, _ in peer_named:
    peer_named_by_page[page][name] += 1

# pdf.js draws a field the form protects (access protected or readOnly) as
# an input all the same; ours lists it read-only. Such a field counts as
# shown, not as open.
missing_total = read_only_total = 0
print('page  peer controls shown  our placed fields  peer named fields  placed in ours there  open to typing')
for p in range(max(peer_pages, mine['pageCount'])):
    controls = sum(1 for e in shown['pages'][p] if e['name'] in CONTROLS) if p < len(shown['pages']) else 0
    named = peer_named_by_page[p]
    found = sum((named & placed_by_page[p]).values())
    opened = sum((named & open_by_page[p]).values())
    missing_total += sum(named.values()) - found
    read_only_total += found - opened
    print(f'{p + 1:>4}  {controls:>19}  {ours_per_page[p]:>17}  {sum(named.values()):>17}  {found:>20}  {opened:>14}')
print(f'{read_only_total} of the peer\'s fields are read-only by the form\'s access in ours')

# Values: each named field the peer shows against ours of that name on that
# page, in order; the peer's own ways of showing a number or a date
# (compare-fields.py) are no disagreement.
values_by_page = collections.defaultdict(lambda: collections.defaultdict(list))
for f in placed:
    values_by_page[f['page']][leaf(f)].append(f)
same_values = 0
value_disagreements = []
for name, value, page, _ in peer_named:
    candidates = values_by_page[page][name]
    if not candidates:
        continue
    f = candidates.pop(0)
    # pdf.js shows a text without its trailing blanks.
    if f['value'].rstrip() == value.rstrip() or compare_fields.explain(f['fieldType'], f['value'], value):
        same_values += 1
    else:
        value_disagreements.append((page + 1, name, f['value'], value))
print(f'values: {same_values} of {len(peer_named)} equal to the peer\'s'
      + (f'; differing (page, field, ours, peer): {value_disagreements}' if value_disagreements else ''))

ok = (peer_pages == mine['pageCount'] == flat_pages and text_f1 >= args.min_f1 and missing_total <= args.max_missing
      and not value_disagreements)
print(f'{"agree" if ok else "disagree"}: page counts {"equal" if peer_pages == mine["pageCount"] == flat_pages else "differ"}, '
      f'F1 {text_f1:.3f} (floor {args.min_f1}), {missing_total} peer fields not placed in ours on their page')
sys.exit(0 if ok or args.report else 1)
