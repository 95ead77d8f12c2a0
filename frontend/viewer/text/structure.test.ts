import { afterEach, describe, expect, it } from 'vitest';
import { cssFontFamily, layerFontFamily, noteInstalledFamilies } from './fontFamily';
import { repairExtractedText } from './repair';
import { buildTextStructure, segmentSpan, unionRect, type Measure, type PageSpan } from './structure';
import { doubleClickTarget, hitTest, pickTarget, textInteractionLevel } from './targeting';

// Half the size per character, like the fallback without a canvas.
const measure: Measure = (text, size) => text.length * size * 0.5;

const span = (text: string, x: number, y: number, extra: Partial<PageSpan> = {}): PageSpan => ({
  text,
  rect: { x, y, width: measure(text, extra.fontSize ?? 10), height: extra.fontSize ?? 10 },
  fontSize: 10,
  fontName: 'Helvetica',
  ...extra,
});

// Boxes of width 5 per character, with an extra gap before character `at`.
const boxesWithGap = (text: string, at: number, gap: number) => {
  let x = 100;
  return Array.from(text, (_c, i) => {
    if (i === at) x += gap;
    const box = { x, width: 5 };
    x += 5;
    return box;
  });
};

describe('repairExtractedText', () => {
  it.each([
    ['informa>on', 'information'],
    ['posi;on and rela=on', 'position and relation'],
    ['applica7on', 'application'],
    ['\uFB01nd the \uFB02ow e\uFB03cient', 'find the flow efficient'],
    ['organis>aonal', 'organisational'],
    ['Organiz?aonal', 'Organizational'],
    // Ordinary text stays as written.
    ['x>y', 'x>y'],
    ['a;b', 'a;b'],
    ['A7B', 'A7B'],
    ['mOm', 'mOm'],
    ['a > b', 'a > b'],
    ['if x=1; y=2?', 'if x=1; y=2?'],
    ['Room 7B, level 7', 'Room 7B, level 7'],
    ['', ''],
  ])('%s -> %s', (input, output) => {
    expect(repairExtractedText(input)).toBe(output);
  });
});

describe('segmenting a span', () => {
  it.each([
    { name: 'six spaces without boxes', s: span('Total      42', 100, 700), texts: ['Total', '42'] },
    { name: 'gap of 20 pt at size 10', s: span('Total42', 100, 700, { charBounds: boxesWithGap('Total42', 5, 20) }), texts: ['Total', '42'] },
    { name: 'gap of 11 pt at size 10', s: span('Total42', 100, 700, { charBounds: boxesWithGap('Total42', 5, 11) }), texts: ['Total42'] },
    { name: 'one space stays one span', s: span('Total 42', 100, 700), texts: ['Total 42'] },
    { name: 'white space only', s: span('   ', 100, 700), texts: ['   '] },
  ])('$name', ({ s, texts }) => {
    const segments = segmentSpan(s, 3, 7, measure);
    expect(segments.map((x) => x.text)).toEqual(texts);
    if (texts.length > 1) expect(segments.map((x) => x.id)).toEqual(texts.map((_t, k) => `p3:s7:seg${k}`));
    else expect(segments[0].id).toBe('p3:s7');
  });

  it('places the pieces by their boxes, or by measuring the text before them', () => {
    const boxed = segmentSpan(span('Total42', 100, 700, { charBounds: boxesWithGap('Total42', 5, 20) }), 0, 0, measure);
    expect(boxed[1].rect).toMatchObject({ x: 145, width: 10, y: 700 });
    const spaced = segmentSpan(span('Total      42', 100, 700), 0, 0, measure);
    expect(spaced[1].rect.x).toBe(100 + 11 * 5);
    expect(spaced[1].rect.width).toBe(10);
  });

  it('splits the unrepaired text alongside the repaired pieces', () => {
    const [a, b] = segmentSpan({ ...span('information   note', 0, 0), rawText: 'informa>on   note' }, 0, 0, measure);
    expect([a.text, a.rawText, b.text, b.rawText]).toEqual(['information', 'informa>on', 'note', undefined]);
  });
});

