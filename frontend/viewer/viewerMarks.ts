// Timing marks on the way from a zoom change to its bitmap on screen (asked,
// bitmap made, drawn), read by the viewer benchmarks from the page's
// performance timeline. Only `performance.mark`: no answer to wait for and
// nothing sent to the app's log, so they cost nothing on the hot path.
export type ViewerHop = 'zoom_set' | 'page_request' | 'page_bitmap' | 'page_drawn';

// Each kind of mark is cleared after this many, so that a long session's
// timeline does not grow without end.
const KEPT_MARKS = 1000;
const counts = new Map<ViewerHop, number>();

export function markViewerHop(hop: ViewerHop, detail: Record<string, unknown>): void {
  try {
    const name = `folivane:${hop}`;
    const count = (counts.get(hop) ?? 0) + 1;
    if (count > KEPT_MARKS) performance.clearMarks(name);
    counts.set(hop, count > KEPT_MARKS ? 1 : count);
    performance.mark(name, { detail });
  } catch {
    // No user timing in this web view: the marks are only for measuring.
  }
}
