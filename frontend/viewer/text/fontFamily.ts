// The CSS font family the text layer and the inline editor use for a span.
const HELVETICA = 'Helvetica, Arial, sans-serif';
const TIMES = 'Times New Roman, Times, serif';
const COURIER = 'Courier New, Courier, monospace';

const BASE14: Record<string, string> = {
  Helvetica: HELVETICA,
  'Helvetica-Bold': HELVETICA,
  'Helvetica-Oblique': HELVETICA,
  'Helvetica-BoldOblique': HELVETICA,
  'Times-Roman': TIMES,
  'Times-Bold': TIMES,
  'Times-Italic': TIMES,
  'Times-BoldItalic': TIMES,
  Courier: COURIER,
  'Courier-Bold': COURIER,
  'Courier-Oblique': COURIER,
  'Courier-BoldOblique': COURIER,
};

export function cssFontFamily(fontName?: string): string {
  if (!fontName) return 'system-ui, -apple-system, sans-serif';
  const name = fontName.replace(/^[A-Z]{6}\+/, '');
  const base = BASE14[name];
  if (base) return base;
  const lower = name.toLowerCase();
  const has = (words: string[]) => words.some((w) => lower.includes(w));
  let fallback = 'sans-serif';
  if (has(['serif', 'times', 'roman', 'georgia', 'minion', 'garamond', 'cambria', 'baskerville', 'playfair'])) fallback = TIMES;
  else if (has(['courier', 'mono', 'consolas', 'code'])) fallback = COURIER;
  else if (has(['calibri', 'arial', 'helvetica', 'sans'])) fallback = 'Arial, Helvetica, sans-serif';
  return `"${name.replace(/"/g, '')}", ${fallback}`;
}
