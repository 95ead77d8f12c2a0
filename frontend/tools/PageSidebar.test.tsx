import { describe, expect, test } from 'vitest';
import { THUMBNAIL_OVERSCAN, scrollToShow, thumbnailFrameHeight, thumbnailOffsets, thumbnailRange } from './PageSidebar';

describe('the thumbnail list of a long document', () => {
  const letter = { width: 612, height: 792 };
  const landscape = { width: 792, height: 612 };
  const sizes = Array.from({ length: 2400 }, (_, i) => (i % 10 === 9 ? landscape : letter));
  const offsets = thumbnailOffsets(sizes.length, (i) => thumbnailFrameHeight(sizes[i]));

  test('a frame follows its page shape, with a floor for very wide pages and a default for none', () => {
    expect(thumbnailFrameHeight(letter)).toBe(155);
    expect(thumbnailFrameHeight(landscape)).toBe(93);
    expect(thumbnailFrameHeight({ width: 2000, height: 100 })).toBe(60);
    expect(thumbnailFrameHeight(null)).toBe(170);
    expect(thumbnailFrameHeight({ width: 0, height: 10 })).toBe(170);
  });

  test('the offsets add the entries up, each one its frame and the same chrome', () => {
    expect(offsets[0]).toBe(0);
    const chrome = offsets[1] - thumbnailFrameHeight(letter);
    for (const i of [0, 8, 9, 10, 2399]) expect(offsets[i + 1] - offsets[i]).toBe(thumbnailFrameHeight(sizes[i]) + chrome);
  });

  // [view top, view height] -> the entries that meet it, before the overscan.
  const cases: [string, number, number, number, number][] = [
    ['the top', 0, 800, 0, 4],
    ['a view starting inside entry 100', offsets[100] + 5, 400, 100, 102],
    ['a view starting on an entry boundary', offsets[500], 1, 500, 500],
    ['the end', offsets[2400] - 300, 300, 2398, 2399],
    ['past the end', offsets[2400] + 1000, 500, 2399, 2399],
  ];
  test.each(cases)('%s', (_name, top, height, firstMet, lastMet) => {
    const [first, end] = thumbnailRange(offsets, top, height);
    expect(first).toBe(Math.max(0, firstMet - THUMBNAIL_OVERSCAN));
    expect(end).toBe(Math.min(2400, lastMet + 1 + THUMBNAIL_OVERSCAN));
    // Every entry that meets the view is rendered.
    for (let i = 0; i < 2400; i++) {
      const meets = offsets[i + 1] > top && offsets[i] < top + height;
      if (meets) expect(i >= first && i < end).toBe(true);
    }
  });

  test('no pages, no entries', () => {
    expect(thumbnailRange(thumbnailOffsets(0, () => 100), 0, 800)).toEqual([0, 0]);
  });
});

describe('the thumbnail list follows the current page', () => {
  // Entries of 100 px (the list's 4 px padding above the first).
  const offsets = thumbnailOffsets(1321, () => 100 - 32);
  // [case, page, view top, view height, scroll top wanted (null: stays)]
  const cases: [string, number, number, number, number | null][] = [
    ['a page in view', 3, 0, 700, null],
    ['the page cut by the bottom edge comes in at the bottom', 6, 0, 700, 704 - 700],
    ['the page just above comes in at the top', 9, 1004, 700, 904],
    ['a page far below (Go to page 77) is centred', 76, 0, 700, 7604 + 50 - 350],
    ['a page far above (Home) goes to the top', 0, 50000, 700, 0],
    ['the last page', 1320, 0, 700, 132004 + 50 - 350],
  ];
  test.each(cases)('%s', (_name, page, top, height, want) => {
    expect(scrollToShow(offsets, page, top, height)).toBe(want);
  });
});
