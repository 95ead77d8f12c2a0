#!/usr/bin/env python3
"""An independent reading of the host's implicit name search over XFA
templates, with lxml: the template's containers, fields, draws, page sets
and page areas are the form's nodes (below a wrapper root named "root"; an
unnamed page set is named "pageSet"), and the search runs its three phases
from a script's own element over them (nodes with content among the nearest
named descendants, then the element's own or an enclosing name, then any
named descendant; nearest scope first, at most 17 scopes, 16 levels and 32
candidates, fields before containers, larger containers first).

usage: host_resolve_reference.py DIR  (DIR holds NAME.xml templates)
prints: NAME <tab> owner's SOM path <tab> name <tab> answer's SOM path or "none"
for every element with a JavaScript script and every name of its template's nodes.
"""
import os, sys

from lxml import etree

NODES = {'subform', 'subformSet', 'area', 'exclGroup', 'field', 'draw', 'pageSet', 'pageArea'}


def local(e):
    return etree.QName(e).localname if isinstance(e.tag, str) else ''


class Node:
    def __init__(self, element, name, parent):
        self.element, self.name, self.parent, self.children = element, name, parent, []
        self.is_field = element is not None and local(element) == 'field'


def build(template):
    root = Node(None, 'root', None)
    stack = [(template, root)]
    while stack:
        element, node = stack.pop()
        kids = []
        for c in element:
            if local(c) not in NODES:
                continue
            name = c.get('name', 'pageSet' if local(c) == 'pageSet' else '')
            kids.append(Node(c, name, node))
        node.children = kids
        stack.extend((k.element, k) for k in kids)
    return root


def som(node):
    parts = []
    while node is not None:
        if node.name:
            k = 0
            if node.parent is not None:
                for c in node.parent.children:
                    if c is node:
                        break
                    if c.name == node.name:
                        k += 1
            parts.append(f'{node.name}[{k}]')
        node = node.parent
    return '$form' + ''.join('.' + p for p in reversed(parts))


def named(node, name, depth, out):
    if depth > 15 or len(out) >= 32:
        return
    for c in node.children:
        if len(out) > 31:
            return
        if c.name == name:
            out.append(c)
        else:
            named(c, name, depth + 1, out)


def ordered(cands):
    return sorted(cands, key=lambda n: (0, 0) if n.is_field else (1, -len(n.children)))


def implicit(scope, name):
    for phase in (1, 2, 3):
        node = scope
        for visited in range(1, 18):
            if phase == 2:
                if node.name == name:
                    return node
            else:
                found = []
                named(node, name, 0, found)
                found = ordered(found)
                if found and (phase == 3 or found[0].children):
                    return found[0]
            if node.parent is None:
                if phase == 3:
                    return None
                break
            if visited == 17:
                return None  # a binding error: nothing answers
            node = node.parent
    return None


def javascript(script):
    ct = (script.get('contentType') or '').strip().lower()
    return ct in ('text/javascript', 'application/javascript') or ct.endswith('/x-javascript')


for file in sorted(os.listdir(sys.argv[1])):
    if not file.endswith('.xml'):
        continue
    template = etree.parse(os.path.join(sys.argv[1], file)).getroot()
    root = build(template)
    nodes, stack = [], [root]
    while stack:
        n = stack.pop()
        nodes.append(n)
        stack.extend(reversed(n.children))
    names = sorted({n.name for n in nodes if n.name})
    for n in nodes:
        if n.element is None:
            continue
        holders = [c for c in n.element if local(c) in ('event', 'calculate', 'validate')]
        if not any(javascript(s) for h in holders for s in h if local(s) == 'script'):
            continue
        for name in names:
            answer = implicit(n, name)
            print(f'{file[:-4]}\t{som(n)}\t{name}\t{som(answer) if answer else "none"}')
