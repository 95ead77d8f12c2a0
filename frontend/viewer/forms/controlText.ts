// The widths of texts in the font the form controls show them in
// (forms.css), for the automatic size that fits a value to its box.
import type { MeasureEm } from './acroForm';
import { newMeasureContext } from '../text/measureCanvas';

// The family .acroform-control sets.
const CONTROL_FAMILY = 'Helvetica, Arial, sans-serif';
const PROBE_SIZE = 100;

let context: CanvasRenderingContext2D | null | undefined;

function canvasContext(): CanvasRenderingContext2D | null {
  if (context !== undefined) return context;
  context = newMeasureContext();
  if (context) context.font = `${PROBE_SIZE}px ${CONTROL_FAMILY}`;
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
