// Page thumbnails for the sidebar: nearest pages first, six at a time, as PNG
// object URLs that are released as soon as they are replaced or dropped.
import { useEffect, useRef, useState } from 'react';
import { documentChangedSince, markDocumentChanges } from '../engine/bridge';
import { isExpectedRefusal, reportCommandFailure } from '../engine/errors';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { nearestFirst } from '../viewer/zoomMath';
import { BACKGROUND_REST_MS, foregroundRested } from './foregroundWork';
import { changedPages, type PageRevisions } from './PageRevisions';
import { waitForFirstPaint } from './perfTiming';

const BATCH = 6;
// Thumbnails are kept for the pages this far on each side of the current
// page, fetched again as the reader moves on: a document of thousands of
// pages does not hold a picture of every page.
export const THUMBNAIL_REACH = 60;
const FALLBACK_SIZE = { width: 120, height: 170 } as const;

// The engine reads thumbnails quietly: the list tells a failure, once,
// though both forms of the picture were tried, and only while it still
// concerns the list. A thumbnail asked for before the document changed (a
// page deleted, the document replaced) can fail in the core for a page that
// is no longer there, and the list asks again for the document as it is.
async function fetchThumbnail(engine: PdfEngine, document: ViewerDocument, page: number, wanted: () => boolean): Promise<string | null> {
  const mark = markDocumentChanges();
  let bytes: Uint8Array | null = null;
  const raw = await engine.render.getThumbnailRaw?.(document, page).catch(() => null);
  if (raw && raw.success) bytes = raw.value;
  else {
    const png = await engine.render.getThumbnail(document, page, FALLBACK_SIZE.width, FALLBACK_SIZE.height).catch(() => null);
    if (png && png.success) bytes = png.value;
    else if (png && wanted() && !documentChangedSince(mark) && !isExpectedRefusal(png.error.message)) reportCommandFailure('render_thumbnail', png.error.message);
  }
  if (!bytes) return null;
  return URL.createObjectURL(new Blob([bytes.slice()], { type: 'image/png' }));
}

