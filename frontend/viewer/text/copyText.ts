// The text a copy puts on the clipboard. The text layer holds each span's
// glyphs in the order they lie on the page, left to right, so that selection
// and highlights address characters by their place; right-to-left text
// (Arabic, Hebrew) is recorded that way in visual order. A copy brings each
// line into reading order, as the core's own text and pdftotext read it: the
// same compact bidirectional order (one paragraph level per line, no
// embeddings or isolates, at most three levels, fixed character tables).

type BidiClass = 'L' | 'R' | 'EN' | 'AN' | 'NSM' | 'ON';
type Range = readonly [number, number];

const NSM_RANGES: readonly Range[] = [
  [0x0300, 0x036f], [0x0483, 0x0489], [0x0591, 0x05bd], [0x05bf, 0x05bf], [0x05c1, 0x05c2], [0x05c4, 0x05c5],
  [0x05c7, 0x05c7], [0x0610, 0x061a], [0x064b, 0x065f], [0x0670, 0x0670], [0x06d6, 0x06dc], [0x06df, 0x06e4],
  [0x06e7, 0x06e8], [0x06ea, 0x06ed], [0x0711, 0x0711], [0x0730, 0x074a], [0x07a6, 0x07b0], [0x07eb, 0x07f3],
  [0x07fd, 0x07fd], [0x0816, 0x0819], [0x081b, 0x0823], [0x0825, 0x0827], [0x0829, 0x082d], [0x0859, 0x085b],
  [0x08d3, 0x08e1], [0x08e3, 0x08ff], [0x20d0, 0x20f0], [0xfb1e, 0xfb1e], [0xfe00, 0xfe0f], [0xfe20, 0xfe2f],
];
const AN_RANGES: readonly Range[] = [
  [0x0600, 0x0605], [0x0660, 0x0669], [0x066b, 0x066c], [0x06dd, 0x06dd], [0x08e2, 0x08e2], [0x10d30, 0x10d39],
];
const EN_RANGES: readonly Range[] = [[0x0030, 0x0039], [0x06f0, 0x06f9]];
const R_RANGES: readonly Range[] = [
  [0x0590, 0x0590], [0x05be, 0x05be], [0x05c0, 0x05c0], [0x05c3, 0x05c3], [0x05c6, 0x05c6], [0x05c8, 0x05ff],
  [0x0606, 0x060f], [0x061b, 0x064a], [0x066a, 0x066a], [0x066d, 0x066f], [0x0671, 0x06d5], [0x06de, 0x06de],
  [0x06e5, 0x06e6], [0x06e9, 0x06e9], [0x06ee, 0x06ef], [0x06fa, 0x0710], [0x0712, 0x072f], [0x074b, 0x07a5],
  [0x07b1, 0x07ea], [0x07f4, 0x07fc], [0x07fe, 0x0815], [0x081a, 0x081a], [0x0824, 0x0824], [0x0828, 0x0828],
  [0x082e, 0x0858], [0x085c, 0x08d2], [0x200f, 0x200f], [0xfb1d, 0xfb1d], [0xfb1f, 0xfdff], [0xfe70, 0xfeff],
  [0x10800, 0x10d2f], [0x10d3a, 0x10fff], [0x1e800, 0x1efff],
];
const MIRROR_PAIRS: readonly Range[] = [
  [0x0028, 0x0029], [0x005b, 0x005d], [0x007b, 0x007d], [0x003c, 0x003e], [0x00ab, 0x00bb], [0x2039, 0x203a],
  [0x2045, 0x2046], [0x207d, 0x207e], [0x208d, 0x208e], [0x2308, 0x2309], [0x230a, 0x230b], [0x2329, 0x232a],
  [0x27e6, 0x27e7], [0x27e8, 0x27e9], [0x3008, 0x3009], [0x300a, 0x300b], [0x300c, 0x300d], [0x300e, 0x300f],
  [0x3010, 0x3011], [0x3014, 0x3015], [0x3016, 0x3017], [0x3018, 0x3019], [0x301a, 0x301b], [0xff08, 0xff09],
  [0xff1c, 0xff1e], [0xff3b, 0xff3d], [0xff5b, 0xff5d], [0xff5f, 0xff60], [0xff62, 0xff63],
];

