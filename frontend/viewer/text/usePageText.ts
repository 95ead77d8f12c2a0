// The text of the current page: its spans (repaired), the structure built
// from them, and the engine blocks that keep paragraphs apart once they come.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { describeError, logToApp } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import { sessionArgs } from '../../engine/nativeDocument';
import type { PdfEngine, ViewerDocument } from '../../engine/types';
import { fixedPitch, repairExtractedText } from './repair';
import { buildTextStructure, type EngineBlock, type PageSpan, type TextStructure } from './structure';
import { openingUnderWay, runWhenIdle, useFirstPageSettled } from '../../app/perfTiming';
import { clearPageSelection, textLayerWarmSteps } from './TextLayer';
import { measureLayerAhead } from './spanWidths';

export function repairSpans(spans: PageSpan[]): PageSpan[] {
  return spans.map((s) => {
    const text = repairExtractedText(s.text, !fixedPitch(s));
    return text === s.text ? s : { ...s, text, rawText: s.text };
  });
}

export function engineBlocksFrom(answer: unknown): EngineBlock[] {
  const list = Array.isArray(answer) ? answer : Array.isArray((answer as { blocks?: unknown })?.blocks) ? (answer as { blocks: unknown[] }).blocks : [];
  return list.flatMap((b) => {
    const box = (b as { bbox?: unknown })?.bbox;
    return Array.isArray(box) && box.length === 4 && box.every((v) => typeof v === 'number') ? [{ bbox: box as EngineBlock['bbox'] }] : [];
  });
}

// Build times of the text layer's structure, read by the benchmark.
export const textLayerBuildTimes: number[] = [];

function timedBuild(spans: PageSpan[], pageIndex: number, blocks: EngineBlock[] | null): TextStructure {
  const started = performance.now();
  const structure = buildTextStructure(spans, pageIndex, blocks);
  textLayerBuildTimes.push(performance.now() - started);
  if (typeof window !== 'undefined') (window.__folivane_test__ ??= {}).textLayerBuildTimes = textLayerBuildTimes;
  if (textLayerBuildTimes.length > 2000) textLayerBuildTimes.splice(0, 1000);
  return structure;
}

const NO_SPANS: PageSpan[] = [];

// A page of lines as a text device reports them, for the warm-up below:
// words with character boxes (some split by wide gaps, some merged), a line
// without boxes split at a run of spaces, a bold heading and a second
// column; enough spans that the grouping code runs hot.
function sampleSpans(): PageSpan[] {
  const spans: PageSpan[] = [];
  const word = (text: string, x: number, y: number, extra: Partial<PageSpan> = {}) => {
    const charBounds = Array.from(text, (_c, i) => ({ x: x + 6 * i + (i > 4 ? 30 : 0), width: 5 }));
    spans.push({ text, rect: { x, y, width: 6 * text.length, height: 12 }, fontSize: 12, fontName: 'ABCDEF+Sample-Roman', color: [0, 0, 0], charBounds, ...extra });
  };
  word('Heading', 72, 740, { isBold: true, fontName: 'ABCDEF+Sample-Bold' });
  for (let line = 0; line < 40; line++) {
    const y = 720 - 14 * line - (line % 10 === 9 ? 10 : 0);
    for (const [k, x] of [72, 120, 170, 320, 370].entries()) word(k % 2 ? 'of' : 'sample', x, y);
  }
  spans.push({ text: 'Total      42', rect: { x: 72, y: 120, width: 120, height: 12 }, fontSize: 12 });
  return spans;
}

// When the editor starts, each step in an idle moment of its own (at the
// latest after 100 ms): the first page shown then builds its structure and
// text layer with the code already compiled and the layer's fonts looked up.
let warming = false;
export function warmPageText(): void {
  if (warming) return;
  warming = true;
  const steps = [
    ...textLayerWarmSteps(),
    () => {
      const sample = sampleSpans();
      buildTextStructure(sample, 0, null);
      buildTextStructure(sample, 0, [{ bbox: [0, 0, 300, 800] }]);
    },
  ];
  const next = () => {
    // A document on its way to its first paint, from the open's request on,
    // goes first: a warming step takes tens of milliseconds, on a thread of
    // its own or not, and on a busy machine the page waits for its processor.
    if (openingUnderWay()) {
      setTimeout(() => runWhenIdle(next, 100), 250);
      return;
    }
    const step = steps.shift();
    if (!step) return;
    // A step handed to a worker is over when the worker has answered: the
    // next one is not queued behind it, so an open meets at most one.
    void Promise.resolve(step()).finally(() => runWhenIdle(next, 100));
  };
  next();
}