describe('lines and merging', () => {
  it.each([
    { apart: 40, lines: [['Left'], ['Right']] },
    { apart: 25, lines: [['Left', 'Right']] },
    { apart: 10, lines: [['Left Right']] },
  ])('two spans $apart points apart at size 10', ({ apart, lines }) => {
    const left = span('Left', 100, 700);
    const right = span('Right', 100 + left.rect.width + apart, 700);
    const structure = buildTextStructure([left, right], 0, null, measure);
    expect(structure.lines.map((l) => l.spans.map((s) => s.text))).toEqual(lines);
  });

  it('merges a run of three spans: spaces get a box, the raw text stays, one span without boxes drops them all', () => {
    const boxed = (text: string, x: number, extra: Partial<PageSpan> = {}) =>
      span(text, x, 700, { charBounds: Array.from(text, (_c, i) => ({ x: x + i * 5, width: 5 })), ...extra });
    const [merged] = buildTextStructure([boxed('ab', 100), boxed('cd', 120, { text: 'cd', rawText: 'c>' }), boxed('ef', 140)], 0, null, measure).spans;
    expect(merged.text).toBe('ab cd ef');
    expect(merged.rawText).toBe('ab c> ef');
    expect(merged.rect).toEqual({ x: 100, y: 700, width: 50, height: 10 });
    expect(merged.charBounds?.map((b) => [b.x, b.width])).toEqual([[100, 5], [105, 5], [110, 10], [120, 5], [125, 5], [130, 10], [140, 5], [145, 5]]);
    const [mixed] = buildTextStructure([boxed('ab', 100), span('cd', 120, 700), boxed('ef', 140)], 0, null, measure).spans;
    expect(mixed.text).toBe('ab cd ef');
    expect(mixed.charBounds).toBeUndefined();
    expect('rawText' in mixed).toBe(false);
  });

  it('keeps spans of another style apart and orders lines top first', () => {
    const s = buildTextStructure([span('below', 100, 680), span('plain', 100, 700), span('bold', 126, 700, { isBold: true })], 0, null, measure);
    expect(s.lines.map((l) => l.spans.map((x) => x.text))).toEqual([['plain', 'bold'], ['below']]);
  });
});

describe('paragraphs and blocks', () => {
  const body = (text: string, y: number, extra: Partial<PageSpan> = {}) => span(text, 72, y, { ...extra, rect: { x: 72, y, width: 300, height: 10 } });

  it('a bold heading starts a paragraph even with no gap; body lines stay together', () => {
    const s = buildTextStructure([body('Heading', 711, { isBold: true }), body('First line', 700), body('Second line', 688)], 0, null, measure);
    expect(s.paragraphs.map((p) => p.lines.length)).toEqual([1, 2]);
  });

  it('centred lines of different lengths are a paragraph each; an indented first line and a short last line stay in theirs', () => {
    const centred = (text: string, y: number) => span(text, 306 - measure(text, 10) / 2, y);
    const headings = buildTextStructure([centred('First heading', 700), centred('The second heading line', 688), centred('Third', 676), centred('Fourth', 664)], 0, null, measure);
    // The last two as long as each other: still a line each, on the stack's centre.
    expect(headings.paragraphs.map((p) => p.lines.length)).toEqual([1, 1, 1, 1]);
    // Justified: the first line indented by two ems, ending where the next does.
    const paragraph = buildTextStructure([span('Indented first line', 92, 700), span('and a full line set on.', 72, 688), span('the last', 72, 676)], 0, null, measure);
    expect(paragraph.paragraphs.map((p) => p.lines.length)).toEqual([3]);
  });

  it('engine blocks keep paragraphs apart; a wide gap starts a block', () => {
    const spans = [body('one', 700), body('two', 688), body('three', 600)];
    expect(buildTextStructure(spans, 0, null, measure).paragraphs.length).toBe(2);
    const blocks = [{ bbox: [70, 695, 380, 712] as [number, number, number, number] }, { bbox: [70, 680, 380, 694] as [number, number, number, number] }];
    const split = buildTextStructure(spans, 0, blocks, measure);
    expect(split.paragraphs.map((p) => p.lines.length)).toEqual([1, 1, 1]);
    expect(split.blocks.length).toBe(2);
  });
});

