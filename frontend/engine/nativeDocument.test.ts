import { describe, expect, it } from 'vitest';
import { decodeRawPage, formWriteRequest, textSpanFrom, viewerDocumentFrom, annotationFrom, fileNameOf } from './nativeDocument';
import type { FormField } from './types';

function raw(width: number, height: number, pixelBytes: number): Uint8Array {
  const out = new Uint8Array(8 + pixelBytes);
  const view = new DataView(out.buffer);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  for (let i = 0; i < pixelBytes; i++) out[8 + i] = i & 0xff;
  return out;
}

const field = (type: string): FormField => ({ id: 'f1', name: 'Agree', type, pageIndex: 0, value: null });

describe('raw page answers', () => {
  it('refuses a short answer and a pixel count that does not fit', () => {
    expect(() => decodeRawPage(new Uint8Array(7))).toThrow('render_page_raw: short response');
    expect(() => decodeRawPage(raw(2, 2, 15))).toThrow('render_page_raw: pixel length mismatch');
    expect(() => decodeRawPage(raw(2, 2, 17))).toThrow('render_page_raw: pixel length mismatch');
  });

  it('gives the pixels as a view on the received buffer', () => {
    const answer = raw(3, 2, 24).buffer as ArrayBuffer;
    const page = decodeRawPage(answer);
    expect([page.width, page.height, page.pixels.length]).toEqual([3, 2, 24]);
    expect(page.pixels.buffer).toBe(answer);
    expect(page.pixels.byteOffset).toBe(8);
    expect(page.pixels[5]).toBe(5);
  });
});

describe('form write requests', () => {
  it.each([
    ['Off', false],
    ['0', false],
    ['false', false],
    ['', false],
    ['  OFF ', false],
    ['Yes', true],
    ['1', true],
    [true, true],
    [false, false],
  ])('checkbox value %j is written checked=%s', (value, checked) => {
    expect(formWriteRequest(field('checkbox'), value)).toEqual({ kind: 'checkbox', name: 'Agree', checked });
  });

  it('maps each field type to its request', () => {
    expect(formWriteRequest(field('list'), 'Red')).toEqual({ kind: 'choice', name: 'Agree', value: 'Red' });
    expect(formWriteRequest(field('list'), ['Red', 2])).toEqual({ kind: 'multiChoice', name: 'Agree', values: ['Red', '2'] });
    expect(formWriteRequest(field('combo'), 'B')).toEqual({ kind: 'choice', name: 'Agree', value: 'B' });
    expect(formWriteRequest(field('radio'), 3)).toEqual({ kind: 'radio', name: 'Agree', export: '3' });
    expect(formWriteRequest(field('text'), 'hi')).toEqual({ kind: 'text', name: 'Agree', value: 'hi' });
  });
});

