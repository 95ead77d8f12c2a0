#!/usr/bin/env python3
"""folivane-tool xfa-template --json against lxml on 200 generated templates
with every construct on: per element the occurrence record of containers,
the page breaks, the keep flags and the binding, as the template readers'
rules give them from an lxml reading of the same text. Any disagreement is
reported with the element's path.

usage: xfa_template_structure.py FOLIVANE_TOOL XFA_FIXTURES
"""
import json, os, re, shutil, subprocess, sys, tempfile

TOOL, FIXTURES = sys.argv[1], sys.argv[2]
try:
    from lxml import etree
except ImportError:
    print('skipped: python3-lxml is not installed')
    sys.exit(77)

VISITED = {'subform', 'subformSet', 'area', 'exclGroup', 'field', 'draw', 'pageSet', 'pageArea'}
CONTAINERS = {'subform', 'subformSet', 'area', 'exclGroup'}
CONTENT = {'draw', 'field', 'subform', 'exclGroup'}
U32 = re.compile(r'\+?[0-9]+')


def local(e):
    return etree.QName(e).localname


def kids(e):
    return [c for c in e if isinstance(c.tag, str)]


def first(e, name):
    return next((c for c in kids(e) if local(c) == name), None)


def u32(text):
    # Digits with at most one leading "+"; nothing trimmed; at most 2^32 - 1.
    if text is None or not U32.fullmatch(text):
        return None
    v = int(text)
    return v if v <= 4294967295 else None


def occur(e):
    o = first(e, 'occur')
    if o is None:
        return {'min': 1, 'max': 1, 'initial': 1}
    lo = u32(o.get('min'))
    lo = 1 if lo is None else lo
    if o.get('max') == '-1':
        hi = None
    else:
        hi = u32(o.get('max'))
        hi = lo if hi is None else hi
    init = u32(o.get('initial'))
    init = lo if init is None else max(init, lo)
    if hi is not None:
        init = min(init, hi)
    return {'min': lo, 'max': hi, 'initial': init}


def breaks(e):
    cs = kids(e)
    before, before_target = False, None
    for c in cs:
        if local(c) in CONTENT:
            break
        if (local(c) == 'breakBefore' and c.get('targetType') == 'pageArea') or \
           (local(c) == 'break' and c.get('before') == 'pageArea'):
            before, before_target = True, c.get('target')
            break
    last = max([i for i, c in enumerate(cs) if local(c) in CONTENT], default=0)
    after, after_target = False, None
    for c in cs[last:]:
        if (local(c) == 'breakAfter' and c.get('targetType') == 'pageArea') or \
           (local(c) == 'break' and c.get('after') == 'pageArea'):
            after, after_target = True, c.get('target')
            break
    content_area = any(local(c) == 'breakBefore' and c.get('targetType') == 'contentArea' for c in cs)
    return {'before': before, 'after': after, 'content_area': content_area,
            'target': before_target if before_target is not None else after_target}


def keep(e):
    k = first(e, 'keep')
    get = (lambda a: False) if k is None else (lambda a: k.get(a) == 'contentArea')
    return {'next': get('next'), 'previous': get('previous'), 'intact': get('intact')}


def bind(e):
    b = first(e, 'bind')
    if b is None:
        return {'ref': None, 'none': False}
    if b.get('match') == 'none':
        return {'ref': None, 'none': True}
    ref = b.get('ref')
    return {'ref': None if ref is None else ref.strip(), 'none': False}


def expected(template):
    out = []
    def walk(e, path):
        for c in kids(e):
            if local(c) not in VISITED:
                continue
            p = f'{path}/{local(c)}[{c.get("name", "")}]'
            row = {'path': p, 'breaks': breaks(c), 'keep': keep(c), 'bind': bind(c)}
            if local(c) in CONTAINERS:
                row['occur'] = occur(c)
            out.append(row)
            walk(c, p)
    walk(template, '')
    return out


tmp = tempfile.mkdtemp(prefix='folivane-xfa-structure-')
failures = 0
counts = {'elements': 0, 'occur': 0, 'breaks': 0, 'keeps': 0, 'binds': 0}
try:
    subprocess.run([FIXTURES, tmp, '--count', '200', '--seed', '9000', '--constructs', 'all'], check=True,
                   capture_output=True)
    for name in sorted(f for f in os.listdir(tmp) if f.endswith('.xdp')):
        xdp = os.path.join(tmp, name)
        r = subprocess.run([TOOL, 'xfa-template', xdp, '--json'], capture_output=True, text=True)
        if r.returncode != 0:
            print(f'FAIL {name}: {r.stderr}')
            failures += 1
            continue
        ours = json.loads(r.stdout)
        template = etree.parse(xdp).getroot().xpath('*[local-name()="template"]')[0]
        want = expected(template)
        if [o['path'] for o in ours] != [w['path'] for w in want]:
            print(f'FAIL {name}: elements differ: ours {len(ours)}, lxml {len(want)}')
            failures += 1
            continue
        for o, w in zip(ours, want):
            got = {k: o[k] for k in w if k != 'path'}
            got['path'] = o['path']
            if got != w:
                print(f'FAIL {name} {w["path"]}: ours {got}, lxml {w}')
                failures += 1
            counts['elements'] += 1
            counts['occur'] += 'occur' in w and w['occur'] != {'min': 1, 'max': 1, 'initial': 1}
            counts['breaks'] += any(w['breaks'][k] for k in ('before', 'after', 'content_area'))
            counts['keeps'] += any(w['keep'].values())
            counts['binds'] += w['bind'] != {'ref': None, 'none': False}
    print(f'{counts["elements"]} elements of 200 templates agree with lxml: {counts["occur"]} with an occurrence '
          f'rule, {counts["breaks"]} with breaks, {counts["keeps"]} with keeps, {counts["binds"]} with a binding')
finally:
    shutil.rmtree(tmp, ignore_errors=True)
sys.exit(1 if failures else 0)
