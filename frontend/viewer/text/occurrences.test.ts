import { describe, expect, it } from 'vitest';
import { pageOccurrences, type LightSpan } from './pageTextDigest';

// A span on a baseline at y with one 6-point box per character, starting at x.
function span(text: string, x: number, y = 700, boxes = true): LightSpan {
  const n = Array.from(text).length;
  const s: LightSpan = { text, rect: { x, y, width: n * 6, height: 10 } };
  if (boxes) s.edges = Float32Array.from(Array.from({ length: n }, (_, i) => [x + 6 * i, x + 6 * i + 6]).flat());
  return s;
}
const find = (spans: LightSpan[], text: string, options: { matchCase?: boolean; wholeWords?: boolean } = {}) =>
  pageOccurrences(spans, { text, matchCase: options.matchCase ?? false, wholeWords: options.wholeWords ?? false });

describe('pageOccurrences', () => {
  it.each([
    ['one per occurrence, not per span', [span('Tcl/Tk and tcl/tk and TCL/TK', 10)], 'tcl/tk', {}, 3],
    ['no overlaps', [span('aaaa', 10)], 'aa', {}, 2],
    ['match case', [span('Tcl/Tk and tcl/tk', 10)], 'Tcl/Tk', { matchCase: true }, 1],
    ['whole words', [span('cat concat cat. cats', 10)], 'cat', { wholeWords: true }, 2],
    ['two spans of one word', [span('Tc', 10), span('l/Tk', 22)], 'tcl/tk', {}, 1],
    ['a word gap between spans is a space', [span('Tcl', 10), span('Tk', 40)], 'tcltk', {}, 0],
    ['two lines', [span('see the', 10, 700), span('manual here', 10, 686)], 'the manual', {}, 1],
    ['spaces collapse', [span('the     manual', 10)], 'the manual', {}, 1],
    ['CJK without the spaces between its characters', [span('パッ', 10), span('ケ ー ジ', 30, 700)], 'パッケージ', {}, 1],
    ['CJK query typed with spaces', [span('パッケージ', 10)], 'パッ ケージ', {}, 1],
    ['Korean keeps its word spaces', [span('한국 어', 10)], '한국어', {}, 0],
    ['a repaired ligature', [span('\uFB01le and informa>on', 10)], 'file', {}, 1],
    ['an empty query', [span('anything', 10)], '   ', {}, 0],
  ])('%s', (_name, spans, query, options, count) => expect(find(spans, query, options)).toHaveLength(count));

  it('highlights the occurrence over its own characters', () => {
    const [m] = find([span('xx Tcl/Tk yy', 100)], 'tcl/tk');
    expect(m).toEqual({ spanIndex: 0, text: 'Tcl/Tk', rects: [{ x: 118, y: 700, width: 36, height: 10 }] });
  });

  it('an occurrence over two lines has a rectangle on each, starting in the first span', () => {
    const [m] = find([span('see the', 10, 700), span('manual here', 10, 686)], 'the manual');
    expect(m.spanIndex).toBe(0);
    expect(m.text).toBe('the manual');
    expect(m.rects).toEqual([
      { x: 34, y: 700, width: 18, height: 10 },
      { x: 10, y: 686, width: 36, height: 10 },
    ]);
  });

  it('a word written in two pieces on one line gets one rectangle', () => {
    const [m] = find([span('Tc', 10), span('l/Tk', 22)], 'tcl/tk');
    expect(m.rects).toEqual([{ x: 10, y: 700, width: 36, height: 10 }]);
  });

  it('without character boxes the rectangle is a share of the span', () => {
    const [m] = find([span('abcdWORD', 0, 700, false)], 'word');
    expect(m.rects[0]).toEqual({ x: 24, y: 700, width: 24, height: 10 });
  });

  it('a ligature found by its letters is highlighted over the ligature', () => {
    const [m] = find([span('a \uFB01le', 0)], 'file');
    expect(m.rects[0]).toEqual({ x: 12, y: 700, width: 18, height: 10 });
  });
});