describe('targeting', () => {
  const structure = buildTextStructure([span('One line only', 100, 700)], 2, null, measure);

  it('a double click in read mode on a one-line paragraph hands over the span', () => {
    const hit = hitTest(structure, 105, 705)!;
    const target = doubleClickTarget(hit, () => true);
    expect(target.id).toBe('p2:s0:edit-span');
    expect(target.lines[0].id).toBe('p2:l0:p2:s0:edit-line');
    expect(pickTarget(hit, 'read').id).toBe('p2:par0');
    expect(pickTarget(hit, 'edit').id).toBe('p2:s0:edit-span');
    expect(hitTest(structure, 5, 5)).toBeNull();
  });

  it.each([
    ['edit', false, 'full'],
    ['protect', false, 'hover'],
    ['read', false, 'none'],
    ['edit', true, 'none'],
  ] as const)('mode %s with tool %s -> %s', (mode, tool, level) => {
    expect(textInteractionLevel(mode, tool)).toBe(level);
  });
});

describe('cssFontFamily', () => {
  it.each([
    [undefined, 'system-ui, -apple-system, sans-serif'],
    ['ABCDEF+Helvetica-Bold', 'Helvetica, Arial, sans-serif'],
    ['Times-Italic', 'Times New Roman, Times, serif'],
    ['QWERTY+Garamond', '"Garamond", Times New Roman, Times, serif'],
    ['Consolas', '"Consolas", Courier New, Courier, monospace'],
    ['Calibri', '"Calibri", Arial, Helvetica, sans-serif'],
    ['Frutiger', '"Frutiger", sans-serif'],
    // The URW stand-ins for the standard faces, by their short names.
    ['TUQXQH+NimbusRomNo9L-Regu', '"NimbusRomNo9L-Regu", Times New Roman, Times, serif'],
    ['NimbusRomNo9L-MediItal', '"NimbusRomNo9L-MediItal", Times New Roman, Times, serif'],
    ['KLAMHM+NimbusMonL-Regu', '"NimbusMonL-Regu", Courier New, Courier, monospace'],
    ['NimbusSanL-Bold', '"NimbusSanL-Bold", Arial, Helvetica, sans-serif'],
    // Computer Modern by its code: roman, sans and typewriter.
    ['ABCDEF+CMR10', '"CMR10", Times New Roman, Times, serif'],
    ['CMBX12', '"CMBX12", Times New Roman, Times, serif'],
    ['CMSS10', '"CMSS10", Arial, Helvetica, sans-serif'],
    ['CMTT9', '"CMTT9", Courier New, Courier, monospace'],
    ['CMYK-Proof', '"CMYK-Proof", sans-serif'],
  ])('%s', (name, family) => expect(cssFontFamily(name)).toBe(family));
});

