#!/usr/bin/env python3
"""The XFA forms of other projects' test files against pdf.js (tests/xfa-peer,
a black box): which of the layout's harder constructs each form holds, and
how ours and the peer lay those out.

usage: external_forms.py FOLIVANE_TOOL SOURCE_DIR [FORM.pdf ...]

Without forms it takes every PDF of /work/shared/corpus/external/ that
carries XFA packets. For each form it prints:
- pages (our session, the peer) and the fields each places per page;
- the constructs of its template: page areas with several content areas
  (columns), table subforms with columnWidths, repeatable subforms (what an
  added instance binds to), lists open to several choices, turned nodes
  (rotate), and the scripts that add or remove instances or set presence;
- for turned nodes, our turned page boxes (xfa-layout --json) beside what the
  peer does with them (a CSS rotate on the node's wrapper, or nothing);
- for the other constructs, where present, the counts the dedicated
  comparisons check on generated forms (xfa_columns_peer.py, fill-peers.py).

It compares what it can and says what a form does not hold; it never
passes a construct the form lacks. Exit 77 without Node or the peer.
"""
import collections
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

if len(sys.argv) < 3:
    print(__doc__)
    sys.exit(2)
TOOL, SOURCE = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, 'tools', 'folivane-tool', 'tests'))
from xfa_peer_setup import peer_script_or_skip  # noqa: E402

PEER = peer_script_or_skip(SOURCE)
CONTROLS = {'input', 'select', 'textarea'}


def run(args):
    return subprocess.run(args, capture_output=True, text=True)


def has_xfa(pdf):
    r = run([TOOL, 'xfa-packets', pdf, '--json'])
    if r.returncode != 0:
        return False
    try:
        return any(p['name'] == 'template' for p in json.loads(r.stdout).get('packets', []))
    except json.JSONDecodeError:
        return False


def local(tag):
    return tag.rsplit('}', 1)[-1]


def template_of(pdf, scratch):
    run([TOOL, 'xfa-packets', pdf, '--dump', scratch])
    found = [f for f in os.listdir(scratch) if f.endswith('template.xml')]
    return ET.parse(os.path.join(scratch, found[0])).getroot() if found else None


def constructs(root):
    c = collections.Counter()
    for el in root.iter():
        tag = local(el.tag)
        if tag == 'pageArea' and sum(1 for k in el if local(k.tag) == 'contentArea') > 1:
            c['page areas with several content areas'] += 1
        elif tag == 'subform' and el.get('layout') == 'table':
            c['tables'] += 1
            if el.get('columnWidths'):
                c['tables with columnWidths'] += 1
        elif tag == 'subform':
            occur = next((k for k in el if local(k.tag) == 'occur'), None)
            if occur is not None and occur.get('max', '1') != '1':
                c['repeatable subforms'] += 1
        elif tag == 'choiceList' and el.get('open') == 'multiSelect':
            c['lists open to several choices'] += 1
        elif tag == 'script' and el.text:
            for call in ('addInstance', 'removeInstance', 'setInstances'):
                if call in el.text:
                    c[f'scripts calling {call}'] += 1
            if re.search(r'\.presence\s*=', el.text):
                c['scripts setting presence'] += 1
        if el.get('rotate') not in (None, '0'):
            c[f'turned {tag}s'] += 1
    return c


def turned_nodes(layout):
    """(page, name, degrees, turned page box, upright box in its parent) of every turned node, in document
    order."""
    out = []

    def walk(node, page, px, py):
        if 'rotate' in node:
            out.append((page, node['name'], node['rotate'], node['turned'],
                        (node['x'] - px, node['y'] - py, node['w'], node['h'])))
        for child in node['children']:
            walk(child, page, node['x'], node['y'])

    for page in layout['pages']:
        for node in page['nodes']:
            walk(node, page['page'], 0, 0)
    return out


def peer_turned(peer):
    """(page, name, degrees, upright box in its parent) of every node whose wrapper the peer turns: the
    wrapper carries the CSS rotate, the named node after it the same box."""
    out = []
    for p, page in enumerate(peer['pages']):
        for i, e in enumerate(page[:-1]):
            m = re.match(r'rotate\((-?[0-9.]+)deg\)', e.get('transform', ''))
            if not m:
                continue
            named = page[i + 1]
            out.append((p + 1, named['field'], round(-float(m.group(1))) % 360,
                        (e['left'], e['top'], e['width'], e['height'])))
    return out


def main():
    forms = sys.argv[3:] or sorted(f for f in glob.glob('/work/shared/corpus/external/*.pdf') if has_xfa(f))
    if not forms:
        print('skipped: no XFA form found')
        sys.exit(77)
    for pdf in forms:
        print(f'== {os.path.basename(pdf)}')
        with tempfile.TemporaryDirectory() as scratch:
            root = template_of(pdf, scratch)
        if root is None:
            print('  no template packet')
            continue
        fields = json.loads(run([TOOL, 'xfa-fields', pdf, '--json']).stdout)
        layout = json.loads(run([TOOL, 'xfa-layout', pdf, '--json']).stdout)
        peer = json.loads(run(['node', PEER, pdf]).stdout.splitlines()[0])
        if 'error' in peer:
            print(f'  the peer refused it: {peer["error"]}')
            continue
        ours_per_page = collections.Counter(f['page'] for f in fields['fields'] if not f['hidden'] and
                                            f['page'] is not None)
        peer_pages = [[e for e in page if not e.get('hidden')] for page in peer['pages']]
        print(f'  pages: ours {fields["pageCount"]}, peer {peer["numPages"]}')
        print('  fields per page (ours / peer controls): ' + ', '.join(
            f'{ours_per_page[p]}/{sum(1 for e in peer_pages[p] if e["name"] in CONTROLS) if p < len(peer_pages) else 0}'
            for p in range(max(fields['pageCount'], len(peer_pages)))))
        found = constructs(root)
        for name in ('page areas with several content areas', 'tables with columnWidths', 'repeatable subforms',
                     'lists open to several choices', 'scripts calling addInstance', 'scripts calling removeInstance',
                     'scripts calling setInstances', 'scripts setting presence'):
            print(f'  {name}: {found[name] or "none"}')
        turned = {k: v for k, v in found.items() if k.startswith('turned ')}
        print(f'  turned nodes: {", ".join(f"{v} {k[7:]}" for k, v in turned.items()) or "none"}')
        ours, theirs = turned_nodes(layout), peer_turned(peer)
        if ours or theirs:
            print(f'  turned laid-out nodes: ours {len(ours)}, peer {len(theirs)}; e.g. ours ' + '; '.join(
                f'page {p} {name} {deg} deg -> page box ({box["x"]:.1f}, {box["y"]:.1f}) {box["w"]:.1f} x {box["h"]:.1f}'
                for p, name, deg, box, _ in ours[:2]))
            # The same node (page, name, in order) turned by the same angle
            # from the same upright box in its parent, within 1 pt.
            same = 0
            for (p, name, deg, _, local_box), (tp, tname, tdeg, tbox) in zip(ours, theirs):
                if (p, name, deg) == (tp, tname, tdeg) and all(abs(a - b) <= 1 for a, b in zip(local_box, tbox)):
                    same += 1
                else:
                    print(f'  differs: ours page {p} {name} {deg} {local_box}, peer page {tp} {tname} {tdeg} {tbox}')
            print(f'  turned alike (page, name, angle, upright box in its parent within 1 pt): {same} of '
                  f'{max(len(ours), len(theirs))}')


if __name__ == '__main__':
    main()
