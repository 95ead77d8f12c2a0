#!/usr/bin/env bash
# Substituted CJK composite fonts against peers: the fixtures of
# make_cjk_type0.py (non-embedded Type0 fonts on UniGB-UCS2-H,
# UniJIS-UTF16-H with U+20B9F, UniJIS-UCS2-V, 90ms-RKSJ-H, GBK-EUC-H, and a
# stream two pages show under other fonts) converted at 2b, twice:
#   named  - the region's face of NotoSansCJK-Regular.ttc saved by fontTools
#            as an .otf named after the font's /BaseFont in ~/.fonts of a
#            temporary HOME (the name lookup finds it);
#   system - without that file (the machine's CJK face of "font_embed");
#   truetype - fonts-droid-fallback's DroidSansFallbackFull.ttf, a TrueType
#            CJK face, saved under the font's name, for the legacy-CMap
#            fixtures: they keep their CMap and get a CIDToGIDMap (the aiming
#            route) at 2b, and are re-encoded to Identity at 1b. (Droid has
#            no U+20B9F, so the Unicode fixtures are not run in this mode.)
# The source column is the program the report names: the named file in
# "named" and "truetype", the collection in "system".
# Per output: pdffonts' encoding column, pdftotext against the known text
# (per page for the shared files), mutool trace's glyphs (none may be glyph
# 0), the vertical font's glyph positions against the input's, and our
# validator's 6.2.11.3 / 6.2.11.7 findings. With --preflight, the 1b
# outputs through PDFBox Preflight as well.
#
#   bench/pdfa/cjk_substitutes_check.sh [--tool build/ci/bin/folivane-tool] [--preflight]
set -uo pipefail
cd "$(dirname "$0")/../.."

