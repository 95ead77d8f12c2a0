// Timing from opening to first paint and from a text edit to its repaint,
// plus the developer aids the browser tests read.
import { useState, useSyncExternalStore } from 'react';
import { perfMark } from '../engine/bridge';

export interface Measurement {
  category: string;
  label: string;
  durationMs: number;
  pageIndex: number | null;
  timestamp: string;
}

const MAX_MEASUREMENTS = 1000;
const measurements: Measurement[] = [];
// Documents whose first page has been drawn, and those whose first page is
// on the glass (two frames after its drawing): what waits for the first
// paint waits for the second, also when it asks between the two.
const painted = new Set<string>();
const onGlass = new Set<string>();
const waiters = new Map<string, (() => void)[]>();
const longTasks: number[] = [];
let commit: { page: number; armed: boolean } | null = null;

const mark = (name: string) => `folivane:${name}`;

function afterTwoFrames(run: () => void) {
  if (typeof requestAnimationFrame !== 'function') return run();
  requestAnimationFrame(() => requestAnimationFrame(run));
}

function record(category: string, label: string, from: string, to: string, pageIndex: number | null) {
  try {
    const m = performance.measure(`${mark(label)}`, mark(from), mark(to));
    measurements.push({ category, label, durationMs: m.duration, pageIndex, timestamp: new Date().toISOString() });
    if (measurements.length > MAX_MEASUREMENTS) measurements.splice(0, measurements.length - MAX_MEASUREMENTS);
  } catch {
    // A missing mark: nothing to record.
  }
}

// Between a document being ready and its first page painted (at most 5 s,
// should no page ever paint).
let opening = false;
let openingId: string | null = null;
let openingTimer: ReturnType<typeof setTimeout> | undefined;

// Whether the opening document's first page is on the glass (two frames
// after its drawing), or its wait has ended. Parts of the editor that no one
// reads before the page (the thumbnail list, the tools panel's body) render
// only then: in the first render they would only hold the page back.
let firstPageSettled = true;
const settledListeners = new Set<() => void>();
function settleFirstPage() {
  if (firstPageSettled) return;
  firstPageSettled = true;
  for (const listener of [...settledListeners]) listener();
}
const subscribeSettled = (listener: () => void) => {
  settledListeners.add(listener);
  return () => void settledListeners.delete(listener);
};
const settledNow = () => firstPageSettled;
export const useFirstPageSettled = (): boolean => useSyncExternalStore(subscribeSettled, settledNow, settledNow);

// True from the first time the opening document's first page was on the
// glass in this component's life, and then for good: the editor's bars (top
// bar, rails, side lists) wait for it once, when the editor first shows, and
// stay as they are while later documents open in it.
export function useShownOnceSettled(): boolean {
  const settled = useFirstPageSettled();
  const [shown, setShown] = useState(settled);
  if (settled && !shown) setShown(true);
  return shown || settled;
}

// Resolves once the opening document's first page is on the glass (or its
// wait has ended), at once when no document is opening. Calls to the core
// that nothing on the first page needs (the window title, the menu's ticks,
// the recent files) wait for it: on a busy machine each request and its
// answer take the page's thread, the browser's and the core's from the page.
// With `documentId` of a document already painted once (a tab coming back),
// at once as well: what shows which tab is in front (the menu's ticks, the
// window title) must not wait for its page to be drawn again.
export function whenFirstPageSettled(documentId?: string): Promise<void> {
  if (firstPageSettled || (documentId !== undefined && onGlass.has(documentId))) return Promise.resolve();
  return new Promise((resolve) => {
    const off = subscribeSettled(() => {
      off();
      resolve();
    });
  });
}

// Opens asked of the core and not answered yet: from the request to the
// first page's paint, background work (the text warm-up) keeps out of the way.
let loadsUnderWay = 0;
export function noteLoadStarted(): void {
  loadsUnderWay++;
}
export function noteLoadEnded(): void {
  loadsUnderWay = Math.max(0, loadsUnderWay - 1);
}
export const openingUnderWay = (): boolean => loadsUnderWay > 0 || opening;

// Counts the openings, so that a first paint settling two frames late ends
// only its own opening's wait.
let openingGeneration = 0;

