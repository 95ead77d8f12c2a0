// The marks of the open document and the one the user has selected: the
// annotation list, the current page's images shown as marks, and every change
// to a selected mark (move, resize, nudge, recolour, replace, delete). Changes
// run one after another through one queue, so a command always acts on what
// the previous one answered (a page image's index changes when it moves).
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { useFirstPageSettled } from '../../app/perfTiming';
import { inNativeShell } from '../../engine/ipc';
import { annotationFrom, sessionArgs } from '../../engine/nativeDocument';
import { carriedRect, followIdChanges, isMovableType, movedRect, pageImageId, parsePageImageId, pointRectFrom, toCorners, type IdChange, type PointRect } from './annotationGeometry';
import { emptyList } from '../../app/emptyState';

interface AskedId {
  id: string;
  // How many id changes had been logged when the user asked.
  at: number;
}

export interface PageMark {
  id: string;
  pageIndex: number;
  type: string;
  rect: PointRect;
  color: string;
  outlineColor?: string;
  interiorColor?: string;
  // A redaction mark's quadrilaterals, when it has them (Annotation.quads).
  quads?: number[][];
  // A picture drawn through a clip smaller than itself: its whole box, of
  // which `rect` (what the selection frames) is the part seen.
  imageRect?: PointRect;
  contents?: string;
  name?: string;
  author?: string;
}

export interface AnnotationSelectionOptions {
  documentId: string;
  // The core's session of the document's tab (see sessionArgs).
  sessionId?: number;
  pageIndex: number;
  pageSize(pageIndex: number): { width: number; height: number };
  mode: string;
  setMode(mode: string): void;
  // A change reached the document: mark it dirty and draw the page again.
  onPageChanged(pageIndex: number): void;
}

// Nudges of one burst of arrow presses go out as one command this long
// after the last press (or at once on the key's release).
export const NUDGE_SETTLE_MS = 300;
// A Delete or Backspace this soon after a mark was deleted belongs to that
// deletion (a held or doubled key), never to the page.
export const DELETE_GRACE_MS = 1000;

const IMAGE_COLOUR = '#808080';
// Links, form fields and pop-up windows have layers of their own: as marks
// they would cover the link buttons and the fields and take their clicks.
const OTHER_LAYERS = new Set(['link', 'widget', 'popup']);

function imageMarks(pageIndex: number, answer: unknown): PageMark[] {
  if (!Array.isArray(answer)) return [];
  const out: PageMark[] = [];
  for (const raw of answer) {
    const whole = pointRectFrom(raw?.rect);
    const index = Number(raw?.index);
    if (!whole || !Number.isInteger(index) || index < 0) continue;
    // A clipped picture is framed, hovered and pressed where it is seen.
    const seen = raw?.visibleRect === undefined ? null : pointRectFrom(raw.visibleRect);
    const mark: PageMark = { id: pageImageId(pageIndex, index), pageIndex, type: 'stamp', rect: seen ?? whole, color: IMAGE_COLOUR, name: 'Image' };
    if (seen) mark.imageRect = whole;
    out.push(mark);
  }
  return out;
}

function annotationMarks(answer: unknown): PageMark[] {
  if (!Array.isArray(answer)) return [];
  const out: PageMark[] = [];
  for (const raw of answer) {
    const a = annotationFrom(raw as Record<string, unknown>);
    const rect = pointRectFrom(a.rect);
    if (rect && Number.isInteger(a.pageIndex) && !OTHER_LAYERS.has(a.type))
      out.push({ id: a.id, pageIndex: a.pageIndex, type: a.type, rect, color: a.color, outlineColor: a.outlineColor, interiorColor: a.interiorColor, ...(a.quads ? { quads: a.quads } : {}), contents: a.contents, name: a.name, author: a.author });
  }
  return out;
}

let lastMarkDeletedAt = -Infinity;

// Whether a Delete or Backspace now still belongs to a mark just deleted.
export function deleteKeyConsumed(now = performance.now()): boolean {
  return now - lastMarkDeletedAt < DELETE_GRACE_MS;
}