const inRanges = (ranges: readonly Range[], c: number) => ranges.some(([lo, hi]) => c >= lo && c <= hi);
// The byte order mark, the ornate parentheses and the noncharacters lie in
// the right-to-left blocks but are no letters.
const neutralInRtlBlock = (c: number) => c === 0xfeff || c === 0xfd3e || c === 0xfd3f || (c >= 0xfdd0 && c <= 0xfdef);
const ALPHABETIC = /\p{Alphabetic}/u;

function classOf(c: number): BidiClass {
  if (inRanges(NSM_RANGES, c)) return 'NSM';
  if (inRanges(AN_RANGES, c)) return 'AN';
  if (inRanges(EN_RANGES, c)) return 'EN';
  if (inRanges(R_RANGES, c) && !neutralInRtlBlock(c)) return 'R';
  if ((c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)) return 'L';
  if (c < 0xaa) return 'ON';
  return ALPHABETIC.test(String.fromCodePoint(c)) ? 'L' : 'ON';
}

function mirrorOf(c: number): number {
  for (const [a, b] of MIRROR_PAIRS) {
    if (c === a) return b;
    if (c === b) return a;
  }
  return c;
}

interface Unit {
  start: number; // code point indices [start, end)
  end: number;
  cls: BidiClass;
  rtl?: boolean;
  number: boolean;
  level: number;
}

function resolveLevels(units: Unit[]) {
  const count = (k: BidiClass) => units.filter((u) => u.cls === k).length;
  const paraRtl = count('R') > count('L');
  let lastStrongRtl = paraRtl;
  for (const u of units) {
    if (u.cls === 'L') {
      u.rtl = false;
      lastStrongRtl = false;
    } else if (u.cls === 'R') {
      u.rtl = true;
      lastStrongRtl = true;
    } else if (u.cls === 'EN') {
      u.rtl = true;
      u.number = lastStrongRtl;
    } else if (u.cls === 'AN') {
      u.rtl = true;
      u.number = true;
    }
  }
  for (const u of units) if (u.cls === 'EN' && !u.number) u.rtl = false;
  // Neutrals between two equal directions take that direction, others the
  // line's.
  for (let i = 0; i < units.length; ) {
    if (units[i].rtl !== undefined) {
      i++;
      continue;
    }
    let j = i;
    while (j < units.length && units[j].rtl === undefined) j++;
    const before = i > 0 ? units[i - 1].rtl! : paraRtl;
    const after = j < units.length ? units[j].rtl! : paraRtl;
    const rtl = before === after ? before : paraRtl;
    for (let k = i; k < j; k++) units[k].rtl = rtl;
    i = j;
  }
  for (const u of units) u.level = u.number ? 2 : u.rtl ? 1 : paraRtl ? 2 : 0;
}

// One line in reading order; a line without right-to-left letters or Arabic
// numbers comes back as it is.
export function logicalLine(visual: string): string {
  const cs = Array.from(visual, (ch) => ch.codePointAt(0)!);
  const classes = cs.map(classOf);
  if (!classes.some((k) => k === 'R' || k === 'AN')) return visual;
  const units: Unit[] = [];
  cs.forEach((_c, i) => {
    if (classes[i] === 'NSM' && units.length > 0) {
      units[units.length - 1].end = i + 1;
      return;
    }
    // A mark with nothing before it stands alone as a neutral.
    units.push({ start: i, end: i + 1, cls: classes[i] === 'NSM' ? 'ON' : classes[i], number: false, level: 0 });
  });
  resolveLevels(units);
  const maxLevel = Math.max(...units.map((u) => u.level));
  const odd = units.filter((u) => u.level % 2 === 1).map((u) => u.level);
  if (odd.length > 0) {
    for (let v = maxLevel; v >= Math.min(...odd); v--) {
      for (let i = 0; i < units.length; ) {
        if (units[i].level < v) {
          i++;
          continue;
        }
        let j = i;
        while (j < units.length && units[j].level >= v) j++;
        units.splice(i, j - i, ...units.slice(i, j).reverse());
        i = j;
      }
    }
  }
  let out = '';
  for (const u of units) {
    const first = u.cls === 'ON' && u.level % 2 === 1 ? mirrorOf(cs[u.start]) : cs[u.start];
    out += String.fromCodePoint(first, ...cs.slice(u.start + 1, u.end));
  }
  return out;
}

// The selected text as the clipboard gets it: each line in reading order.
export function copiedText(selected: string): string {
  return selected
    .split(/(\r\n|\n|\r)/)
    .map((piece, i) => (i % 2 === 1 ? piece : logicalLine(piece)))
    .join('');
}
