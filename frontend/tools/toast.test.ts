import { describe, expect, it } from 'vitest';
import { toastPlace } from './toast';

describe('toastPlace', () => {
  it.each([
    // The window of the redaction screenshot: thumbnails, tool panel and rails open, a 612 px column from x 538.
    ['a wide column: centred on it, kept inside it', { left: 538, width: 612 }, 1200, { left: 844, maxWidth: 564 }],
    ['a very wide column: at most 640 px', { left: 100, width: 1500 }, 1600, { left: 850, maxWidth: 640 }],
    ['a column too narrow to read in: the window', { left: 488, width: 216 }, 800, { left: 400, maxWidth: 640 }],
    ['no column measured: the window', null, 700, { left: 350, maxWidth: 640 }],
    ['a small window: inside it', null, 500, { left: 250, maxWidth: 452 }],
  ])('%s', (_, column, windowWidth, expected) => {
    expect(toastPlace(column, windowWidth)).toEqual(expected);
  });
});
