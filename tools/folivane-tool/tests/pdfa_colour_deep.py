#!/usr/bin/python3
"""PDF/A conversion of spot colours and of device colour held in shadings,
groups, images and DeviceN spaces, checked by independent readers.

Spot colours: ghostscript's ps2pdf turns a PostScript page of three
rectangles in Gold/GOLD/Gold Separation spaces (different alternates and
tint transforms) into PDF; after `pdfa-convert --level 2b` pikepdf finds one
alternate and one tint-transform reference for every spelling of Gold, our
renderer paints all three rectangles alike in the colour the lowest owner
gave before, our validator reports no 6.2.4.4 finding, and ten conversions
dated at one instant (--time) are byte-identical.

Deep structures: a page made with pikepdf holding an axial shading in
DeviceRGB, a shading pattern whose direct shading is DeviceCMYK, a form with
a DeviceRGB transparency group, a DeviceCMYK image, a DeviceN [/Spot1 /Cyan]
over DeviceCMYK, a DeviceGray shading and an Indexed image. After conversion
each of the first five names an ICC-based array (the group, at 2b, the output
intent's profile), the last two are as they
were, our renders before and after are identical, and at 1b PDFBox Preflight
reports no 2.4.x error (skipped when Preflight is not installed).

usage: pdfa_colour_deep.py FOLIVANE_TOOL
A missing peer (ps2pdf, pikepdf, PIL) skips: exit 77.
"""
import os
import shutil
import sys
import tempfile
import time

try:
    import pikepdf
    from PIL import Image
except ImportError as e:
    print(f"pdfa_colour_deep: {e}", file=sys.stderr)
    sys.exit(77)

TOOL = sys.argv[1]
if shutil.which("ps2pdf") is None:
    print("pdfa_colour_deep: ps2pdf missing", file=sys.stderr)
    sys.exit(77)

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfa_peers import check, finish, preflight_codes, run  # noqa: E402
import pdfa_peers  # noqa: E402


def convert(src, dst, level, *extra, conforming=True):
    pdfa_peers.convert(TOOL, src, dst, level, *extra, conforming=conforming)


def render(pdf, outdir):
    r = run(TOOL, "render", pdf, "--dpi", "36", "--out", outdir)
    check(r.returncode == 0, f"render {pdf}: {r.stderr.decode()[:200]}")
    return Image.open(os.path.join(outdir, "page-1.png")).convert("RGB")


def canonical(name):
    """Spellings of one ink: #xx decoded, letters upper-cased, spaces folded."""
    raw = bytes(name, "latin-1") if isinstance(name, str) else name
    out, i = bytearray(), 0
    while i < len(raw):
        if raw[i:i + 1] == b"#" and i + 2 < len(raw):
            try:
                out.append(int(raw[i + 1:i + 3], 16))
                i += 3
                continue
            except ValueError:
                pass
        out.append(raw[i])
        i += 1
    return b" ".join(bytes(out).upper().split())


def separations(pdf):
    """(canonical name, alternate text, tint objgen or text) of every Separation array."""
    found, seen = [], set()

    def walk(obj, depth=0):
        if depth > 60:
            return
        if isinstance(obj, pikepdf.Object) and obj.is_indirect:
            if obj.objgen in seen:
                return
            seen.add(obj.objgen)
        if isinstance(obj, pikepdf.Array):
            if len(obj) >= 4 and obj[0] == pikepdf.Name.Separation and isinstance(obj[1], pikepdf.Name):
                alt, tint = obj[2], obj[3]
                found.append((canonical(str(obj[1])[1:]),
                              alt.objgen if alt.is_indirect else repr(alt),
                              tint.objgen if tint.is_indirect else repr(tint)))
            for x in obj:
                walk(x, depth + 1)
        elif isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)):
            for k in obj.keys():
                walk(obj.get(k), depth + 1)

    for obj in pdf.objects:
        walk(obj)
    return found


