import { describe, expect, it } from 'vitest';
import { countRedactionMatches, readPagesAhead, redactedFileName, redactionMarksOfSelection, redactionRequestsOfSelection, searchButtonText, turnedBoxOfQuad } from './redactModel';

const spans = (...texts: string[]) => texts.map((text) => ({ text }));

describe('countRedactionMatches', () => {
  it.each([
    ['one occurrence', spans('SSN 123-45-6789', 'Call 555-0100 today'), '555-0100', 1],
    ['three on one line', spans('Call 555-0100 Call 555-0100 Call 555-0100'), 'Call 555-0100', 3],
    ['case is kept', spans('Invoice invoice INVOICE'), 'invoice', 1],
    ['the query is trimmed', spans('Call 555-0100 today'), '  555-0100 ', 1],
    ['a space run matches a longer run', spans('Call   555-0100'), 'Call 555-0100', 1],
    ['a space run matches tabs and new lines', spans('Call\t\n555-0100'), 'Call 555-0100', 1],
    ['a space run matches no space', spans('Call555-0100'), 'Call 555-0100', 1],
    ['the spans are read as one text', spans('Call 555-', '0100 today'), '555-0100', 1],
    ['pattern characters are plain text', spans('a.b a+b (x) [y] $1 ^z'), 'a.b', 1],
    ['a dot matches only a dot', spans('axb'), 'a.b', 0],
    ['brackets and money', spans('costs $1 (net) [eur]'), '$1 (net) [eur]', 1],
    ['occurrences do not overlap', spans('aaaa'), 'aa', 2],
    ['none', spans('SSN 123-45-6789'), 'absent-word', 0],
    ['spaces only', spans('a b'), '   ', 0],
    ['empty', spans('a b'), '', 0],
    ['no spans', [], 'x', 0],
    ['non-Latin text', spans('Straße straße'), 'Straße', 1],
  ])('%s', (_name, list, query, count) => {
    expect(countRedactionMatches(list, query)).toBe(count);
  });
});

describe('redactionMarksOfSelection', () => {
  it('merges the rectangles of one line and keeps lines apart, top first', () => {
    const marks = redactionMarksOfSelection([
      { x: 300, y: 676, width: 40, height: 18 },
      { x: 72, y: 700, width: 100, height: 18 },
      { x: 180, y: 701, width: 60, height: 17 },
      { x: 72, y: 676, width: 200, height: 18 },
    ]);
    expect(marks).toEqual([
      { x: 72, y: 700, width: 168, height: 18 },
      { x: 72, y: 676, width: 268, height: 18 },
    ]);
  });

  it('drops rectangles without a positive size', () => {
    expect(redactionMarksOfSelection([{ x: 1, y: 1, width: 0, height: 5 }, { x: 1, y: 1, width: 5, height: -1 }])).toEqual([]);
  });

  it('asks for one mark per line, or one named by its ends over all of a selection with ends', () => {
    const rects = [
      { x: 72, y: 700, width: 100, height: 18 },
      { x: 72, y: 676, width: 200, height: 18 },
    ];
    expect(redactionRequestsOfSelection(rects)).toEqual([{ rect: rects[0] }, { rect: rects[1] }]);
    expect(redactionRequestsOfSelection(rects, [1, 2, 3, 4])).toEqual([{ rect: { x: 72, y: 676, width: 200, height: 42 }, selectionEnds: [1, 2, 3, 4] }]);
    // Nothing the browser selected: the ends' bounds, a point wider.
    expect(redactionRequestsOfSelection([{ x: 1, y: 1, width: 0, height: 5 }], [1, 2, 3, 4])).toEqual([{ rect: { x: 0, y: 1, width: 4, height: 4 }, selectionEnds: [1, 2, 3, 4] }]);
  });

  it('two lines close together stay two marks', () => {
    const marks = redactionMarksOfSelection([
      { x: 72, y: 700, width: 50, height: 14 },
      { x: 72, y: 688, width: 50, height: 14 },
    ]);
    expect(marks).toHaveLength(2);
  });
});

describe('searchButtonText', () => {
  const t = (key: string, values?: Record<string, unknown>) => `${key}${values ? JSON.stringify(values) : ''}`;
  it('names the count, one match in the singular, "..." while busy or counting', () => {
    expect(searchButtonText(t, false, 3)).toBe('editorV3.redact.redactAllMatches{"count":3}');
    expect(searchButtonText(t, false, 1)).toBe('editorV3.redact.redactOneMatch');
    expect(searchButtonText(t, false, 0)).toBe('editorV3.redact.redactAllMatches{"count":0}');
    expect(searchButtonText(t, true, 3)).toBe('...');
    expect(searchButtonText(t, false, null)).toBe('...');
  });
});

describe('readPagesAhead', () => {
  it('answers every page in order with at most the given number under way', async () => {
    let underWay = 0;
    let most = 0;
    const answers = await readPagesAhead(10, 3, async (page) => {
      most = Math.max(most, ++underWay);
      await new Promise((r) => setTimeout(r, (page * 7) % 5));
      underWay--;
      return page * 2;
    });
    expect(answers).toEqual([0, 2, 4, 6, 8, 10, 12, 14, 16, 18]);
    expect(most).toBe(3);
    expect(await readPagesAhead(0, 3, async () => 1)).toEqual([]);
  });
});

describe('redactedFileName', () => {
  it('puts "-redacted" before the extension, in the same folder', () => {
    expect(redactedFileName('/home/u/report.pdf')).toBe('/home/u/report-redacted.pdf');
    expect(redactedFileName('/home/u/Report.PDF')).toBe('/home/u/Report-redacted.PDF');
    expect(redactedFileName('C:\\Docs\\a.b.pdf')).toBe('C:\\Docs\\a.b-redacted.pdf');
    expect(redactedFileName('scan')).toBe('scan-redacted.pdf');
  });
});

describe('turnedBoxOfQuad', () => {
  const r = Math.SQRT1_2;
  it.each([
    // An upright box 100 by 20 at (10, 30).
    ['upright', [10, 30, 110, 30, 110, 50, 10, 50], { x: 10, y: 50, width: 100, height: 20, angle: 0 }],
    // A box 100 by 20 along a 45 degree baseline from (100, 100): its top-left corner is 20 up the normal.
    ['at 45 degrees', [100, 100, 100 + 100 * r, 100 + 100 * r, 100 + 80 * r, 100 + 120 * r, 100 - 20 * r, 100 + 20 * r], { x: 100 - 20 * r, y: 100 + 20 * r, width: 100, height: 20, angle: 45 }],
    // Text running down the page, read turned a quarter clockwise.
    ['a quarter clockwise', [50, 200, 50, 100, 70, 100, 70, 200], { x: 70, y: 200, width: 100, height: 20, angle: -90 }],
  ])('%s', (_name, quad, box) => {
    const got = turnedBoxOfQuad(quad)!;
    for (const key of ['x', 'y', 'width', 'height', 'angle'] as const) expect(got[key]).toBeCloseTo(box[key], 6);
  });
  it.each([
    ['too few numbers', [0, 0, 1, 0, 1, 1]],
    ['a point', [5, 5, 5, 5, 5, 5, 5, 5]],
    ['not finite', [0, 0, NaN, 0, 1, 1, 0, 1]],
  ])('none for %s', (_name, quad) => {
    expect(turnedBoxOfQuad(quad)).toBeNull();
  });
});
