// Finds the pages of a freshly opened document that carry almost no text (the
// "scanned" pages the OCR tool offers to recognise). It starts after the first
// page is painted and has the core count eight pages at a time in idle
// moments, so it never delays the page image; only the counts cross over.
import { createContext, useContext, useEffect, useRef, useState } from 'react';
import { foregroundQuiet } from '../../app/foregroundWork';
import { runWhenIdle, waitForFirstPaint } from '../../app/perfTiming';
import type { PdfEngine, ViewerDocument } from '../../engine/types';
import { coreCharacterCounts } from './coreTextSearch';
import { emptyList } from '../../app/emptyState';

export const SCAN_BATCH = 8;
export const SCANNED_BELOW_CHARACTERS = 12;

export interface ScanHooks {
  waitForFirstPaint(): Promise<void>;
  whenIdle(): Promise<void>;
  // The number of characters on each of the pages first..first+count-1
  // (null for a page that cannot be read).
  charactersOf(first: number, count: number): Promise<(number | null)[]>;
  cancelled(): boolean;
  // The document's page count now, where pages may go while the scan runs
  // (deleted in the organiser): no page past the last is asked for.
  pageCount?(): number;
}

// The indices of the pages with fewer than 12 characters (a failed read
// counts as none), or null when the scan was stopped.
export async function scanForScannedPages(pageCount: number, hooks: ScanHooks): Promise<number[] | null> {
  await hooks.waitForFirstPaint();
  const scanned: number[] = [];
  const pages = () => Math.min(pageCount, hooks.pageCount?.() ?? pageCount);
  for (let start = 0; start < pages(); start += SCAN_BATCH) {
    if (hooks.cancelled()) return null;
    await hooks.whenIdle();
    if (hooks.cancelled()) return null;
    const count = Math.min(SCAN_BATCH, pages() - start);
    if (count <= 0) break;
    const counts = await hooks.charactersOf(start, count).catch(() => [] as (number | null)[]);
    for (let k = 0; k < count; k++) if ((counts[k] ?? 0) < SCANNED_BELOW_CHARACTERS) scanned.push(start + k);
  }
  return hooks.cancelled() ? null : scanned;
}

// The scanned pages of the active document, published once after the last batch.
export function useScannedPageIndices(engine: PdfEngine | null, document: ViewerDocument | null): number[] {
  const [scannedPageIndices, setScanned] = useState<number[]>([]);
  const documentId = document?.id ?? null;
  const pageCount = document?.pages.length ?? 0;
  const latestCount = useRef(pageCount);
  latestCount.current = pageCount;
  useEffect(() => {
    setScanned(emptyList);
    if (window.__folivane_test__) delete window.__folivane_test__.scannedPages;
    if (!engine || !document) return;
    let stopped = false;
    void scanForScannedPages(document.pages.length, {
      waitForFirstPaint: () => waitForFirstPaint(document.id),
      // After a search or an on-screen render under way, and in idle time.
      whenIdle: () => foregroundQuiet().then(() => new Promise((resolve) => runWhenIdle(() => resolve(), 2000))),
      charactersOf: (first, count) => coreCharacterCounts(document, first, count),
      cancelled: () => stopped,
      pageCount: () => latestCount.current,
    }).then((found) => {
      if (!found || stopped) return;
      setScanned(found);
      // Read by the browser tests.
      (window.__folivane_test__ ??= {}).scannedPages = found;
    });
    return () => {
      stopped = true;
    };
    // A change of the page count starts the scan again, so that the pages
    // it names are the document's pages now.
  }, [engine, documentId, pageCount]); // eslint-disable-line react-hooks/exhaustive-deps
  return scannedPageIndices;
}

// Offered to the tools panel and the OCR tool under the editor frame.
export const ScannedPagesContext = createContext<number[]>([]);
export const useScannedPages = () => useContext(ScannedPagesContext);
