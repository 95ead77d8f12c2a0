// Right-to-left text of the page's text layer back into reading order. The
// core's text spans come in visual order, the order the glyphs are drawn
// from left to right, so the window's selection of an Arabic or Hebrew line
// reads backwards; what is copied is put back into logical order here, with
// the same compact form of the bidirectional algorithm the core's text
// blocks use: one paragraph level per line, no explicit embeddings, three
// levels at most.

const L = 0;
const R = 1;
const EN = 2;
const AN = 3;
const NSM = 4;
const ON = 5;
type BidiClass = typeof L | typeof R | typeof EN | typeof AN | typeof NSM | typeof ON;

type Ranges = readonly (readonly [number, number])[];

const NSM_RANGES: Ranges = [
  [0x0300, 0x036f], [0x0483, 0x0489], [0x0591, 0x05bd], [0x05bf, 0x05bf], [0x05c1, 0x05c2], [0x05c4, 0x05c5],
  [0x05c7, 0x05c7], [0x0610, 0x061a], [0x064b, 0x065f], [0x0670, 0x0670], [0x06d6, 0x06dc], [0x06df, 0x06e4],
  [0x06e7, 0x06e8], [0x06ea, 0x06ed], [0x0711, 0x0711], [0x0730, 0x074a], [0x07a6, 0x07b0], [0x07eb, 0x07f3],
  [0x07fd, 0x07fd], [0x0816, 0x0819], [0x081b, 0x0823], [0x0825, 0x0827], [0x0829, 0x082d], [0x0859, 0x085b],
  [0x08d3, 0x08e1], [0x08e3, 0x08ff], [0x20d0, 0x20f0], [0xfb1e, 0xfb1e], [0xfe00, 0xfe0f], [0xfe20, 0xfe2f],
];
const AN_RANGES: Ranges = [[0x0600, 0x0605], [0x0660, 0x0669], [0x066b, 0x066c], [0x06dd, 0x06dd], [0x08e2, 0x08e2], [0x10d30, 0x10d39]];
const EN_RANGES: Ranges = [[0x0030, 0x0039], [0x06f0, 0x06f9]];
const R_RANGES: Ranges = [
  [0x0590, 0x0590], [0x05be, 0x05be], [0x05c0, 0x05c0], [0x05c3, 0x05c3], [0x05c6, 0x05c6], [0x05c8, 0x05ff],
  [0x0606, 0x060f], [0x061b, 0x064a], [0x066a, 0x066a], [0x066d, 0x066f], [0x0671, 0x06d5], [0x06de, 0x06de],
  [0x06e5, 0x06e6], [0x06e9, 0x06e9], [0x06ee, 0x06ef], [0x06fa, 0x0710], [0x0712, 0x072f], [0x074b, 0x07a5],
  [0x07b1, 0x07ea], [0x07f4, 0x07fc], [0x07fe, 0x0815], [0x081a, 0x081a], [0x0824, 0x0824], [0x0828, 0x0828],
  [0x082e, 0x0858], [0x085c, 0x08d2], [0x200f, 0x200f], [0xfb1d, 0xfb1d], [0xfb1f, 0xfdff], [0xfe70, 0xfeff],
  [0x10800, 0x10d2f], [0x10d3a, 0x10fff], [0x1e800, 0x1efff],
];

const MIRRORS = new Map<number, number>();
for (const [a, b] of [
  [0x28, 0x29], [0x5b, 0x5d], [0x7b, 0x7d], [0x3c, 0x3e], [0xab, 0xbb], [0x2039, 0x203a], [0x2045, 0x2046],
  [0x207d, 0x207e], [0x208d, 0x208e], [0x2308, 0x2309], [0x230a, 0x230b], [0x2329, 0x232a], [0x27e6, 0x27e7],
  [0x27e8, 0x27e9], [0x3008, 0x3009], [0x300a, 0x300b], [0x300c, 0x300d], [0x300e, 0x300f], [0x3010, 0x3011],
  [0x3014, 0x3015], [0x3016, 0x3017], [0x3018, 0x3019], [0x301a, 0x301b], [0xff08, 0xff09], [0xff1c, 0xff1e],
  [0xff3b, 0xff3d], [0xff5b, 0xff5d], [0xff5f, 0xff60], [0xff62, 0xff63],
]) {
  MIRRORS.set(a, b);
  MIRRORS.set(b, a);
}