export function useThumbnails(
  engine: PdfEngine | null,
  document: ViewerDocument | null,
  pageCount: number,
  revisions: PageRevisions,
  currentPage: number,
) {
  const [thumbnails, setThumbnails] = useState<Record<number, string>>({});
  const [loading, setLoading] = useState(false);
  const owned = useRef(new Set<string>());
  const shown = useRef<Record<number, string>>({});
  const lastRevisions = useRef(revisions);
  const current = useRef(currentPage);
  current.current = currentPage;
  // The page the kept thumbnails are centred on, and the load under way (a
  // newer load, whole or moved, makes an older one stop).
  const centre = useRef(currentPage);
  const generation = useRef(0);
  // Changed pages whose thumbnails are not fetched again yet, and the run
  // fetching them. A change that comes while the pages of an earlier one
  // wait their turn adds its own to them and never drops theirs: a box
  // checked on one page and a field filled on the next a moment later left
  // the first page's old picture.
  const due = useRef(new Set<number>());
  const draining = useRef<{ stopped: boolean } | null>(null);
  // How often each page has changed. A picture the loads below fetched
  // before the page's latest change is not shown: the change's own fetch has
  // the page as it is. The first load, still going when a picture on page 1
  // was moved, put back the page's old picture with its next batch.
  const changes = useRef(new Map<number, number>());
  const changesOf = (p: number) => changes.current.get(p) ?? 0;

  // Whole loads: engine, document, page count or the whole-document revision.
  useEffect(() => {
    let stale = false;
    const urls = owned.current;
    const publish = (next: Record<number, string>) => {
      shown.current = next;
      setThumbnails(next);
    };
    lastRevisions.current = revisions;
    if (!engine || !document || pageCount <= 0) {
      if (Object.keys(shown.current).length > 0) publish({});
      return;
    }
    // Clamped: the page given can be the list's, left from a longer document.
    centre.current = Math.min(Math.max(0, current.current), pageCount - 1);
    const order = nearestFirst(current.current, pageCount).filter((p) => Math.abs(p - centre.current) <= THUMBNAIL_REACH);
    const own = ++generation.current;
    void (async () => {
      // The first page of a document comes first: its render does not share
      // the core with six thumbnails (nor its frame with a render of the
      // editor for the loading state).
      await waitForFirstPaint(document.id);
      if (!stale && generation.current === own) setLoading(true);
      for (let i = 0; i < order.length && !stale && generation.current === own; i += BATCH) {
        // Nobody waits for a thumbnail: a search or a page render on screen goes first.
        await foregroundRested(BACKGROUND_REST_MS);
        if (stale) break;
        const batch = order.slice(i, i + BATCH);
        const asked = batch.map(changesOf);
        const urlsOfBatch = await Promise.all(batch.map((p) => fetchThumbnail(engine, document, p, () => !stale && generation.current === own)));
        const moved = generation.current !== own;
        // This batch's pictures only: those of the batches before are shown
        // already, or replaced since by a change's own.
        const map: Record<number, string> = {};
        batch.forEach((p, j) => {
          const url = urlsOfBatch[j];
          if (!url) return;
          if (stale || moved || changesOf(p) !== asked[j]) URL.revokeObjectURL(url);
          else {
            urls.add(url);
            map[p] = url;
          }
        });
        if (!stale && !moved) publish({ ...shown.current, ...map });
      }
      if (!stale && generation.current === own) setLoading(false);
    })();
    return () => {
      stale = true;
      // Every page is fetched anew, or none is wanted any more.
      if (draining.current) draining.current.stopped = true;
      draining.current = null;
      due.current.clear();
      for (const url of urls) URL.revokeObjectURL(url);
      urls.clear();
      shown.current = {};
      setThumbnails({});
    };
  }, [engine, document, pageCount, revisions.all]); // eslint-disable-line react-hooks/exhaustive-deps

  // The reader moved far from the kept pages: the thumbnails out of reach go
  // and those now within it are fetched, nearest first.
  useEffect(() => {
    if (!engine || !document || pageCount <= 0) return;
    if (Math.abs(currentPage - centre.current) <= THUMBNAIL_REACH / 2) return;
    centre.current = currentPage;
    const own = ++generation.current;
    const kept: Record<number, string> = {};
    for (const [key, url] of Object.entries(shown.current)) {
      const p = Number(key);
      if (Math.abs(p - currentPage) <= THUMBNAIL_REACH) kept[p] = url;
      else {
        owned.current.delete(url);
        URL.revokeObjectURL(url);
      }
    }
    shown.current = kept;
    setThumbnails(kept);
    const order = nearestFirst(currentPage, pageCount).filter((p) => Math.abs(p - currentPage) <= THUMBNAIL_REACH && kept[p] === undefined);
    void (async () => {
      for (let i = 0; i < order.length && generation.current === own; i += BATCH) {
        await foregroundRested(BACKGROUND_REST_MS);
        if (generation.current !== own) break;
        const batch = order.slice(i, i + BATCH);
        const asked = batch.map(changesOf);
        const urlsOfBatch = await Promise.all(batch.map((p) => fetchThumbnail(engine, document, p, () => generation.current === own)));
        const next = { ...shown.current };
        batch.forEach((p, j) => {
          const url = urlsOfBatch[j];
          if (!url) return;
          if (generation.current !== own || changesOf(p) !== asked[j]) URL.revokeObjectURL(url);
          else {
            owned.current.add(url);
            next[p] = url;
          }
        });
        if (generation.current !== own) break;
        shown.current = next;
        setThumbnails(next);
      }
    })();
  }, [currentPage]); // eslint-disable-line react-hooks/exhaustive-deps

  // Only some pages changed: fetch just those again, one after the other,
  // the lowest first.
  useEffect(() => {
    const old = lastRevisions.current;
    lastRevisions.current = revisions;
    if (!engine || !document) return;
    const pages = changedPages(old, revisions);
    if (!pages) return;
    for (const p of pages) {
      due.current.add(p);
      changes.current.set(p, changesOf(p) + 1);
    }
    if (due.current.size === 0 || draining.current) return;
    const run = { stopped: false };
    draining.current = run;
    void (async () => {
      try {
        while (!run.stopped && due.current.size > 0) {
          await foregroundRested(BACKGROUND_REST_MS);
          if (run.stopped || due.current.size === 0) return;
          const p = Math.min(...due.current);
          // Taken before the fetch: a change of the page meanwhile puts it back.
          due.current.delete(p);
          if (p >= pageCount) continue;
          const url = await fetchThumbnail(engine, document, p, () => !run.stopped);
          if (!url) continue;
          if (run.stopped) {
            URL.revokeObjectURL(url);
            return;
          }
          owned.current.add(url);
          const before = shown.current[p];
          const next = { ...shown.current, [p]: url };
          shown.current = next;
          setThumbnails(next);
          if (before) {
            owned.current.delete(before);
            URL.revokeObjectURL(before);
          }
        }
      } finally {
        if (draining.current === run) draining.current = null;
      }
    })();
  }, [revisions]); // eslint-disable-line react-hooks/exhaustive-deps

  return { thumbnails, loading };
}