def spot_colours(work):
    ps = os.path.join(work, "spots.ps")
    with open(ps, "w") as f:
        f.write("""%!PS-Adobe-3.0
<< /PageSize [300 100] >> setpagedevice
[/Separation (Gold) /DeviceCMYK {dup 0 exch 0.2 mul exch 0.9 mul 0}] setcolorspace 1 setcolor
10 10 80 80 rectfill
[/Separation (GOLD) /DeviceRGB {dup 1 exch sub exch 0.5 mul 0}] setcolorspace 1 setcolor
110 10 80 80 rectfill
[/Separation (Gold) /DeviceCMYK {dup 0.7 mul exch 0 exch 0 exch 0.1 mul}] setcolorspace 1 setcolor
210 10 80 80 rectfill
showpage
""")
    src = os.path.join(work, "spots.pdf")
    r = run("ps2pdf", ps, src)
    check(r.returncode == 0, "ps2pdf of the spot fixture")
    if r.returncode != 0:
        return
    before = separations(pikepdf.open(src))
    golds = [s for s in before if s[0] == b"GOLD"]
    check(len({(a, t) for _, a, t in golds}) >= 2, f"the fixture holds differing Gold definitions: {golds}")

    # The conversion dates its output (/ModDate, the XMP dates and the
    # instance and file ids follow from it). Dated at one instant, ten
    # conversions must be byte-identical however long each takes (a slow
    # machine puts no two in one second).
    outputs = []
    for i in range(10):
        out = os.path.join(work, f"spots-{i}.pdf")
        convert(src, out, "2b", "--time", "1700000000")
        outputs.append(open(out, "rb").read() if os.path.exists(out) else b"")
    check(all(o and o == outputs[0] for o in outputs), "ten conversions dated alike are byte-identical")
    dated = str(pikepdf.open(os.path.join(work, "spots-0.pdf")).docinfo.get("/ModDate", ""))
    check(dated.startswith("D:20231114"), f"--time dates the output: {dated}")
    # Undated, the output carries the time of the conversion.
    out = os.path.join(work, "spots-now.pdf")
    convert(src, out, "2b")
    now = str(pikepdf.open(out).docinfo.get("/ModDate", "")) if os.path.exists(out) else ""
    check(now.startswith("D:" + time.strftime("%Y", time.gmtime())), f"an undated conversion is dated now: {now}")
    out = os.path.join(work, "spots-0.pdf")

    after = [s for s in separations(pikepdf.open(out)) if s[0] == b"GOLD"]
    check(len(after) >= 1 and len({(a, t) for _, a, t in after}) == 1,
          f"one alternate and one tint transform for Gold: {after}")
    check(all(isinstance(t, tuple) for _, _, t in after), "the tint transform is a reference")

    report = run(TOOL, "pdfa", out, "--level", "2b").stdout.decode()
    check(not any(line.startswith("6.2.4.4\t") for line in report.splitlines()), f"no 6.2.4.4 finding: {report}")

    img_before = render(src, os.path.join(work, "spots-before"))
    img_after = render(out, os.path.join(work, "spots-after"))
    scale = img_after.width / 300
    centres = [(int(x * scale), int(img_after.height / 2)) for x in (50, 150, 250)]
    painted = [img_after.getpixel(c) for c in centres]
    was = [img_before.getpixel(c) for c in centres]
    check(len(set(was)) == 3, f"the three definitions painted differently before: {was}")
    check(len(set(painted)) == 1, f"one colour for every Gold after: {painted}")
    check(painted[0] in was, f"the colour is one of the definitions': {painted[0]} in {was}")
    print("spot colours before", was, "after", painted)


