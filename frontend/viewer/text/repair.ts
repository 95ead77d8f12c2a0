// Undoes the damage some PDF producers do to ligatures when text is
// extracted ("informa>on" for "information"). Used for what the user sees,
// copies, searches and hears.
import type { TextSpan } from '../../engine/types';

const WHOLE_WORD = /\b(organi)([sz])[;=>?](aonal)\b/gi;

const LIGATURES: Record<string, string> = {
  '\uFB00': 'ff',
  '\uFB01': 'fi',
  '\uFB02': 'fl',
  '\uFB03': 'ffi',
  '\uFB04': 'ffl',
};

const isLower = (c: string | undefined) => c !== undefined && c >= 'a' && c <= 'z';

// A lost "ti"/"tf" ligature shows as one stray mark in the middle of a word.
// Only a mark with two lower-case letters on each side is taken for one:
// "x>y", "a;b", "A7B" and "mOm" are ordinary text and stay as written.
function insideWord(chars: string[], i: number): boolean {
  return isLower(chars[i - 2]) && isLower(chars[i - 1]) && isLower(chars[i + 1]) && isLower(chars[i + 2]);
}

// Whether a span is set in a fixed-pitch font, as code listings are: the
// core says so, or its font's own widths (not estimated ones) give every
// character of four or more the same box width. Such a font draws no
// ligatures, so a mark or an "O" inside a word there is the page's own
// ("export=true", "addToVertexOptions"), not a lost "ti" or "tf". The same
// test as the core's search, so that what is found is what is shown.
export function fixedPitch(span: Pick<TextSpan, 'text' | 'isMonospace' | 'widthSource' | 'charBounds'>): boolean {
  if (span.isMonospace === true) return true;
  const boxes = span.charBounds;
  if (span.widthSource !== 'Metric' || !boxes || boxes.length < 4 || boxes.length !== Array.from(span.text).length) return false;
  const width = boxes[0].width;
  if (!(width > 0) || !Number.isFinite(width)) return false;
  return boxes.every((b) => Math.abs(b.width - width) <= 0.01 * width);
}

export interface RepairedText {
  text: string;
  // For every UTF-16 unit of `text`, the index of the character (code point)
  // of the extracted text it stands for: search finds an occurrence in the
  // repaired text and highlights the boxes of the characters it came from.
  origins: number[];
}

// `lostLigatures` false (a fixed-pitch span) keeps every mark and "O" as
// written; the ligature characters are still spelt out.
export function repairWithOrigins(text: string, lostLigatures = true): RepairedText {
  if (text === '') return { text, origins: [] };
  // The whole-word repairs first; the marks they take are plain ASCII, so
  // within a match units and characters are the same.
  const chars: string[] = [];
  const charOrigins: number[] = [];
  const source = Array.from(text);
  let unit = 0;
  let point = 0;
  const advanceTo = (end: number) => {
    while (unit < end) {
      const c = source[point];
      chars.push(c);
      charOrigins.push(point);
      unit += c.length;
      point++;
    }
  };
  for (const m of lostLigatures ? text.matchAll(WHOLE_WORD) : []) {
    advanceTo(m.index);
    const [whole, stem, letter] = m;
    const fixed = `${stem[0] === 'O' ? 'O' : 'o'}${stem.slice(1).toLowerCase()}${letter.toLowerCase()}ational`;
    for (let k = 0; k < fixed.length; k++) {
      chars.push(fixed[k]);
      charOrigins.push(point + Math.min(k, whole.length - 1));
    }
    unit += whole.length;
    point += whole.length;
  }
  advanceTo(text.length);

  let out = '';
  const origins: number[] = [];
  const put = (piece: string, origin: number) => {
    out += piece;
    for (let k = 0; k < piece.length; k++) origins.push(origin);
  };
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i];
    const ligature = LIGATURES[c];
    if (ligature !== undefined) put(ligature, charOrigins[i]);
    else if (lostLigatures && (c === '>' || c === ';' || c === '=' || c === '?' || c === '7') && insideWord(chars, i)) put('ti', charOrigins[i]);
    else if (lostLigatures && c === 'O' && insideWord(chars, i)) put('tf', charOrigins[i]);
    else put(c, charOrigins[i]);
  }
  return { text: out, origins };
}

export function repairExtractedText(text: string, lostLigatures = true): string {
  return repairWithOrigins(text, lostLigatures).text;
}
