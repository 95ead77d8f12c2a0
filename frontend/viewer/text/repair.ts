// Undoes the damage some PDF producers do to ligatures when text is
// extracted ("informa>on" for "information"). Used for what the user sees,
// copies, searches and hears.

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

export function repairExtractedText(text: string): string {
  if (text === '') return text;
  const words = text.replace(WHOLE_WORD, (_m, stem: string, letter: string) =>
    `${stem[0] === 'O' ? 'O' : 'o'}${stem.slice(1).toLowerCase()}${letter.toLowerCase()}ational`,
  );
  const chars = Array.from(words);
  let out = '';
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i];
    const ligature = LIGATURES[c];
    if (ligature !== undefined) out += ligature;
    else if ((c === '>' || c === ';' || c === '=' || c === '?' || c === '7') && insideWord(chars, i)) out += 'ti';
    else if (c === 'O' && insideWord(chars, i)) out += 'tf';
    else out += c;
  }
  return out;
}