const within = (ranges: Ranges, c: number) => ranges.some(([lo, hi]) => c >= lo && c <= hi);
const ALPHABETIC = /\p{Alphabetic}/u;

export function classOf(ch: string): BidiClass {
  const c = ch.codePointAt(0) ?? 0;
  if (within(NSM_RANGES, c)) return NSM;
  if (within(AN_RANGES, c)) return AN;
  if (within(EN_RANGES, c)) return EN;
  if (within(R_RANGES, c)) return R;
  if ((c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)) return L;
  if (c < 0xaa) return ON;
  return ALPHABETIC.test(ch) ? L : ON;
}

interface Unit {
  chars: string[];
  cls: BidiClass;
  level: number;
}

// One line in visual order to logical order; a line without right-to-left
// letters or Arabic numbers comes back as it is.
export function logicalOrder(text: string): string {
  const chars = Array.from(text);
  const classes = chars.map(classOf);
  if (!classes.some((c) => c === R || c === AN)) return text;
  const units: Unit[] = [];
  chars.forEach((ch, i) => {
    if (classes[i] === NSM && units.length > 0) units[units.length - 1].chars.push(ch);
    else units.push({ chars: [ch], cls: classes[i] === NSM ? ON : classes[i], level: 0 });
  });
  const rtlParagraph = units.filter((u) => u.cls === R).length > units.filter((u) => u.cls === L).length;
  const paragraph = rtlParagraph ? R : L;
  // Direction per unit (L, R or none) and whether it is a number.
  let strong = paragraph;
  const dirs: (typeof L | typeof R | null)[] = [];
  const numbers: boolean[] = [];
  for (const u of units) {
    if (u.cls === L) {
      strong = L;
      dirs.push(L);
      numbers.push(false);
    } else if (u.cls === R) {
      strong = R;
      dirs.push(R);
      numbers.push(false);
    } else if (u.cls === EN) {
      const number = strong === R;
      dirs.push(number ? R : L);
      numbers.push(number);
    } else if (u.cls === AN) {
      dirs.push(R);
      numbers.push(true);
    } else {
      dirs.push(null);
      numbers.push(false);
    }
  }
  for (let i = 0; i < dirs.length; ) {
    if (dirs[i] !== null) {
      i++;
      continue;
    }
    let j = i;
    while (j < dirs.length && dirs[j] === null) j++;
    const before = i > 0 ? dirs[i - 1] : paragraph;
    const after = j < dirs.length ? dirs[j] : paragraph;
    const dir = before === after ? before : paragraph;
    for (let k = i; k < j; k++) dirs[k] = dir;
    i = j;
  }
  units.forEach((u, i) => {
    u.level = numbers[i] ? 2 : dirs[i] === R ? 1 : rtlParagraph ? 2 : 0;
  });
  const max = Math.max(...units.map((u) => u.level));
  const odd = units.map((u) => u.level).filter((v) => v % 2 === 1);
  const lowest = odd.length > 0 ? Math.min(...odd) : null;
  const order = units.slice();
  if (lowest !== null && max >= lowest) {
    for (let v = max; v >= lowest; v--) {
      for (let i = 0; i < order.length; ) {
        if (order[i].level < v) {
          i++;
          continue;
        }
        let j = i;
        while (j < order.length && order[j].level >= v) j++;
        const run = order.slice(i, j).reverse();
        order.splice(i, j - i, ...run);
        i = j;
      }
    }
  }
  return order
    .map((u) => {
      const [first, ...marks] = u.chars;
      const mirror = u.cls === ON && u.level % 2 === 1 ? MIRRORS.get(first.codePointAt(0) ?? 0) : undefined;
      return (mirror !== undefined ? String.fromCodePoint(mirror) : first) + marks.join('');
    })
    .join('');
}

// The window's selection of the text layer as it is read: each line in
// logical order, its line break (\n, \r\n or \r) kept where it was.
export function readingText(selected: string): string {
  return selected
    .split(/(\r\n|\n|\r)/)
    .map((piece, i) => (i % 2 === 1 ? piece : logicalOrder(piece)))
    .join('');
}
