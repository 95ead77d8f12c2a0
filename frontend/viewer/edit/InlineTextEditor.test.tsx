// The editor laid over a line of a page set in the URW Times stand-in, as
// Ghostscript and groff embed it, shown at a zoom where its least size (10 px)
// is larger than the page's text.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import type { SegmentSpan, TextLine, TextParagraph } from '../text/structure';
import { InlineTextEditor, pillPosition } from './InlineTextEditor';
import type { TextEditing } from './useTextEditing';

afterEach(cleanup);

const span = (id: string, text: string, y: number): SegmentSpan => ({
  kind: 'span',
  id,
  source: 'digital',
  text,
  rect: { x: 72, y, width: 227, height: 11 },
  fontSize: 11,
  fontName: 'TUQXQH+NimbusRomNo9L-Regu',
  isBold: false,
  isItalic: false,
  color: [0, 0, 0],
});
const line = (s: SegmentSpan): TextLine => ({ kind: 'line', id: `l-${s.id}`, source: 'digital', spans: [s], rect: s.rect, baselineY: s.rect.y });
const paragraph = (...spans: SegmentSpan[]): TextParagraph => ({
  kind: 'paragraph',
  id: 'p',
  source: 'digital',
  lines: spans.map(line),
  rect: { x: 72, y: spans[spans.length - 1].rect.y, width: 227, height: 11 * spans.length + 2 * (spans.length - 1) },
});

function editing(text: string): TextEditing {
  return {
    selectedTextTarget: null,
    editingTextTargetId: 'p',
    textDraft: text,
    draftFontSize: null,
    draftColor: null,
    draftBold: null,
    draftItalic: null,
    draftFontId: null,
    formatState: { isBold: false, isItalic: false, isUnderline: false, isStrikethrough: false },
    rangeFormats: [],
    busy: false,
    textMutationRejection: null,
    caretPoint: null,
    editorRef: { current: null },
    handleTextTargetSelect: vi.fn(),
    handleEditEntry: vi.fn(),
    handleDraftCancel: vi.fn(),
    handleDraftCommit: vi.fn(async () => undefined),
    handleFormatCommand: vi.fn(),
    setDraftFontId: vi.fn(),
    setTextDraft: vi.fn(),
    dismissTextMutationRejection: vi.fn(),
  };
}

describe('inline text editor', () => {
  it('shows a line in the serif face of the page, filled with the cover colour and as wide as its text', () => {
    const one = paragraph(span('a', 'sizes and colors may be selected using the attributes', 500));
    render(<InlineTextEditor target={one} editing={editing('sizes and colors')} pageHeight={792} zoom={0.78} background="rgb(255,255,255)" onFocusInside={() => false} />);
    const box = screen.getByTestId('inline-text-editor');
    expect(box.style.fontFamily).toContain('serif');
    expect(box.style.fontFamily).not.toMatch(/(^|, )sans-serif/);
    expect([box.style.fontSize, box.style.fontWeight, box.style.fontStyle]).toEqual(['10px', '400', 'normal']);
    // Its text at 10 px runs past the 8.6 px line it replaces: the box grows
    // with it and its fill hides the page's text it runs over.
    expect([box.style.width, box.style.minWidth, box.style.background]).toEqual(['', `${227 * 0.78}px`, 'rgb(255, 255, 255)']);
  });
});

describe('the format bar over the page', () => {
  // A line 100 px wide, 200 px down the page.
  const target = { left: 60, top: 200, width: 100, height: 12 };
  it.each([
    // A Letter page at 100 %: the whole bar, centred over the line as far as the page allows.
    ['a wide page', 612, 450],
    // A Letter page at 50 % (306 px), and one at 25 %: the page's width, less its margins.
    ['a page at half size', 306, 290],
    ['a page at a quarter size', 153, 137],
  ])('stays within %s', (_name, pageWidth, width) => {
    const place = pillPosition(target, { width: pageWidth, height: 792 });
    expect(place.width).toBe(width);
    expect(place.left).toBeGreaterThanOrEqual(8);
    expect(place.left + place.width).toBeLessThanOrEqual(pageWidth - 8);
  });

  it('stands above the line when its rows fit there, else below it', () => {
    expect(pillPosition(target, { width: 306, height: 396 }, 76).top).toBe(200 - 12 - 76);
    expect(pillPosition({ ...target, top: 60 }, { width: 306, height: 396 }, 76).top).toBe(60 + 12 + 12);
  });
});