describe('document answers', () => {
  it('builds the viewer document from the core\'s record', () => {
    const doc = viewerDocumentFrom(
      {
        pages: [{ index: 0, width_pt: 612, height_pt: 792 }, { index: 1, width_pt: 300, height_pt: 400 }],
        title: null,
        author: 'Ann',
        session_id: 4,
        access: { encrypted: true, read_only: false },
        xfa_detected: false,
        form_type: 'acro_form',
        xfa_notice: null,
        active_content: { has_javascript: true, flags: ['javascript'] },
      },
      'C:\\docs\\report.pdf',
    );
    expect(doc.id).toMatch(/^doc_\d+_[0-9a-z]{9}$/);
    expect(doc.fileName).toBe('report.pdf');
    expect(doc.metadata.title).toBe('report.pdf');
    expect(doc.metadata.author).toBe('Ann');
    expect(doc.pages[1]).toMatchObject({ index: 1, size: { width: 300, height: 400 }, metadata: { label: '2' } });
    expect(doc.backendSession).toBe(4);
    expect(doc.encrypted).toBe(true);
    expect(doc.activeContent?.hasJavascript).toBe(true);
    expect(doc.activeContent?.flags).toEqual(['javascript']);
    expect(doc.isModified).toBe(false);
    // Known before the field model is read: the forms bar takes its room from the first paint.
    expect(doc.metadata.hasAcroForm).toBe(true);
    expect(viewerDocumentFrom({ pages: [], form_type: 'none' }, 'a.pdf').metadata.hasAcroForm).toBe(false);
    expect(fileNameOf('/a/b/c.pdf')).toBe('c.pdf');
  });

  it('maps text spans and annotations', () => {
    const span = textSpanFrom({ text: 'Hi', x: 10, y: 20, width: 30, height: 12, font_size: 11, fontName: 'Helvetica', charBounds: [[10, 20, 18, 32], [18, 20, 40, 32]] });
    expect(span).toEqual({ text: 'Hi', rect: { x: 10, y: 20, width: 30, height: 12 }, fontSize: 11, fontName: 'Helvetica', charBounds: [{ x: 10, width: 8 }, { x: 18, width: 22 }] });
    // A slanted baseline keeps its angle and where each glyph starts; level,
    // upright and turned by quarters, none.
    const turned = (transform: unknown) => textSpanFrom({ text: 'Hi', x: 10, y: 20, width: 30, height: 12, font_size: 11, charBounds: [[10, 20, 18, 32], [15, 25, 23, 37]], transform }).slant;
    expect(turned([0.007, 0.007, -0.007, 0.007, 10, 20])).toEqual({ angle: 45, glyphs: [{ x: 10, y: 20, width: 8 }, { x: 15, y: 25, width: 8 }] });
    for (const flat of [[0.01, 0, 0, 0.01, 10, 20], [0, 0.01, -0.01, 0, 10, 20], [-0.01, 0, 0, -0.01, 10, 20], [0.01, 1e-7, 0, 0.01, 10, 20], undefined, [0, 0, 0, 0, 1, 2], ['x', 0, 0, 0, 1, 2]]) expect(turned(flat)).toBeUndefined();
    const a = annotationFrom({ id: '7R', page_index: 2, annotation_type: 'highlight', rect: { x: 1, y: 2, width: 3, height: 4 }, color: [1, 0.5, 0] });
    expect(a).toMatchObject({ id: '7R', pageIndex: 2, type: 'highlight', author: '', color: 'rgb(255,128,0)' });
    expect(annotationFrom({ id: 'x', page_index: 0, annotation_type: 'text', rect: null }).color).toBe('#FFD700');
  });

  it("keeps a span's font ascent and descent as parts of its size, and none a font could not have", () => {
    const metrics = (fontMetrics: unknown) => textSpanFrom({ text: 'gap', x: 10, y: 20, width: 30, height: 12, font_size: 12, fontMetrics }).fontMetrics;
    expect(metrics({ ascent: 718, descent: -207, capHeight: 718 })).toEqual({ ascent: 0.718, descent: -0.207 });
    // Zeros, a descent written as a depth, numbers in ems, one of the two, nothing.
    for (const bad of [{ ascent: 0, descent: 0 }, { ascent: 718, descent: 207 }, { ascent: 0.718, descent: -0.207 }, { ascent: 718 }, { ascent: 9000, descent: -207 }, null, undefined, 'x']) expect(metrics(bad)).toBeUndefined();
  });

  it("keeps a redaction mark's quadrilaterals, eight numbers each, and nothing else", () => {
    const mark = (quad_points: unknown) => annotationFrom({ id: 'r', page_index: 0, annotation_type: 'redaction', rect: null, quad_points }).quads;
    expect(mark([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16])).toEqual([
      [1, 2, 3, 4, 5, 6, 7, 8],
      [9, 10, 11, 12, 13, 14, 15, 16],
    ]);
    for (const bad of [undefined, null, [], [1, 2, 3], [1, 2, 3, 4, 5, 6, 7, 'x']]) expect(mark(bad)).toBeUndefined();
  });

  it('keeps the colours a mark names, and only those: a redaction mark is drawn in them', () => {
    const cases: Array<[unknown, unknown, string | undefined, string | undefined]> = [
      [null, [0, 0, 0], undefined, 'rgb(0,0,0)'],
      [[1, 0, 0], [0.5], 'rgb(255,0,0)', 'rgb(128,128,128)'],
      [[0, 0, 0, 1], null, 'rgb(0,0,0)', undefined],
      [[1, 'x', 0], [1, 2], undefined, undefined],
    ];
    for (const [color, interior, outline, fill] of cases) {
      const a = annotationFrom({ id: 'r', page_index: 0, annotation_type: 'redaction', rect: null, color, interior_color: interior });
      expect([a.outlineColor, a.interiorColor]).toEqual([outline, fill]);
    }
  });
});
