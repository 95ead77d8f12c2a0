#!/usr/bin/env python3
"""xfa-fixtures as a program: what it writes for each option, read back with
pikepdf and lxml, and how it refuses bad arguments.

usage: xfa_fixtures_checks.py XFA_FIXTURES
"""
import filecmp, os, shutil, subprocess, sys, tempfile

TOOL = sys.argv[1]
try:
    import pikepdf
    from lxml import etree
except ImportError:
    print('skipped: pikepdf or python3-lxml is not installed')
    sys.exit(77)

TNS = '{http://www.xfa.org/schema/xfa-template/3.3/}'
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL', what)


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True)


def template_names(xdp):
    root = etree.parse(xdp).getroot()
    return {etree.QName(e).localname for e in root.iter() if isinstance(e.tag, str) and e.tag.startswith(TNS)}


tmp = tempfile.mkdtemp(prefix='xfa-fixtures-checks-')
try:
    a, b = os.path.join(tmp, 'a'), os.path.join(tmp, 'b')
    r = run(a, '--count', '10', '--seed', '40')
    check(r.returncode == 0 and '10 forms written' in r.stdout, f'plain run: {r.returncode} {r.stdout} {r.stderr}')
    files = sorted(os.listdir(a))
    check(files == [f'{i:04}.{ext}' for i in range(10) for ext in ('pdf', 'xdp')], f'file names {files}')
    # The same seed twice: the same bytes.
    run(b, '--count', '10', '--seed', '40')
    same, differ, _ = filecmp.cmpfiles(a, b, files, shallow=False)
    check(len(same) == 20, f'two runs differ in {differ}')

    # Without --mix the mixes take turns (static first), without --shape the
    # shapes do: the even forms hold one XDP stream, the odd ones an array.
    for i in range(10):
        with pikepdf.open(os.path.join(a, f'{i:04}.pdf')) as pdf:
            xfa = pdf.Root.AcroForm.XFA
            check(isinstance(xfa, pikepdf.Array) == (i % 2 == 1), f'{i:04}.pdf shape')
            dynamic = i % 5 != 0
            check(bool(pdf.Root.get('/NeedsRendering', False)) == dynamic, f'{i:04}.pdf /NeedsRendering')
            text = pdf.pages[0].Contents.read_bytes()
            check((b'Please wait' in text) == dynamic, f'{i:04}.pdf first page')
        positioned = 'layout="position"' in open(os.path.join(a, f'{i:04}.xdp')).read()
        check(positioned == (i % 5 == 0), f'{i:04}.xdp static form in turn')

    # --mix, --shape and --peer-readable.
    c = os.path.join(tmp, 'c')
    r = run(c, '--count', '4', '--mix', 'merge', '--shape', 'array', '--peer-readable')
    check(r.returncode == 0, f'merge run {r.stderr}')
    for i in range(4):
        xdp = os.path.join(c, f'{i:04}.xdp')
        check(b'minH=' not in open(xdp, 'rb').read(), f'{xdp}: a growable field in a peer-readable form')
        with pikepdf.open(os.path.join(c, f'{i:04}.pdf')) as pdf:
            check(isinstance(pdf.Root.AcroForm.XFA, pikepdf.Array), f'{i:04}.pdf is not the array shape')

    # --constructs and --without: exactly the asked constructs' elements.
    d = os.path.join(tmp, 'd')
    run(d, '--count', '20', '--mix', 'dynamic', '--constructs', 'all')
    names = set().union(*(template_names(os.path.join(d, f'{i:04}.xdp')) for i in range(20)))
    for n in ('exclGroup', 'subformSet', 'keep', 'overflow', 'bookend', 'breakBefore', 'variables', 'calculate'):
        check(n in names, f'--constructs all wrote no {n}')
    e = os.path.join(tmp, 'e')
    run(e, '--count', '20', '--mix', 'dynamic', '--constructs', 'all', '--without', 'excl,keeps,scripts,variables')
    names = set().union(*(template_names(os.path.join(e, f'{i:04}.xdp')) for i in range(20)))
    for n in ('exclGroup', 'keep', 'variables', 'calculate', 'event'):
        check(n not in names, f'--without still wrote {n}')
    check('subformSet' in names, '--without took out more than it lists')
    f = os.path.join(tmp, 'f')
    run(f, '--count', '5', '--mix', 'layout', '--constructs', 'none')
    names = set().union(*(template_names(os.path.join(f, f'{i:04}.xdp')) for i in range(5)))
    check(names <= {'template', 'subform', 'pageSet', 'pageArea', 'contentArea', 'medium', 'field', 'ui', 'textEdit',
                    'numericEdit', 'dateTimeEdit', 'checkButton', 'choiceList', 'button', 'signature', 'imageEdit',
                    'passwordEdit', 'barcode', 'items', 'text', 'integer', 'occur'},
          f'--constructs none wrote {sorted(names)}')

    # Refusals: usage errors exit 2 and write nothing.
    for args, message in [([], 'no output folder'), ([tmp + '/g', '--count'], 'needs a value'),
                          ([tmp + '/g', '--count', 'x'], '--count takes a number'),
                          ([tmp + '/g', '--mix', 'fancy'], "unknown mix 'fancy'"),
                          ([tmp + '/g', '--shape', 'tree'], "unknown shape 'tree'"),
                          ([tmp + '/g', '--constructs', 'fonts,wings'], "unknown construct in 'fonts,wings'"),
                          ([tmp + '/g', '--bogus'], "unexpected argument '--bogus'")]:
        r = run(*args)
        check(r.returncode == 2 and message in r.stderr and 'usage:' in r.stderr, f'{args}: {r.returncode} {r.stderr}')
    check(not os.path.exists(tmp + '/g'), 'a refused run made its folder')
    blocker = os.path.join(tmp, 'file')
    open(blocker, 'w').close()
    r = run(os.path.join(blocker, 'sub'), '--count', '1')
    check(r.returncode == 1 and 'cannot make' in r.stderr, f'folder under a file: {r.returncode} {r.stderr}')
finally:
    shutil.rmtree(tmp, ignore_errors=True)
print(f'{len(failures)} failures')
sys.exit(1 if failures else 0)
