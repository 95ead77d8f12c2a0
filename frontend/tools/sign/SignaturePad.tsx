// The drawing surface of a drawn signature: 400 × 160 units, shown at the
// dialog's width and 180 px high; every change of the strokes is reported.
import { useEffect, useRef, type PointerEvent } from 'react';
import { useT } from '../../i18n';
import type { StrokePoint } from '../../viewer/annotations/annotationGeometry';
import { PAD_HEIGHT, PAD_WIDTH, padPoint } from './signatureFonts';

export const SIGNATURE_INK = 'rgb(13, 38, 115)';

function draw(canvas: HTMLCanvasElement, strokes: readonly StrokePoint[][]) {
  const g = canvas.getContext('2d');
  if (!g) return;
  g.clearRect(0, 0, PAD_WIDTH, PAD_HEIGHT);
  g.strokeStyle = SIGNATURE_INK;
  g.lineWidth = 2;
  g.lineCap = 'round';
  g.lineJoin = 'round';
  for (const stroke of strokes) {
    if (stroke.length === 0) continue;
    g.beginPath();
    g.moveTo(stroke[0][0], stroke[0][1]);
    // A lone point still leaves a dot.
    if (stroke.length === 1) g.lineTo(stroke[0][0] + 0.5, stroke[0][1] + 0.5);
    for (const [x, y] of stroke.slice(1)) g.lineTo(x, y);
    g.stroke();
  }
}

export function SignaturePad({ strokes, onChange }: { strokes: StrokePoint[][]; onChange(strokes: StrokePoint[][]): void }) {
  const t = useT();
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const drawing = useRef(false);
  const latest = useRef(strokes);
  latest.current = strokes;

  useEffect(() => {
    if (canvas.current) draw(canvas.current, strokes);
  }, [strokes]);

  const pointOf = (e: PointerEvent<HTMLCanvasElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    return padPoint(e.clientX - box.left, e.clientY - box.top, box.width, box.height);
  };
  const down = (e: PointerEvent<HTMLCanvasElement>) => {
    e.preventDefault();
    // A pointer the browser does not know (synthetic, or already gone) cannot
    // be captured; the stroke still starts.
    try {
      e.currentTarget.setPointerCapture?.(e.pointerId);
    } catch {
      // Drawing goes on without the capture.
    }
    drawing.current = true;
    const next = [...latest.current, [pointOf(e)]];
    latest.current = next;
    onChange(next);
  };
  const move = (e: PointerEvent<HTMLCanvasElement>) => {
    if (!drawing.current) return;
    const all = latest.current;
    const last = all[all.length - 1] ?? [];
    const next = [...all.slice(0, -1), [...last, pointOf(e)]];
    latest.current = next;
    onChange(next);
  };
  const end = () => {
    drawing.current = false;
  };

  return (
    <div className="signature-pad">
      <canvas
        ref={canvas}
        width={PAD_WIDTH}
        height={PAD_HEIGHT}
        data-testid="signature-pad"
        aria-label={t('editorV3.sign.drawHere')}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={end}
        onPointerLeave={end}
        onPointerCancel={end}
      />
      {strokes.length === 0 && <span className="signature-pad-hint">{t('editorV3.sign.drawHere')}</span>}
      <button type="button" className="button ghost small" onClick={() => onChange([])}>
        {t('editorV3.sign.clear')}
      </button>
    </div>
  );
}
