#!/usr/bin/env python3
"""The yardsticks of xfa_scripts_bench: the same 10,051-node form (the
generator mirrors BigForm in xfa_scripts_bench.cpp) written as a template,
then (1) xmllint --xpath finding the near, far and shared names of the
FormCalc lookups, one process per batch of 100 lookups, per lookup; and (2)
a Python reading of the host's implicit search (the three phases over the
template with lxml, nearest enclosing scope first) for the host lookups,
per resolution. Needs xmllint and python3-lxml (/usr/bin/python3)."""
import os, subprocess, tempfile, time

from lxml import etree

NS = 'http://www.xfa.org/schema/xfa-template/3.3/'


def template():
    parts = [f'<template xmlns="{NS}"><subform name="form1">']
    for s in range(50):
        parts.append('<subform name="section">')
        for g in range(10):
            parts.append('<subform name="group">' + ''.join(f'<field name="f{f}"/>' for f in range(19)) + '</subform>')
        parts.append(f'<field name="s{s}_total"/></subform>')
    parts.append('</subform></template>')
    return ''.join(parts)


def xmllint_per_lookup(path, exprs):
    start = time.perf_counter()
    for i in range(0, len(exprs), 100):
        batch = exprs[i:i + 100]
        query = 'concat(' + ', '.join(f'count({e})' for e in batch) + ', "")'
        subprocess.run(['xmllint', '--xpath', query, path], check=True, capture_output=True)
    return (time.perf_counter() - start) / len(exprs)


with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, 'big.xml')
    with open(path, 'w') as out:
        out.write(template())
    T = '/*[local-name()="template"]/*[@name="form1"]'
    near = [f'{T}/*[@name="section"][{i % 50 + 1}]/*[@name="group"][{i // 50 % 10 + 1}]/*[@name="f7"]'
            for i in range(1000)]
    far = [f'//*[@name="s{49 - i % 50}_total"]' for i in range(1000)]
    shared = ['//*[@name="f5"]' for _ in range(1000)]
    for label, exprs in (('near', near), ('far', far), ('shared', shared)):
        print(f'xmllint {label}: {xmllint_per_lookup(path, exprs) * 1e6:.1f} us per lookup')

    doc = etree.parse(path)
    fields = [g[0] for g in doc.iter(f'{{{NS}}}subform') if g.get('name') == 'group']

    def named(node, name, depth=0, out=None):
        out = [] if out is None else out
        if depth > 15 or len(out) >= 32:
            return out
        for c in node:
            if len(out) > 31:
                break
            if c.get('name') == name:
                out.append(c)
            else:
                named(c, name, depth + 1, out)
        return out

    def order(cands):
        return sorted(cands, key=lambda e: (0, 0) if e.tag.endswith('field') else (1, -len(e)))

    def implicit(scope, name):
        for phase in (1, 2, 3):
            node = scope
            for _ in range(17):
                if phase == 2:
                    if node.get('name') == name:
                        return [node]
                else:
                    found = order(named(node, name))
                    if found and (phase == 3 or len(found[0]) > 0):
                        return found
                node = node.getparent()
                if node is None or not isinstance(node.tag, str) or node.tag == f'{{{NS}}}template':
                    break
        return []

    start = time.perf_counter()
    count = 0
    for s in range(20):
        node = fields[(s * 37) % 500]
        for i in range(100):
            name = f's{(s + i) % 50}_total' if i % 4 == 0 else 'group' if i % 4 == 1 else f'f{i % 19}'
            implicit(node, name)
            count += 1
    print(f'python implicit search: {(time.perf_counter() - start) / count * 1e6:.1f} us per resolution')
