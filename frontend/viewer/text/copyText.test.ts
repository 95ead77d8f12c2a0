import { describe, expect, it } from 'vitest';
import { copiedText, logicalLine } from './copyText';

const [ALEF, BET, GIMEL, DALET, HE, HOLAM] = ['\u05D0', '\u05D1', '\u05D2', '\u05D3', '\u05D4', '\u05B9'];

describe('logicalLine', () => {
  // The same cases the core's own reordering is held to.
  it.each([
    ['four letters drawn left to right', '\u05DD\u05D5\u05DC\u05E9', '\u05E9\u05DC\u05D5\u05DD'],
    ['parentheses in a right-to-left run are mirrored', `(${ALEF}${BET}`, `${BET}${ALEF})`],
    ['a run inside parentheses', `${DALET}(${BET}${ALEF})`, `(${ALEF}${BET})${DALET}`],
    ['a Latin word keeps its order', `${HE}${DALET}${GIMEL}${BET}${ALEF} abc`, `abc ${ALEF}${BET}${GIMEL}${DALET}${HE}`],
    ['digits after a Hebrew word', `${ALEF}${BET} 12`, `12 ${BET}${ALEF}`],
    ['a combining mark stays after its letter', `${ALEF}${HOLAM}${BET}`, `${BET}${ALEF}${HOLAM}`],
    ['a leading mark stands alone', `${HOLAM}${ALEF}${BET}`, `${BET}${ALEF}${HOLAM}`],
    ['Arabic-Indic digits alone', '\u0661\u0662\u0663', '\u0661\u0662\u0663'],
    ['one Hebrew letter among Latin ones', `abc 12 ${ALEF}`, `abc 12 ${ALEF}`],
    ['Latin text', 'Hello, world (1999)', 'Hello, world (1999)'],
  ])('%s', (_name, visual, logical) => {
    expect(logicalLine(visual)).toBe(logical);
  });
});

describe('copiedText', () => {
  it('brings each line into reading order on its own and keeps the line breaks', () => {
    // A LibreOffice page's Arabic lines as the text layer holds them (each
    // word's glyphs left to right), and a Latin line.
    const layer = 'يبيرجت صن اذه ملاعلاب ابحرم\nصنلا نم يناثلا رطسلا\r\nA Latin line for contrast.';
    expect(copiedText(layer)).toBe('مرحبا بالعالم هذا نص تجريبي\nالسطر الثاني من النص\r\nA Latin line for contrast.');
  });

  it('leaves left-to-right text as it was selected', () => {
    const text = 'Payments are due within thirty days\n\nof the billing date';
    expect(copiedText(text)).toBe(text);
    expect(copiedText('')).toBe('');
  });
});