// The text layer leaves out a span's own name only where no installed
// family (compared without case and blanks) and no alias the system's font
// matching knows answers to it; until the installed families are known it
// names every font as `cssFontFamily` does.
describe('layerFontFamily', () => {
  afterEach(() => noteInstalledFamilies(null));
  it.each([
    ['CMSL10', null, '"CMSL10", Times New Roman, Times, serif'],
    ['CMSL10', ['DejaVu Sans'], 'Times New Roman, Times, serif'],
    ['ABCDEF+CMR10', ['DejaVu Sans'], 'Times New Roman, Times, serif'],
    ['Frutiger', ['DejaVu Sans'], 'sans-serif'],
    ['MinionPro-Regular', ['DejaVu Sans'], 'Times New Roman, Times, serif'],
    ['DejaVuSans', ['DejaVu Sans'], '"DejaVuSans", Arial, Helvetica, sans-serif'],
    ['ABCDEF+dejavu sans', ['DejaVu Sans'], '"dejavu sans", Arial, Helvetica, sans-serif'],
    ['Arial', [], '"Arial", Arial, Helvetica, sans-serif'],
    ['TimesNewRoman', [], '"TimesNewRoman", Times New Roman, Times, serif'],
    ['TimesNewRomanPSMT', [], 'Times New Roman, Times, serif'],
    ['Helvetica-Bold', [], 'Helvetica, Arial, sans-serif'],
    [undefined, [], 'system-ui, -apple-system, sans-serif'],
  ])('%s with installed %j', (name, installed, family) => {
    noteInstalledFamilies(installed);
    expect(layerFontFamily(name)).toBe(family);
  });
});

// A small deterministic generator, so a failure can be replayed.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function randomSpans(rnd: () => number, count: number): PageSpan[] {
  const sizes = [0, 1e-9, 8, 10, 12, 72, 1e6, 1e300, NaN];
  const words = ['', ' ', 'a', 'word', 'two  words', 'x>y', 'informa>on', '   lead'];
  return Array.from({ length: count }, () => {
    const size = sizes[Math.floor(rnd() * sizes.length)];
    const text = words[Math.floor(rnd() * words.length)];
    const s: PageSpan = { text, fontSize: size, rect: { x: rnd() * 600, y: rnd() * 800, width: rnd() * 200, height: rnd() < 0.1 ? 0 : rnd() * 30 } };
    if (rnd() < 0.5) s.fontName = rnd() < 0.5 ? 'ABCDEF+Times-Bold' : 'Courier';
    if (rnd() < 0.5) s.color = rnd() < 0.2 ? 'red' : [rnd(), rnd(), rnd()];
    if (rnd() < 0.3) s.isBold = true;
    if (rnd() < 0.3 && text.length > 0) s.charBounds = Array.from(text, (_c, i) => ({ x: s.rect.x + i * rnd() * 30, width: rnd() * 6 }));
    return s;
  });
}

const sameRect = (a: { x: number; y: number; width: number; height: number }, b: typeof a) =>
  [a.x, a.y, a.width, a.height].every((v, i) => Object.is(v, [b.x, b.y, b.width, b.height][i]) || Math.abs(v - [b.x, b.y, b.width, b.height][i]) < 1e-6);

describe('grouping random span lists', () => {
  it.each([
    { n: 0, seed: 1 },
    { n: 1, seed: 2 },
    { n: 40, seed: 3 },
    { n: 40, seed: 4 },
    { n: 400, seed: 5 },
    { n: 5000, seed: 6 },
  ])('$n spans (seed $seed) never throw and nest exactly once', ({ n, seed }) => {
    const structure = buildTextStructure(randomSpans(random(seed), n), 0, null, measure);
    const inLines = structure.lines.flatMap((l) => l.spans);
    expect(new Set(inLines).size).toBe(inLines.length);
    expect(new Set(inLines)).toEqual(new Set(structure.spans));
    const inParagraphs = structure.paragraphs.flatMap((p) => p.lines);
    expect(inParagraphs).toEqual(structure.lines);
    expect(structure.blocks.flatMap((b) => b.paragraphs)).toEqual(structure.paragraphs);
    for (const l of structure.lines) expect(sameRect(l.rect, unionRect(l.spans.map((s) => s.rect)))).toBe(true);
    for (const p of structure.paragraphs) expect(sameRect(p.rect, unionRect(p.lines.map((l) => l.rect)))).toBe(true);
    for (const b of structure.blocks) expect(sameRect(b.rect, unionRect(b.paragraphs.map((p) => p.rect)))).toBe(true);
  });
});
