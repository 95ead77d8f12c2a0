import { describe, expect, test } from 'vitest';
import { classOf, logicalOrder, readingText } from './bidi';

const cp = (...codes: number[]) => String.fromCodePoint(...codes);

describe('right-to-left text of the text layer in reading order', () => {
  // [case, visual order (as drawn left to right), logical order]
  const cases: [string, string, string][] = [
    ['Latin text stays', 'The second line is English 123', 'The second line is English 123'],
    ['four Hebrew letters', cp(0x5dd, 0x5d5, 0x5dc, 0x5e9), cp(0x5e9, 0x5dc, 0x5d5, 0x5dd)],
    // What LibreOffice draws for "مرحبا بالعالم" (and the text layer selects).
    ['an Arabic line, words and letters', 'ملاعلاب ابحرم', 'مرحبا بالعالم'],
    ['a Latin word keeps its order among Hebrew words', `${cp(0x5d1, 0x5d0)} PDF ${cp(0x5d3, 0x5d2)}`, `${cp(0x5d2, 0x5d3)} PDF ${cp(0x5d0, 0x5d1)}`],
    ['a mark stays after its letter', cp(0x5d1, 0x5d0, 0x5b8), cp(0x5d0, 0x5b8, 0x5d1)],
    ['a parenthesis inside a right-to-left run is mirrored', cp(0x5d1, 0x29, 0x5d0, 0x28, 0x5d2), cp(0x5d2, 0x29, 0x5d0, 0x28, 0x5d1)],
    ['digits after a Hebrew word stay left to right', `2024 ${cp(0x5d1, 0x5d0)}`, `${cp(0x5d0, 0x5d1)} 2024`],
    ['Arabic-Indic digits alone do not move', cp(0x661, 0x662), cp(0x661, 0x662)],
  ];
  test.each(cases)('%s', (_name, visual, logical) => {
    expect(logicalOrder(visual)).toBe(logical);
  });

  test('each line of a selection on its own', () => {
    expect(readingText(`ملاعلاب ابحرم\nEnglish 123\n${cp(0x5dd, 0x5d5, 0x5dc, 0x5e9)}`)).toBe(`مرحبا بالعالم\nEnglish 123\n${cp(0x5e9, 0x5dc, 0x5d5, 0x5dd)}`);
  });

  test('classes of a few characters', () => {
    expect([classOf('a'), classOf('\u05d0'), classOf('7'), classOf('\u0661'), classOf('\u064b'), classOf('-'), classOf('é'), classOf('中')]).toEqual([0, 1, 2, 3, 4, 5, 0, 0]);
  });
});

describe("the cases the core's own reordering is held to", () => {
  const [ALEF, BET, GIMEL, DALET, HE, HOLAM] = ['\u05D0', '\u05D1', '\u05D2', '\u05D3', '\u05D4', '\u05B9'];
  test.each([
    ['parentheses in a right-to-left run are mirrored', `(${ALEF}${BET}`, `${BET}${ALEF})`],
    ['a run inside parentheses', `${DALET}(${BET}${ALEF})`, `(${ALEF}${BET})${DALET}`],
    ['a Latin word after Hebrew letters', `${HE}${DALET}${GIMEL}${BET}${ALEF} abc`, `abc ${ALEF}${BET}${GIMEL}${DALET}${HE}`],
    ['digits after a Hebrew word', `${ALEF}${BET} 12`, `12 ${BET}${ALEF}`],
    ['a combining mark stays after its letter', `${ALEF}${HOLAM}${BET}`, `${BET}${ALEF}${HOLAM}`],
    ['a leading mark stands alone', `${HOLAM}${ALEF}${BET}`, `${BET}${ALEF}${HOLAM}`],
    ['one Hebrew letter among Latin ones', `abc 12 ${ALEF}`, `abc 12 ${ALEF}`],
    ['Latin text with parentheses', 'Hello, world (1999)', 'Hello, world (1999)'],
  ])('%s', (_name, visual, logical) => {
    expect(logicalOrder(visual)).toBe(logical);
  });

  test("a LibreOffice page's Arabic lines, each on its own, the line breaks kept", () => {
    const layer = 'يبيرجت صن اذه ملاعلاب ابحرم\nصنلا نم يناثلا رطسلا\r\nA Latin line for contrast.';
    expect(readingText(layer)).toBe('مرحبا بالعالم هذا نص تجريبي\nالسطر الثاني من النص\r\nA Latin line for contrast.');
  });

  test('left-to-right text stays as it was selected', () => {
    const text = 'Payments are due within thirty days\n\nof the billing date';
    expect(readingText(text)).toBe(text);
    expect(readingText('')).toBe('');
  });
});