export function useAnnotationSelection(options: AnnotationSelectionOptions) {
  const { documentId, pageIndex, mode } = options;
  const [annotations, setAnnotations] = useState<PageMark[]>([]);
  const [images, setImages] = useState<PageMark[]>([]);
  const [selectedId, setSelectedIdState] = useState<string | null>(null);
  // The rectangle shown for the selection while a nudge burst waits or a
  // change is on its way.
  const [preview, setPreview] = useState<{ id: string; rect: PointRect } | null>(null);
  const latest = useRef({ options, selectedId, annotations, images, preview });
  latest.current = { options, selectedId, annotations, images, preview };
  const queue = useRef<Promise<void>>(Promise.resolve());
  // Ids are positions: a moved or replaced page image answers its new index,
  // and a deletion moves every later mark of its page down by one. A change
  // asked for before such an answer acts on the mark the user meant: its id
  // goes through every id change logged since it was asked.
  const idChanges = useRef<IdChange[]>([]);
  const asked = (id: string): AskedId => ({ id, at: idChanges.current.length });
  const follow = ({ id, at }: AskedId) => followIdChanges(id, idChanges.current.slice(at));
  const logIdChange = (change: IdChange) => {
    idChanges.current.push(change);
    const move = (id: string) => followIdChanges(id, [change]);
    const swap = (m: PageMark) => {
      const to = move(m.id);
      return to === m.id ? m : to ? { ...m, id: to } : null;
    };
    const keep = (list: PageMark[]) => list.map(swap).filter((m): m is PageMark => m !== null);
    latest.current.images = keep(latest.current.images);
    latest.current.annotations = keep(latest.current.annotations);
    setImages(keep);
    setAnnotations(keep);
    const p = latest.current.preview;
    if (p) {
      const to = move(p.id);
      latest.current.preview = to ? { ...p, id: to } : null;
      setPreview(latest.current.preview);
    }
    if (nudge.current) {
      const to = move(nudge.current.id);
      if (to) nudge.current.id = to;
      else {
        clearTimeout(nudge.current.timer);
        nudge.current = null;
      }
    }
    const sel = latest.current.selectedId;
    if (sel) {
      const to = move(sel);
      if (to !== sel) setSelectedId(to);
    }
  };
  const rename = (from: string, to: string) => {
    if (from !== to) logIdChange({ kind: 'renamed', from, to });
  };
  const generation = useRef(0);

  const setSelectedId = useCallback((id: string | null) => {
    latest.current.selectedId = id;
    setSelectedIdState(id);
  }, []);

  // Runs after every change queued before it; a failure is the bridge's to
  // report and leaves the queue running.
  const enqueue = useCallback((work: () => Promise<void>) => {
    const gen = generation.current;
    const next = queue.current.then(() => (gen === generation.current ? work() : undefined)).catch(() => undefined);
    queue.current = next;
    return next;
  }, []);

  const loadImages = useCallback(async (page: number) => {
    if (!inNativeShell()) return;
    try {
      const answer = await invokeCommand('list_page_images', { pageIndex: page, ...sessionArgs(latest.current.options.sessionId) });
      // An answer for a page that is no longer current is dropped.
      if (latest.current.options.pageIndex === page) setImages(imageMarks(page, answer));
    } catch {
      if (latest.current.options.pageIndex === page) setImages([]);
    }
  }, []);

  const refetch = useCallback(async () => {
    if (!inNativeShell()) return;
    try {
      const list = annotationMarks(await invokeCommand('get_annotations', { pageIndex: null, ...sessionArgs(latest.current.options.sessionId) }));
      latest.current.annotations = list;
      setAnnotations(list);
    } catch {
      // A failed load keeps the previous list.
    }
    await loadImages(latest.current.options.pageIndex);
  }, [loadImages]);

  useEffect(() => {
    generation.current += 1;
    queue.current = Promise.resolve();
    idChanges.current = [];
    setAnnotations(emptyList);
    setImages(emptyList);
    setSelectedId(null);
    setPreview(null);
  }, [documentId, setSelectedId]);

  // The marks are read once the opening document's first page is painted
  // (`refetch` reads the page's images too).
  const settled = useFirstPageSettled();
  useEffect(() => {
    if (settled) void refetch();
  }, [documentId, refetch, settled]);

  // Another page's images; the settling itself reads them through refetch.
  useEffect(() => {
    setImages(emptyList);
    if (settled) void loadImages(pageIndex);
  }, [pageIndex, loadImages]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (mode !== 'review' && mode !== 'edit') setSelectedId(null);
  }, [mode, setSelectedId]);

  const findMark = useCallback((id: string | null) => {
    if (!id) return null;
    const { annotations: a, images: i } = latest.current;
    return a.find((m) => m.id === id) ?? i.find((m) => m.id === id) ?? null;
  }, []);

  const afterChange = useCallback(
    async (page: number) => {
      // The page's new picture is asked for first, so that it is drawn while
      // the list loads.
      latest.current.options.onPageChanged(page);
      await refetch();
      // A burst started meanwhile keeps showing where it has got to.
      if (!nudge.current) {
        latest.current.preview = null;
        setPreview(null);
      }
    },
    [refetch],
  );

  // Sends the new rectangle of the mark selected when the command goes out
  // (after what was queued before it has answered).
  const sendRect = useCallback(
    (target: AskedId, rect: PointRect) =>
      enqueue(async () => {
        const id = follow(target);
        if (!id) return;
        const image = parsePageImageId(id);
        if (image) {
          // The frame of a clipped picture is the part seen: the whole
          // picture goes with it.
          const listed = findMark(id);
          const whole = listed?.imageRect ? carriedRect(listed.rect, rect, listed.imageRect) : rect;
          const index = await invokeCommand<number>('move_page_image', { pageIndex: image.pageIndex, imageIndex: image.imageIndex, rect: toCorners(whole) });
          if (Number.isInteger(Number(index))) rename(id, pageImageId(image.pageIndex, Number(index)));
          await afterChange(image.pageIndex);
        } else {
          const page = findMark(id)?.pageIndex ?? latest.current.options.pageIndex;
          await invokeCommand('update_annotation_rect', { annotationId: id, rect: toCorners(rect) });
          await afterChange(page);
        }
      }),
    [enqueue, afterChange, findMark], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const handleUpdateAnnotationRect = useCallback(
    (id: string, rect: PointRect) => {
      if (!inNativeShell() || latest.current.selectedId !== id) return Promise.resolve();
      setPreview({ id, rect });
      return sendRect(asked(id), rect);
    },
    [sendRect],
  );

  const handleUpdateAnnotationColor = useCallback(
    (color: [number, number, number]) => {
      // The target is fixed when the user asks, not when the command runs.
      const selected = latest.current.selectedId;
      if (!selected || parsePageImageId(selected) || !inNativeShell()) return Promise.resolve();
      const page = findMark(selected)?.pageIndex ?? latest.current.options.pageIndex;
      const target = asked(selected);
      return enqueue(async () => {
        const id = follow(target);
        if (!id) return;
        await invokeCommand('update_annotation_color', { annotationId: id, color });
        await afterChange(page);
      });
    },
    [enqueue, afterChange, findMark], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const handleReplaceAnnotationImage = useCallback(
    (imageBase64: string) => {
      const selected = latest.current.selectedId;
      if (!selected || !inNativeShell()) return Promise.resolve(false);
      const target = asked(selected);
      let ok = false;
      return enqueue(async () => {
        const id = follow(target);
        if (!id) return;
        const image = parsePageImageId(id);
        if (image) {
          const index = await invokeCommand<number>('replace_page_image', { pageIndex: image.pageIndex, imageIndex: image.imageIndex, imageBase64 });
          if (Number.isInteger(Number(index))) rename(id, pageImageId(image.pageIndex, Number(index)));
          ok = true;
          await afterChange(image.pageIndex);
        } else {
          const page = findMark(id)?.pageIndex ?? latest.current.options.pageIndex;
          await invokeCommand('replace_annotation_image', { annotationId: id, imageBase64 });
          ok = true;
          await afterChange(page);
        }
      }).then(() => ok);
    },
    [enqueue, afterChange, findMark], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const handleDeleteSelectedAnnotation = useCallback(() => {
    const selected = latest.current.selectedId;
    if (!selected || !inNativeShell()) return Promise.resolve();
    lastMarkDeletedAt = performance.now();
    const page = parsePageImageId(selected)?.pageIndex ?? findMark(selected)?.pageIndex ?? latest.current.options.pageIndex;
    const target = asked(selected);
    setSelectedId(null);
    setPreview(null);
    return enqueue(async () => {
      const id = follow(target);
      if (!id) return;
      const image = parsePageImageId(id);
      if (image) await invokeCommand('delete_page_image', { pageIndex: image.pageIndex, imageIndex: image.imageIndex });
      else await invokeCommand('delete_annotation', { annotationId: id });
      logIdChange({ kind: 'deleted', id });
      lastMarkDeletedAt = performance.now();
      await afterChange(page);
    });
  }, [enqueue, afterChange, findMark, setSelectedId]);

  // Arrow-key nudges: the frame moves at once; the burst goes out as one
  // command (one undo step) once the keys rest or are released.
  const nudge = useRef<{ id: string; rect: PointRect; timer: ReturnType<typeof setTimeout> } | null>(null);
  const flushNudge = useCallback(() => {
    const pending = nudge.current;
    if (!pending) return;
    clearTimeout(pending.timer);
    nudge.current = null;
    void sendRect(asked(pending.id), pending.rect);
  }, [sendRect]);

  const nudgeSelected = useCallback(
    (dx: number, dy: number) => {
      const { selectedId: id, preview: shown } = latest.current;
      const mark = findMark(id);
      if (!id || !mark || !isMovableType(mark.type)) return;
      if (nudge.current && nudge.current.id !== id) flushNudge();
      const from = nudge.current?.rect ?? (shown?.id === id ? shown.rect : mark.rect);
      const size = latest.current.options.pageSize(mark.pageIndex);
      const rect = movedRect(from, dx, dy, size.width, size.height);
      if (nudge.current) clearTimeout(nudge.current.timer);
      nudge.current = { id, rect, timer: setTimeout(flushNudge, NUDGE_SETTLE_MS) };
      latest.current.preview = { id, rect };
      setPreview({ id, rect });
    },
    [findMark, flushNudge],
  );

  useEffect(() => {
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key.startsWith('Arrow')) flushNudge();
    };
    window.addEventListener('keyup', onKeyUp);
    return () => window.removeEventListener('keyup', onKeyUp);
  }, [flushNudge]);
  // A burst still waiting when the selection changes goes out for the mark it moved.
  useEffect(() => flushNudge, [selectedId, flushNudge]);

  const handleAnnotationClick = useCallback(
    (id: string) => {
      const mark = findMark(id);
      if (!mark) return;
      const m = latest.current.options.mode;
      if (m !== 'review' && m !== 'edit') latest.current.options.setMode('review');
      // Comments belong to the comments card.
      if (mark.type === 'text') return;
      setSelectedId(latest.current.selectedId === id ? null : id);
    },
    [findMark, setSelectedId],
  );

  // Undo and redo change what the marks are: start again from the list.
  const resetAfterHistoryStep = useCallback(() => {
    if (nudge.current) clearTimeout(nudge.current.timer);
    nudge.current = null;
    setSelectedId(null);
    setPreview(null);
    void refetch();
  }, [refetch, setSelectedId]);

  const pageMarks = useMemo(
    () => [...annotations.filter((a) => a.pageIndex === pageIndex), ...images].map((m) => (preview && preview.id === m.id ? { ...m, rect: preview.rect } : m)),
    [annotations, images, pageIndex, preview],
  );
  const selectedAnnotation = useMemo(() => pageMarks.find((m) => m.id === selectedId) ?? annotations.find((m) => m.id === selectedId) ?? null, [pageMarks, annotations, selectedId]);

  // For the other annotation operations, which share this queue and its id
  // following: `track` fixes the mark the user means when asking, and its
  // answer gives that mark's id when the work runs (null once deleted).
  const track = useCallback((id: string) => {
    const target = asked(id);
    return () => follow(target);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const noteDeleted = useCallback((id: string) => logIdChange({ kind: 'deleted', id }), []); // eslint-disable-line react-hooks/exhaustive-deps

  // The list as last loaded, read between two steps of queued work.
  const listed = useCallback(() => latest.current.annotations, []);

  return {
    enqueue,
    listed,
    track,
    noteDeleted,
    afterChange,
    findMark,
    allAnnotations: annotations,
    pageMarks,
    selectedAnnotationId: selectedId,
    setSelectedAnnotationId: setSelectedId,
    selectedAnnotation,
    refetchAnnotations: refetch,
    handleAnnotationClick,
    handleUpdateAnnotationRect,
    handleUpdateAnnotationColor,
    handleReplaceAnnotationImage,
    handleDeleteSelectedAnnotation,
    nudgeSelected,
    resetAfterHistoryStep,
  };
}

export type AnnotationSelection = ReturnType<typeof useAnnotationSelection>;