tool=build/ci/bin/folivane-tool
ask_preflight=0
while (($#)); do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --preflight) ask_preflight=1; shift ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
done
collection=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
for peer in pdffonts pdftotext mutool python3; do
  command -v "$peer" >/dev/null || { echo "skip: $peer missing"; exit 77; }
done
[[ -f $collection ]] || { echo "skip: fonts-noto-cjk missing"; exit 77; }
/usr/bin/python3 -c "import fontTools" 2>/dev/null || { echo "skip: fontTools missing"; exit 77; }
if ((ask_preflight)); then
  source bench/pdfa/preflight_env.sh
  ((preflight)) || { echo "skip: PDFBox Preflight missing"; exit 77; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/pdfa/make_cjk_type0.py "$work/in"
droid=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf
modes="named system truetype"
[[ -f $droid ]] || { modes="named system"; echo "note: fonts-droid-fallback missing, the truetype mode is skipped"; }

# The region face of the collection for a fixture's collection, saved under
# the font's name: JP for Japan1, SC for GB1.
save_face() {  # base_font ordering
  /usr/bin/python3 - "$collection" "$HOME/.fonts/$1.otf" "$2" <<'EOF'
import sys
from fontTools.ttLib import TTCollection
collection, out, ordering = sys.argv[1:]
region = {"Japan1": " JP", "GB1": " SC", "CNS1": " TC", "Korea1": " KR"}[ordering]
for font in TTCollection(collection).fonts:
    if region in font["name"].getDebugName(4):
        font.save(out)
        break
EOF
}

bad=0
printf 'mode\tfile\tencoding\tsource\ttext\tglyphs(notdef)\tvertical\tfindings(6.2.11.3,6.2.11.7)\n'
for mode in $modes; do
  export HOME="$work/home-$mode"
  mkdir -p "$HOME/.fonts"
  for pdf in "$work"/in/*.pdf; do
    name=$(basename "$pdf" .pdf)
    [[ $mode == truetype && $name == *uni* ]] && continue
    out="$work/$mode-$name.pdf"
    rm -f "$HOME"/.fonts/*
    bases=$(pdffonts "$pdf" 2>/dev/null | awk 'NR>2 {print $1}')
    if [[ $mode == named ]]; then
      while read -r base ordering; do save_face "$base" "$ordering"; done < <(
        for base in $bases; do
          case "$name" in *unigb*|*gbk*) echo "$base GB1" ;; *) echo "$base Japan1" ;; esac
        done)
    elif [[ $mode == truetype ]]; then
      for base in $bases; do cp "$droid" "$HOME/.fonts/$base.ttf"; done
    fi
    report=$("$tool" pdfa-convert "$pdf" "$out" --level 2b 2>/dev/null)
    if [[ ! -s $out ]]; then printf '%s\t%s\tconversion failed\n' "$mode" "$name"; bad=$((bad + 1)); continue; fi
    encoding=$(pdffonts "$out" 2>/dev/null | awk 'NR>2 {print $(NF-5)}' | sort -u | paste -sd,)
    want_encoding=$(pdffonts "$pdf" 2>/dev/null | awk 'NR>2 {print $(NF-5)}' | sort -u | paste -sd,)
    # Re-encoded fonts become Identity fonts of their direction; aimed ones
    # (a TrueType substitute of a legacy CMap) keep their CMap.
    case "$want_encoding" in *-V) identity=Identity-V ;; *) identity=Identity-H ;; esac
    [[ $mode == truetype && $want_encoding != Uni* ]] || want_encoding=$identity
    # The program each font was given, as the report names it.
    source=$(grep -o 'embedded from [^"(]*' <<<"$report" | sed 's/embedded from //; s/ *$//' | xargs -r -n1 basename | sort -u | paste -sd,)
    case $mode in
      system) want_source=NotoSansCJK-Regular.ttc ;;
      named) want_source=$(for base in $bases; do echo "$base.otf"; done | sort -u | paste -sd,) ;;
      truetype) want_source=$(for base in $bases; do echo "$base.ttf"; done | sort -u | paste -sd,) ;;
    esac
    pages=$(grep -c $'\f' "$work/in/$name.txt"); pages=$((pages + 1))
    text=same
    for ((p = 1; p <= pages; p++)); do
      want=$(awk -v RS='\f' -v n="$p" 'NR == n' "$work/in/$name.txt")
      got=$(pdftotext -f "$p" -l "$p" "$out" - 2>/dev/null | tr -d '\n\f')
      [[ "$got" == "$want" ]] || text="differs(page $p: $got)"
    done
    glyphs=$(mutool trace "$out" 2>/dev/null | grep -c '<g ')
    notdef=$(mutool trace "$out" 2>/dev/null | grep -c 'glyph="0"')
    vertical=-
    if [[ $name == *-v ]]; then
      before=$(mutool trace "$pdf" 2>/dev/null | grep -o ' x="[^"]*" y="[^"]*"' | paste -sd' ')
      after=$(mutool trace "$out" 2>/dev/null | grep -o ' x="[^"]*" y="[^"]*"' | paste -sd' ')
      [[ "$before" == "$after" ]] && vertical=same || vertical=moved
    fi
    findings=$("$tool" pdfa "$out" --level 2b 2>/dev/null | grep -cE '^6\.2\.11\.(3|7)' || true)
    printf '%s\t%s\t%s\t%s\t%s\t%s(%s)\t%s\t%s\n' "$mode" "$name" "$encoding" "$source" "$text" "$glyphs" "$notdef" \
      "$vertical" "$findings"
    if [[ $text != same || $notdef != 0 || $glyphs == 0 || $vertical == moved || $findings != 0 ||
      $encoding != "$want_encoding" || $source != "$want_source" ]]; then bad=$((bad + 1)); fi
    if ((ask_preflight)); then
      "$tool" pdfa-convert "$pdf" "$work/1b.pdf" --level 1b >/dev/null 2>&1
      java -cp "$classpath" org.apache.pdfbox.preflight.Validator_A1b "$work/1b.pdf" 2>&1 | grep -E '^[0-9]+\.[0-9.]+ :|is a valid' |
        sed "s/^/  1b preflight $name: /"
    fi
  done
done
echo "outputs with a difference: $bad"
((bad == 0))