export interface PageText {
  pageIndex: number;
  spans: PageSpan[];
  structure: TextStructure | null;
}

// The current page's text, held outside React state: when a page's spans or
// engine blocks arrive only the layers that show them render again, not the
// editor frame and its page stack around them.
export class PageTextStore {
  private current: PageText;
  // The document, page and revision the current text belongs to.
  private currentKey = '';
  private readonly listeners = new Set<() => void>();

  constructor(pageIndex = 0) {
    this.current = { pageIndex, spans: NO_SPANS, structure: null };
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  readonly snapshot = (): PageText => this.current;

  keyOf(text: PageText): string | null {
    return text === this.current ? this.currentKey : null;
  }

  // The text of the page with this key once it has been read (an empty list
  // for a page without text), or null when it has not come within `ms`: the
  // store is cleared under the new key before the page's text is asked for.
  whenRead(key: string, ms: number): Promise<PageText | null> {
    const read = () => (this.currentKey === key && (this.current.spans !== NO_SPANS || this.current.structure !== null) ? this.current : null);
    const now = read();
    if (now) return Promise.resolve(now);
    return new Promise((resolve) => {
      const done = (text: PageText | null) => {
        clearTimeout(timer);
        unsubscribe();
        resolve(text);
      };
      const unsubscribe = this.subscribe(() => {
        const text = read();
        if (text) done(text);
      });
      const timer = setTimeout(() => done(null), ms);
    });
  }

  // No text yet for the page with this key: its text is on its way.
  clear(pageIndex: number, key: string): void {
    this.publish({ pageIndex, spans: NO_SPANS, structure: null }, key);
  }

  publish(next: PageText, key: string): void {
    if (next === this.current) return;
    // No text for the page in place of no text for it: nothing shown changes,
    // only the key moves on (the layers would render again for nothing).
    const none = (text: PageText) => text.spans === NO_SPANS && text.structure === null;
    if (none(next) && none(this.current) && next.pageIndex === this.current.pageIndex) {
      this.currentKey = key;
      return;
    }
    this.current = next;
    this.currentKey = key;
    for (const listener of [...this.listeners]) listener();
  }
}

// Fills the store for the current page: cleared when the page, the document
// or the page's revision changes, then the repaired spans and their
// structure, then the structure rebuilt with the engine blocks.
export const pageTextKey = (document: ViewerDocument, pageIndex: number, revision: number) => `${document.id}:${pageIndex}:${revision}`;

export function usePageTextStore(engine: PdfEngine, document: ViewerDocument, pageIndex: number, revision: number): PageTextStore {
  const [store] = useState(() => new PageTextStore(pageIndex));
  const key = pageTextKey(document, pageIndex, revision);
  // The text is read once the opening document's first page is painted:
  // its answer, parsed on the page's thread, would come in before the picture.
  const settled = useFirstPageSettled();

  useEffect(() => {
    let stale = false;
    store.clear(pageIndex, key);
    clearPageSelection();
    if (!settled) return;
    void engine.query.extractPageTextSpans(document, pageIndex).then(async (r) => {
      if (stale || !r.success) return;
      const repaired = repairSpans(r.value as PageSpan[]);
      // The layer's span widths are measured in a worker meanwhile: the page
      // is shown with them ready, without the web view's font lookups on this thread.
      const widths = measureLayerAhead(repaired);
      const structure = timedBuild(repaired, pageIndex, null);
      await widths;
      if (stale) return;
      store.publish({ pageIndex, spans: repaired, structure }, key);
      if (repaired.length === 0 || !inNativeShell()) return;
      invokeCommand('get_page_text_blocks', { pageIndex, ...sessionArgs(document.backendSession) })
        .then((answer) => {
          if (!stale) store.publish({ pageIndex, spans: repaired, structure: timedBuild(repaired, pageIndex, engineBlocksFrom(answer)) }, key);
        })
        .catch((reason) => void logToApp(`get_page_text_blocks p${pageIndex} failed, grouping without engine blocks: ${describeError(reason)}`));
    });
    return () => {
      stale = true;
    };
  }, [engine, document, pageIndex, key, store, settled]);

  return store;
}

// The text of the page with this key: nothing until the store holds it, so a
// page just turned to never shows the previous page's spans, even for the one
// render before the store is cleared.
export function usePageTextSnapshot(store: PageTextStore, key: string, pageIndex: number): PageText {
  const text = useSyncExternalStore(store.subscribe, store.snapshot);
  const empty = useMemo(() => ({ pageIndex, spans: NO_SPANS, structure: null }), [pageIndex]);
  return store.keyOf(text) === key ? text : empty;
}