def deep_structures(work):
    pdf = pikepdf.new()
    rgb_fn = pdf.make_indirect(pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0, 0], C1=[0, 0, 1], N=1))
    cmyk_fn = pdf.make_indirect(pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0, 0, 0, 0], C1=[1, 0, 0, 0], N=1))
    gray_fn = pdf.make_indirect(pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0], C1=[1], N=1))
    axial = pdf.make_indirect(pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB,
                                                 Coords=[0, 0, 100, 0], Function=rgb_fn))
    gray_axial = pdf.make_indirect(pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceGray,
                                                      Coords=[0, 0, 100, 0], Function=gray_fn))
    pattern = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Pattern, PatternType=2,
        Shading=pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceCMYK, Coords=[0, 0, 100, 0],
                                   Function=cmyk_fn)))
    image = pikepdf.Stream(pdf, bytes([0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0]),
                           Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=2, Height=2, BitsPerComponent=8,
                 ColorSpace=pikepdf.Name.DeviceCMYK)
    image = pdf.make_indirect(image)
    indexed = pikepdf.Stream(pdf, bytes([0, 1, 1, 0]), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=2, Height=2, BitsPerComponent=8,
                   ColorSpace=pikepdf.Array([pikepdf.Name.Indexed, pikepdf.Name.DeviceRGB, 1,
                                             pikepdf.String(b"\xff\x00\x00\x00\x80\x00")]))
    indexed = pdf.make_indirect(indexed)
    # Spot1, Cyan -> C M Y K
    devicen_fn = pikepdf.Stream(pdf, b"{ 0.5 mul add 0 0 0 }", FunctionType=4, Domain=[0, 1, 0, 1],
                                Range=[0, 1, 0, 1, 0, 1, 0, 1])
    devicen = pdf.make_indirect(pikepdf.Array([pikepdf.Name.DeviceN, [pikepdf.Name.Spot1, pikepdf.Name.Cyan],
                                               pikepdf.Name.DeviceCMYK, pdf.make_indirect(devicen_fn)]))
    form = pikepdf.Stream(pdf, b"0 0 1 rg 0 0 40 40 re f", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0, 0, 40, 40],
                Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceRGB),
                Resources=pikepdf.Dictionary())
    form = pdf.make_indirect(form)
    content = (b"q 0 0 100 50 re W n /Sh0 sh Q q 0 50 100 50 re W n /Sh1 sh Q "
               b"/Pattern cs /P0 scn 100 0 100 50 re f "
               b"q 50 0 0 50 100 50 cm /Im0 Do Q q 50 0 0 50 150 50 cm /Im1 Do Q "
               b"q 1 0 0 1 200 0 cm /Fm0 Do Q /CS0 cs 1 0.5 scn 200 50 50 50 re f")
    page = pikepdf.Dictionary(
        Type=pikepdf.Name.Page, MediaBox=[0, 0, 250, 100],
        Resources=pikepdf.Dictionary(Shading=pikepdf.Dictionary(Sh0=axial, Sh1=gray_axial),
                                     Pattern=pikepdf.Dictionary(P0=pattern),
                                     XObject=pikepdf.Dictionary(Im0=image, Im1=indexed, Fm0=form),
                                     ColorSpace=pikepdf.Dictionary(CS0=devicen)),
        Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    src = os.path.join(work, "deep.pdf")
    pdf.save(src)

    img_before = render(src, os.path.join(work, "deep-before"))
    for level in ("2b", "1b"):
        out = os.path.join(work, f"deep-{level}.pdf")
        # The form's transparency group stays, which PDF/A-1 does not allow.
        convert(src, out, level, conforming=level != "1b")
        if not os.path.exists(out):
            continue
        doc = pikepdf.open(out)
        res = doc.pages[0].obj.Resources

        def iccbased(value, what):
            ok = isinstance(value, pikepdf.Array) and value.is_indirect and value[0] == pikepdf.Name.ICCBased
            check(ok, f"{level}: {what} names an ICC-based array: {value!r}"[:300])

        iccbased(res.Shading.Sh0.ColorSpace, "axial shading")
        iccbased(res.Pattern.P0.Shading.ColorSpace, "shading of the pattern")
        iccbased(res.XObject.Im0.ColorSpace, "CMYK image")
        # At 2b the form's group blends in the output intent's profile, named
        # in the group itself; PDF/A-1 allows no group, so there the colour
        # run's ICC-based array stays.
        group_cs = res.XObject.Fm0.Group.CS
        if level == "2b":
            intent_profile = doc.Root.OutputIntents[0].DestOutputProfile
            check(isinstance(group_cs, pikepdf.Array) and group_cs[0] == pikepdf.Name.ICCBased
                  and group_cs[1].objgen == intent_profile.objgen,
                  f"{level}: the form group blends in the intent's profile: {group_cs!r}"[:300])
        else:
            iccbased(group_cs, "form group")
        iccbased(res.ColorSpace.CS0[2], "DeviceN alternate")
        check(res.Shading.Sh1.ColorSpace == pikepdf.Name.DeviceGray, f"{level}: DeviceGray stays")
        cs = res.XObject.Im1.ColorSpace
        check(isinstance(cs, pikepdf.Array) and cs[0] == pikepdf.Name.Indexed and cs[1] == pikepdf.Name.DeviceRGB,
              f"{level}: the Indexed space stays")
        colorants = res.ColorSpace.CS0[4].Colorants if len(res.ColorSpace.CS0) > 4 else {}
        check(list(colorants.keys()) == ["/Spot1"], f"{level}: DeviceN lists Spot1 only: {list(colorants.keys())}")
        def ident(v):
            return v.objgen if v.is_indirect else repr(v)

        alts = {ident(colorants[k][2]) for k in colorants.keys()} | {ident(res.ColorSpace.CS0[2])}
        # A Separation calls its tint transform with one tint: the DeviceN
        # transform, of two inputs, would not do (poppler refuses it as a
        # "Bad SeparationColorSpace function").
        for k in colorants.keys():
            domain = list(colorants[k][3].get("/Domain", []))
            check(len(domain) == 2, f"{level}: the {k} Separation's tint transform takes one input: {domain}")
        if shutil.which("pdftoppm"):
            r = run("pdftoppm", "-r", "18", "-png", out, os.path.join(work, f"poppler-{level}"))
            err = r.stderr.decode("utf-8", "replace")
            check(r.returncode == 0 and "Bad SeparationColorSpace" not in err, f"{level}: pdftoppm reads the colorants: {err[:300]}")
        check(len(alts) == 1, f"{level}: the DeviceN colorants share the space's alternate: {alts}")
        img_after = render(out, os.path.join(work, f"deep-after-{level}"))
        same = img_before.tobytes() == img_after.tobytes()
        check(same, f"{level}: our renders before and after are identical")
        if level == "1b":
            preflight(out)


def preflight(pdf):
    codes = preflight_codes(pdf)
    if codes is None:
        print("SKIP: PDFBox Preflight not installed (scripts/setup --bench)")
        return
    print("Preflight codes on the 1b output:", codes or "none")
    check(not any(c.startswith("2.4") for c in codes), f"Preflight reports no 2.4.x error: {codes}")


with tempfile.TemporaryDirectory() as work:
    spot_colours(work)
    deep_structures(work)

finish()
