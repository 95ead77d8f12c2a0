#!/usr/bin/env python3
"""folivane-tool xfa-som over merged forms.

1. A table over the merged invoice fixture (tests/fixtures/xfa/flowed-invoice.xdp):
   relative, absolute and class paths from the root and from a named node.
2. Every field's somExpression against libxml2: on generated forms whose
   <occur> elements are removed (so that template and merged form line up one
   to one), each field's somExpression becomes an XPath over the template
   packet (each step *[@name="n"][k+1] among same-named siblings) and
   `xmllint --xpath` must find exactly one element: the template field the
   field was merged from (the same place in document order, lxml counting).

usage: xfa_som.py FOLIVANE_TOOL XFA_FIXTURES SOURCE_DIR [--count N]
"""
import os, re, shutil, subprocess, sys, tempfile

TOOL, FIXTURES, SRC = sys.argv[1], sys.argv[2], sys.argv[3]
COUNT = int(sys.argv[sys.argv.index('--count') + 1]) if '--count' in sys.argv else 20
try:
    from lxml import etree
except ImportError:
    print('skipped: python3-lxml is not installed')
    sys.exit(77)
if not shutil.which('xmllint'):
    print('skipped: xmllint is not installed')
    sys.exit(77)

failures = []


def som(path, som_path, start=None):
    args = [TOOL, 'xfa-som', path] + (['--from', start] if start else []) + [som_path]
    r = subprocess.run(args, capture_output=True, text=True)
    rows = [line.split('\t') for line in r.stdout.splitlines()]
    return r.returncode, rows


INVOICE = os.path.join(SRC, 'tests/fixtures/xfa/flowed-invoice.xdp')
P = '$form.root[0].invoice[0]'
LINE = P + '.lines[0].line[{}]'
CASES = [
    # (from, path, status, [(somExpression, value)])
    (None, 'customer', 0, [(P + '.customer[0]', '"ACME & Co"')]),
    (None, 'line[*].qty', 0, [(LINE.format(i) + '.qty[0]', v) for i, v in enumerate(['10', '20', '5'])]),
    (None, 'lines.line[2].price', 0, [(LINE.format(2) + '.price[0]', '0.05')]),
    (None, 'line[1]', 0, [(LINE.format(1), 'null')]),
    (None, 'line[3]', 1, []),
    (None, 'xfa.form.root.invoice.customer', 0, [(P + '.customer[0]', '"ACME & Co"')]),
    (None, '$form.invoice.lines.line[*].item', 0,
     [(LINE.format(i) + '.item[0]', v) for i, v in enumerate(['"Bolts"', '"Nuts"', '"Washers"'])]),
    (None, 'customer.presence', 0, [(P + '.customer[0]', '"visible"')]),
    (None, '$data.invoice', 1, []),
    (None, '#area', 1, []),
    ('price', '$.rawValue', 0, [(LINE.format(0) + '.price[0]', '0.25')]),
    ('price', 'this.somExpression', 0, [(LINE.format(0) + '.price[0]', '"' + LINE.format(0) + '.price[0]"')]),
    # From the second line's price, the nearest item is its own sibling's.
    ('lines', 'item', 0, [(LINE.format(i) + '.item[0]', v) for i, v in enumerate(['"Bolts"', '"Nuts"', '"Washers"'])]),
    ('customer', 'lines.line[0].qty', 0, [(LINE.format(0) + '.qty[0]', '10')]),
]
for start, path, status, expected in CASES:
    rc, rows = som(INVOICE, path, start)
    got = [(r[3], r[4]) for r in rows]
    if rc != status or got != expected:
        failures.append(f'invoice {path!r} from {start}: status {rc}, {got}; expected {status}, {expected}')

OCCUR = re.compile(r'<occur\b[^>]*/>|<occur\b[^>]*>.*?</occur>', re.S)
TEMPLATE_NS = '{http://www.xfa.org/schema/xfa-template/3.3/}'


def xpath_of(som_expression):
    parts = som_expression.split('.')
    assert parts[0] == '$form' and parts[1] == 'root[0]', som_expression
    steps = []
    for part in parts[2:]:
        m = re.fullmatch(r'(.+)\[(\d+)\]', part)
        name, k = m.group(1), int(m.group(2))
        # The merger names the unnamed page set after its kind.
        test = 'local-name()="pageSet"' if name == 'pageSet' else f'@name="{name}"'
        steps.append(f'*[{test}][{k + 1}]')
    return '/*[local-name()="xdp"]/*[local-name()="template"]/' + '/'.join(steps)


forms = fields = skipped = 0
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run([FIXTURES, tmp, '--count', str(COUNT)], check=True, capture_output=True)
    for name in sorted(n for n in os.listdir(tmp) if n.endswith('.xdp')):
        text = open(os.path.join(tmp, name), encoding='utf-8').read()
        flat = os.path.join(tmp, 'flat-' + name)
        with open(flat, 'w', encoding='utf-8') as out:
            out.write(OCCUR.sub('', text))
        rc, rows = som(flat, '#field[*]')
        doc = etree.parse(flat)
        order = {e: i for i, e in enumerate(doc.getroot().iter())}
        template = doc.getroot().find(TEMPLATE_NS + 'template')
        expected = [order[e] for e in template.iter(TEMPLATE_NS + 'field')]
        if len(rows) != len(expected):
            skipped += 1
            print(f'{name}: {len(rows)} merged fields, {len(expected)} template fields; not one to one')
            continue
        forms += 1
        if not rows:
            continue
        # One xmllint run per form: for each field the number of matches and
        # the document position (elements before it) of the match.
        exprs = []
        for r in rows:
            xp = xpath_of(r[3])
            exprs += [f'count({xp})', '":"', f'count({xp}/preceding::*) + count({xp}/ancestor::*)', '" "']
        query = 'concat(' + ', '.join(exprs + ['""']) + ')'
        out = subprocess.run(['xmllint', '--xpath', query, flat], capture_output=True, text=True)
        answers = out.stdout.split()
        if out.returncode != 0 or len(answers) != len(rows):
            failures.append(f'{name}: xmllint failed: {out.stderr.strip()[:200]}')
            continue
        for r, answer, position in zip(rows, answers, expected):
            fields += 1
            count, at = answer.split(':')
            if count != '1' or int(float(at)) != position:
                failures.append(f'{name} {r[3]}: xmllint finds {count} element(s) at {at}, the field is at {position}')

for f in failures[:40]:
    print('FAIL', f)
print(f'{len(CASES)} invoice paths; {fields} fields of {forms} generated forms ({skipped} not one to one) '
      f'against xmllint: {len(failures)} disagreements')
sys.exit(1 if failures or forms == 0 else 0)
