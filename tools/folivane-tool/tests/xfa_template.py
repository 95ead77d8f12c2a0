#!/usr/bin/env python3
"""folivane-tool xfa-template --json against libxml2 on 200 generated
templates with every construct on: per field the widget kind, access,
caption text and items that a reading of the same template with lxml XPath
gives under the readers' tables, per script the language of its own
contentType; and the numbers of FormCalc and JavaScript scripts against
xmllint's counts on the template.

usage: xfa_template.py FOLIVANE_TOOL XFA_FIXTURES
"""
import json, os, shutil, subprocess, sys, tempfile

TOOL, FIXTURES = sys.argv[1], sys.argv[2]
try:
    from lxml import etree
except ImportError:
    print('skipped: python3-lxml is not installed')
    sys.exit(77)
if not shutil.which('xmllint'):
    print('skipped: xmllint is not installed')
    sys.exit(77)

UI = {'checkButton': 1, 'button': 3, 'choiceList': 4, 'signature': 5, 'dateTimeEdit': 6, 'numericEdit': 7,
      'passwordEdit': 8, 'imageEdit': 9, 'barcode': 10}
ACCESS = {'readOnly': 1, 'protected': 2, 'nonInteractive': 3}
VISITED = {'subform', 'subformSet', 'area', 'exclGroup', 'field', 'draw', 'pageSet', 'pageArea'}


def local(e):
    return etree.QName(e).localname


def xp(e, path):
    return e.xpath(path)


def language(script):
    ct = script.get('contentType')
    if ct is None:
        return 'formcalc'
    ct = ct.strip().lower()
    if ct == '':
        return 'other'
    if ct.endswith('/x-formcalc'):
        return 'formcalc'
    if ct in ('text/javascript', 'application/javascript') or ct.endswith('/x-javascript'):
        return 'javascript'
    return 'other'


def expected_fields(template):
    out = []
    def walk(e, path):
        for c in e:
            if not isinstance(c.tag, str) or local(c) not in VISITED:
                continue
            p = f'{path}/{local(c)}[{c.get("name", "")}]'
            if local(c) == 'field':
                ui = xp(c, 'string(local-name(*[local-name()="ui"]/*[1]))')
                kind = UI.get(ui, 0)
                if ui == 'checkButton' and xp(c, 'string(*[local-name()="ui"]/*[1]/@shape)') == 'round':
                    kind = 2
                access = c.get('access')
                access = None if access is None else ACCESS.get(access.strip(), 0)
                caption = xp(c, 'string(*[local-name()="caption"]/*[local-name()="value"]/*[local-name()="text"])').strip()
                items = [[t.strip() for t in xp(i, '*/text()') if t.strip()] for i in xp(c, '*[local-name()="items"]')]
                display, save = [], []
                if len(items) == 1:
                    display = items[0]
                elif len(items) >= 2:
                    first_saves = xp(c, 'string(*[local-name()="items"][1]/@save)') == '1'
                    display, save = (items[1], items[0]) if first_saves else (items[0], items[1])
                scripts = [language(s) for s in xp(c, '*[local-name()="calculate" or local-name()="event"]'
                                                      '/*[local-name()="script"][1][normalize-space()!=""]')]
                out.append({'path': p, 'ui_kind': kind, 'access': access, 'caption': caption or None,
                            'display': display, 'save': save, 'scripts': scripts})
            walk(c, p)
    walk(template, '')
    return out


def xmllint_count(file, expr):
    r = subprocess.run(['xmllint', '--xpath', expr, file], capture_output=True, text=True)
    return int(float(r.stdout.strip() or 0))


tmp = tempfile.mkdtemp(prefix='folivane-xfa-template-')
failures = 0
try:
    subprocess.run([FIXTURES, tmp, '--count', '200', '--seed', '4000', '--constructs', 'all'], check=True,
                   capture_output=True)
    fields = scripts = 0
    for name in sorted(f for f in os.listdir(tmp) if f.endswith('.xdp')):
        xdp = os.path.join(tmp, name)
        r = subprocess.run([TOOL, 'xfa-template', xdp, '--json'], capture_output=True, text=True)
        if r.returncode != 0:
            print(f'FAIL {name}: {r.stderr}')
            failures += 1
            continue
        ours = json.loads(r.stdout)
        root = etree.parse(xdp).getroot()
        template = xp(root, '*[local-name()="template"]')[0]
        template_file = os.path.join(tmp, 'template.xml')
        with open(template_file, 'wb') as f:
            f.write(etree.tostring(template))
        ours_fields = [e for e in ours if e['kind'] == 'field']
        expected = expected_fields(template)
        if len(ours_fields) != len(expected):
            print(f'FAIL {name}: {len(ours_fields)} fields, lxml finds {len(expected)}')
            failures += 1
            continue
        for o, e in zip(ours_fields, expected):
            got = {'path': o['path'], 'ui_kind': o['ui_kind'], 'access': o['access'], 'caption': o['caption'],
                   'display': o['items']['display'], 'save': o['items']['save'],
                   'scripts': [s['language'] for s in o['scripts']]}
            if got != e:
                print(f'FAIL {name} {e["path"]}: ours {got}, lxml {e}')
                failures += 1
            fields += 1
        # Script languages over the whole template against xmllint.
        counted = '//*[local-name()="script"][normalize-space()!=""][not(ancestor::*[local-name()="variables"])]'
        fc = xmllint_count(template_file, f'count({counted}[not(@contentType) or contains(translate(@contentType,'
                                          f'"FORMCALC","formcalc"),"x-formcalc")])')
        js = xmllint_count(template_file, f'count({counted}[contains(translate(@contentType,"JAVSCRIPT","javscript"),'
                                          f'"x-javascript") or @contentType="text/javascript" or '
                                          f'@contentType="application/javascript"])')
        our_fc = sum(1 for e in ours for s in e['scripts'] if s['language'] == 'formcalc')
        our_js = sum(1 for e in ours for s in e['scripts'] if s['language'] == 'javascript')
        if (our_fc, our_js) != (fc, js):
            print(f'FAIL {name}: scripts formcalc {our_fc} javascript {our_js}, xmllint {fc} and {js}')
            failures += 1
        scripts += our_fc + our_js
    print(f'{fields} fields and {scripts} scripts of 200 templates agree with lxml and xmllint')
finally:
    shutil.rmtree(tmp, ignore_errors=True)
sys.exit(1 if failures else 0)
