// The font the form controls show a field's text in, after the face the
// page draws it in (a Courier field is edited in a fixed-width font, a
// Times-Bold one in a bold serif), and the widths of texts in that font for
// the automatic size that fits a value to its box.
import type { AcroFormField, MeasureEm } from './acroForm';
import { newMeasureContext } from '../text/measureCanvas';

export interface ControlFont {
  family: string;
  weight: 'normal' | 'bold';
  style: 'normal' | 'italic';
}

// The families of the three kinds of face: the standard face's own name
// first (a Linux desktop answers it with the URW face the page is drawn
// in), then the metric-compatible faces of other systems.
export const SANS_FAMILY = 'Helvetica, Arial, "Liberation Sans", sans-serif';
export const SERIF_FAMILY = 'Times, "Times New Roman", "Liberation Serif", serif';
export const MONO_FAMILY = 'Courier, "Courier New", "Liberation Mono", monospace';

// The form abbreviations of the standard faces (a /DA's /Helv, /CoBo) and
// the names they stand for.
const ABBREVIATIONS: Record<string, string> = {
  Helv: 'Helvetica',
  HeBo: 'Helvetica-Bold',
  HeOb: 'Helvetica-Oblique',
  HeBO: 'Helvetica-BoldOblique',
  TiRo: 'Times-Roman',
  TiBo: 'Times-Bold',
  TiIt: 'Times-Italic',
  TiBI: 'Times-BoldItalic',
  Cour: 'Courier',
  CoBo: 'Courier-Bold',
  CoOb: 'Courier-Oblique',
  CoBO: 'Courier-BoldOblique',
};

const MONO_WORDS = ['courier', 'mono', 'consola', 'lucidaconsole', 'typewriter'];
const SERIF_WORDS = ['times', 'georgia', 'garamond', 'palatino', 'bookman', 'century', 'cambria', 'minion', 'baskerville', 'caslon', 'didot', 'bodoni'];

// The control's font for a field's default appearance: from the /BaseFont
// of the font it names, else the name itself (a standard face's form
// abbreviation or own name); the sans face for every other font, and for
// the symbol fonts, whose characters the system's fonts draw.
export function controlFontOf(da: AcroFormField['da'], symbol: boolean): ControlFont {
  const plain: ControlFont = { family: SANS_FAMILY, weight: 'normal', style: 'normal' };
  if (symbol) return plain;
  let name = da.baseFont ?? (da.fontName ? (ABBREVIATIONS[da.fontName] ?? da.fontName) : '');
  // A subset's tag: six capitals and a plus sign.
  if (/^[A-Z]{6}\+/.test(name)) name = name.slice(7);
  const folded = name.toLowerCase().replace(/[\s,_-]/g, '');
  const has = (words: string[]) => words.some((w) => folded.includes(w));
  const family = has(MONO_WORDS) ? MONO_FAMILY : has(SERIF_WORDS) || (folded.includes('serif') && !folded.includes('sans')) ? SERIF_FAMILY : SANS_FAMILY;
  const weight = /bold|black|heavy|demi/.test(folded) ? 'bold' : 'normal';
  const style = /italic|oblique|kursiv/.test(folded) ? 'italic' : 'normal';
  return { family, weight, style };
}

const PROBE_SIZE = 100;

let context: CanvasRenderingContext2D | null | undefined;

function canvasContext(): CanvasRenderingContext2D | null {
  if (context === undefined) context = newMeasureContext();
  return context;
}

// The width of a text at size 1 in the control's font; none where there is
// no canvas to measure with (the size then fits the box's height only).
export function controlTextMeasure(font: ControlFont = controlFontOf({ fontName: null, fontSize: null, color: [] }, false)): MeasureEm | undefined {
  const ctx = canvasContext();
  if (!ctx) return undefined;
  const shorthand = `${font.style} ${font.weight} ${PROBE_SIZE}px ${font.family}`;
  return (text) => {
    // One context serves every field: each measure sets its own font.
    ctx.font = shorthand;
    const width = ctx.measureText(text).width / PROBE_SIZE;
    return Number.isFinite(width) && width > 0 ? width : 0;
  };
}
