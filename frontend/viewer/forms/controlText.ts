// The widths of texts in the font the form controls show them in
// (forms.css), for the automatic size that fits a value to its box.
import type { MeasureEm } from './acroForm';

// The family .acroform-control sets.
const CONTROL_FAMILY = 'Helvetica, Arial, sans-serif';
const PROBE_SIZE = 100;

let context: CanvasRenderingContext2D | null | undefined;

function canvasContext(): CanvasRenderingContext2D | null {
  if (context !== undefined) return context;
  context = null;
  try {
    if (typeof OffscreenCanvas !== 'undefined') {
      context = new OffscreenCanvas(1, 1).getContext('2d') as unknown as CanvasRenderingContext2D | null;
    } else if (typeof document !== 'undefined' && !/jsdom/i.test(globalThis.navigator?.userAgent ?? '')) {
      context = document.createElement('canvas').getContext('2d');
    }
    if (context) context.font = `${PROBE_SIZE}px ${CONTROL_FAMILY}`;
  } catch {
    context = null;
  }
  return context;
}

// The width of a text at size 1 in the controls' font; none where there is
// no canvas to measure with (the size then fits the box's height only).
export function controlTextMeasure(): MeasureEm | undefined {
  const ctx = canvasContext();
  if (!ctx) return undefined;
  return (text) => {
    const width = ctx.measureText(text).width / PROBE_SIZE;
    return Number.isFinite(width) && width > 0 ? width : 0;
  };
}
