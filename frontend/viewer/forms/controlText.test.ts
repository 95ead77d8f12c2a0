import { describe, expect, test } from 'vitest';
import { controlFontOf, MONO_FAMILY, SANS_FAMILY, SERIF_FAMILY } from './controlText';

// The control's font follows the face the page draws the field in: the
// /BaseFont of the font the /DA names, else the name itself.
describe('the font a field is edited in', () => {
  test.each<[{ fontName: string | null; baseFont?: string | null }, string, string, string]>([
    [{ fontName: 'F1', baseFont: 'Courier' }, MONO_FAMILY, 'normal', 'normal'],
    [{ fontName: 'Cour', baseFont: null }, MONO_FAMILY, 'normal', 'normal'],
    [{ fontName: 'CoBo' }, MONO_FAMILY, 'bold', 'normal'],
    [{ fontName: 'F2', baseFont: 'ABCDEF+CourierNewPS-BoldItalicMT' }, MONO_FAMILY, 'bold', 'italic'],
    [{ fontName: 'F3', baseFont: 'LiberationMono' }, MONO_FAMILY, 'normal', 'normal'],
    [{ fontName: 'TiRo' }, SERIF_FAMILY, 'normal', 'normal'],
    [{ fontName: 'F4', baseFont: 'Times-BoldItalic' }, SERIF_FAMILY, 'bold', 'italic'],
    [{ fontName: 'F5', baseFont: 'TimesNewRomanPSMT' }, SERIF_FAMILY, 'normal', 'normal'],
    [{ fontName: 'F6', baseFont: 'Georgia,Italic' }, SERIF_FAMILY, 'normal', 'italic'],
    [{ fontName: 'F7', baseFont: 'NotoSerif-Regular' }, SERIF_FAMILY, 'normal', 'normal'],
    [{ fontName: 'F8', baseFont: 'NotoSans-Regular' }, SANS_FAMILY, 'normal', 'normal'],
    [{ fontName: 'Helv', baseFont: 'Helvetica' }, SANS_FAMILY, 'normal', 'normal'],
    [{ fontName: 'HeBO' }, SANS_FAMILY, 'bold', 'italic'],
    [{ fontName: 'F9', baseFont: 'Arial-BoldMT' }, SANS_FAMILY, 'bold', 'normal'],
    [{ fontName: null, baseFont: null }, SANS_FAMILY, 'normal', 'normal'],
  ])('%j', (da, family, weight, style) => {
    expect(controlFontOf({ fontSize: 12, color: [0], ...da }, false)).toEqual({ family, weight, style });
  });

  test('a symbol font is edited in the system font that has its characters', () => {
    expect(controlFontOf({ fontName: 'ZaDb', fontSize: 12, color: [0], baseFont: 'ZapfDingbats' }, true).family).toBe(SANS_FAMILY);
  });
});
