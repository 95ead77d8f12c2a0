// Measures the text layer's span widths off the script thread: a page of
// text in scripts its fonts lack (CJK, symbol tables) makes the web view look
// for a fallback face for each new character, tens of milliseconds that
// would otherwise hold up the page's frame. The same font strings and the
// same canvas text metrics as on the page give the same widths.

// Spans are measured at one size per family: text advances grow with the
// size, and each further size of a family costs the web view another lookup.
export const MEASURE_SIZE = 100;
export const measureFont = (family: string) => `${MEASURE_SIZE}px ${family}`;

// The texts of one family to measure.
export interface WidthRun {
  family: string;
  texts: string[];
}
export interface WidthRequest {
  id: number;
  runs: WidthRun[];
}
// Per run, each text's width at a size of 1 px; null where this worker
// cannot measure (no canvas text here), so the page measures itself.
export interface WidthAnswer {
  id: number;
  widths: number[][] | null;
}

export interface TextMeasurer {
  font: string;
  measureText(text: string): { width: number };
}

// The widths of the runs' texts at a size of 1 px, the font set once a run.
export function measureRuns(ctx: TextMeasurer, runs: WidthRun[]): number[][] {
  return runs.map((run) => {
    const font = measureFont(run.family);
    if (ctx.font !== font) ctx.font = font;
    return run.texts.map((text) => ctx.measureText(text).width / MEASURE_SIZE);
  });
}

// A context whose text metrics answer, or null: a runtime without fonts in
// workers measures every text as 0.
export function workerMeasurer(): TextMeasurer | null {
  try {
    if (typeof OffscreenCanvas === 'undefined') return null;
    const ctx = new OffscreenCanvas(1, 1).getContext('2d');
    if (!ctx) return null;
    ctx.font = measureFont('sans-serif');
    return ctx.measureText('Warm 0123').width > 0 ? ctx : null;
  } catch {
    return null;
  }
}

// Wired up only when this module runs as a worker.
declare const WorkerGlobalScope: { new (): unknown } | undefined;
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  const ctx = workerMeasurer();
  self.onmessage = (event: MessageEvent<WidthRequest>) => {
    let widths: number[][] | null = null;
    try {
      widths = ctx ? measureRuns(ctx, event.data.runs) : null;
    } catch {
      widths = null;
    }
    const answer: WidthAnswer = { id: event.data.id, widths };
    self.postMessage(answer);
  };
}