export function noteDocumentReady(documentId: string | null = null): void {
  openingGeneration++;
  opening = true;
  openingId = documentId;
  firstPageSettled = false;
  clearTimeout(openingTimer);
  openingTimer = setTimeout(() => {
    opening = false;
    settleFirstPage();
  }, 5000);
}

export const firstPaintPending = () => opening;

export function notePagePainted(documentId: string, pageIndex: number): void {
  // The opening document's page (a document shown before, as a tab coming
  // back, paints its first page again without a new first paint).
  if (opening && (openingId === null || openingId === documentId) && painted.has(documentId)) {
    opening = false;
    clearTimeout(openingTimer);
    afterTwoFrames(settleFirstPage);
  }
  if (!painted.has(documentId)) {
    painted.add(documentId);
    const generation = openingGeneration;
    afterTwoFrames(() => {
      onGlass.add(documentId);
      perfMark('first_paint', { pageIndex });
      record('document-open', 'load_start→first_paint', 'load_start', 'first_paint', pageIndex);
      // What waits for the first page (thumbnails, the text scan, the
      // warm-up, the pages beside it) starts once the page is on the glass,
      // not at its drawing: started then, their requests and the answers'
      // handling fell into the two frames that show it.
      if (generation === openingGeneration) {
        opening = false;
        clearTimeout(openingTimer);
      }
      for (const release of waiters.get(documentId) ?? []) release();
      waiters.delete(documentId);
      settleFirstPage();
    });
  }
  if (commit && commit.armed && commit.page === pageIndex) {
    commit = null;
    afterTwoFrames(() => {
      perfMark('repaint_done', { pageIndex });
      record('text-edit-commit', 'commit_start→repaint_done', 'commit_start', 'repaint_done', pageIndex);
    });
  }
}

export function markCommitStart(pageIndex: number): void {
  commit = { page: pageIndex, armed: false };
  perfMark('commit_start', { pageIndex });
}

export function markMutationAck(pageIndex: number): void {
  perfMark('mutation_ack', { pageIndex });
  if (commit && commit.page === pageIndex) commit.armed = true;
}

export function cancelCommitMeasurement(): void {
  if (commit && !commit.armed) commit = null;
}

export function waitForFirstPaint(documentId: string, limitMs = 5000): Promise<void> {
  if (onGlass.has(documentId)) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    const list = waiters.get(documentId) ?? [];
    list.push(() => {
      clearTimeout(timer);
      resolve();
    });
    waiters.set(documentId, list);
  });
}

type IdleWindow = Window & { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number };

export function runWhenIdle(task: () => void, timeoutMs = 2000): void {
  const w = (typeof window === 'undefined' ? undefined : window) as IdleWindow | undefined;
  if (w?.requestIdleCallback) w.requestIdleCallback(task, { timeout: timeoutMs });
  else setTimeout(task, 0);
}

export function recordedMeasurements(): readonly Measurement[] {
  return measurements;
}

function summary() {
  const byLabel = new Map<string, number[]>();
  for (const m of measurements) byLabel.set(m.label, [...(byLabel.get(m.label) ?? []), m.durationMs]);
  const out: Record<string, unknown> = {};
  for (const [label, values] of byLabel) {
    const sorted = [...values].sort((a, b) => a - b);
    out[label] = {
      count: sorted.length,
      average: sorted.reduce((a, b) => a + b, 0) / sorted.length,
      min: sorted[0],
      max: sorted[sorted.length - 1],
      p95: sorted[Math.max(0, Math.ceil(0.95 * sorted.length) - 1)],
    };
  }
  return { labels: out, longTasks: [...longTasks] };
}

// Developer aids; they change nothing in the product's behaviour.
declare global {
  interface Window {
    __folivane_test__?: Record<string, unknown>;
    __folivane_perf?: () => unknown;
    __FOLIVANE_PERF__?: () => unknown;
  }
}

export function installDeveloperAids(): void {
  if (typeof window === 'undefined') return;
  const aids = (window.__folivane_test__ ??= {});
  aids.measurements = measurements;
  aids.longTasks = longTasks;
  window.__folivane_perf = summary;
  window.__FOLIVANE_PERF__ = summary;
  try {
    if (typeof PerformanceObserver !== 'undefined' && PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (e.duration > 50) longTasks.push(e.duration);
      }).observe({ type: 'longtask', buffered: true });
    }
  } catch {
    // No long-task observer in this web view.
  }
}
