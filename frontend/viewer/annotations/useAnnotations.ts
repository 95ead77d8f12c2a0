// The annotation tools of the open document: marking up selected text,
// drawing rectangles and ink, notes and the comments card, and placing text
// boxes, images, stamps and signatures. Every change goes through the
// selection's queue, so it acts on the marks as the previous change left
// them (ids are positions and move when a mark is deleted).
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invokeCommand, invokeQuietly } from '../../engine/bridge';
import { reportCommandFailure } from '../../engine/errors/appError';
import { inNativeShell } from '../../engine/ipc';
import type { Rect, SelectionEnds } from '../../engine/types';
import {
  clampNotePoint,
  fitStrokes,
  localDate,
  placementRect,
  signatureInkBox,
  toCorners,
  type PlacementRequest,
  type PointRect,
  type StrokePoint,
} from './annotationGeometry';
import { useAnnotationSelection, type AnnotationSelectionOptions, type PageMark } from './useAnnotationSelection';
import { redactionRequestsOfSelection } from '../../tools/redact/redactModel';
import { emptyRecord } from '../../app/emptyState';

export type MarkupKind = 'highlight' | 'underline' | 'strikeout';
export type AnnotationTool = MarkupKind | 'rectangle' | 'ink' | 'redaction';

export interface AnnotationAppearance {
  color: [number, number, number];
  strokeWidth: number;
}

export const INITIAL_APPEARANCE: AnnotationAppearance = { color: [1, 1, 0], strokeWidth: 1.5 };
const MARKUP_KINDS: readonly string[] = ['highlight', 'underline', 'strikeout'];
// Marks that are never a reviewer's comment, whatever text they carry.
const NOT_COMMENTS = new Set(['redaction', 'popup', 'link', 'widget']);

// A comment of the comments card: every note, and every other mark a
// reviewer wrote text on (a highlight's remark, a line's label, a text box).
export function isComment(a: { type: string; contents?: string }): boolean {
  if (a.type === 'text') return true;
  return !NOT_COMMENTS.has(a.type) && (a.contents ?? '').trim() !== '';
}

export interface AnnotationToolsOptions extends AnnotationSelectionOptions {
  goToPage(page: number): void;
}

export type CommentStatus = 'open' | 'resolved';

class PlacementRefusal extends Error {}

// Nothing but page index and page size is read from the page here: the
// core's commands and the overlay share the displayed page's space.
export function placementCommand(
  request: PlacementRequest,
  pageIndex: number,
  point: { x: number; y: number },
  page: { width: number; height: number },
): { command: string; args: Record<string, unknown> } {
  const rect = placementRect(request, point, page);
  switch (request.kind) {
    case 'text':
      return { command: 'add_free_text_annotation', args: { pageIndex, rect, text: request.text, fontSize: request.fontSize ?? 12, color: request.color ?? [0, 0, 0] } };
    case 'image':
      return { command: 'add_image_annotation', args: { pageIndex, rect, imageBase64: request.dataUrl } };
    case 'stamp':
      return { command: 'add_stamp_annotation', args: { pageIndex, rect, name: request.name } };
    case 'signature': {
      const signer = request.signerName.trim();
      if (signer === '') throw new PlacementRefusal("A signature needs the signer's name.");
      const date = request.date ?? localDate();
      const drawn = (request.strokes ?? []).some((s) => s.length > 0);
      if (drawn) {
        const paths = fitStrokes(request.strokes as StrokePoint[][], signatureInkBox(rect), request.padWidth ?? 1, request.padHeight ?? 1);
        return { command: 'add_signature_annotation', args: { pageIndex, rect, signer, date, paths, text: null, fontId: null } };
      }
      const text = (request.text ?? '').trim();
      if (text === '') throw new PlacementRefusal('Nothing to place: draw or type a signature first.');
      return { command: 'add_signature_annotation', args: { pageIndex, rect, signer, date, paths: null, text, fontId: request.fontId ?? null } };
    }
  }
}

const markupRects = (rects: readonly Rect[]) => rects.filter((r) => r.width > 0 && r.height > 0).map((r) => toCorners(r));

export function useAnnotations(options: AnnotationToolsOptions) {
  const { documentId, pageIndex, mode } = options;
  const marks = useAnnotationSelection(options);
  const [tool, setTool] = useState<AnnotationTool | null>(null);
  const [appearance, setAppearance] = useState<AnnotationAppearance>(INITIAL_APPEARANCE);
  const [activeCommentIdx, setActiveCommentIdx] = useState(-1);
  const [statuses, setStatuses] = useState<Record<string, CommentStatus>>({});
  const latest = useRef({ options, tool, appearance, activeCommentIdx, marks });
  latest.current = { options, tool, appearance, activeCommentIdx, marks };

  useEffect(() => {
    setTool(null);
    setActiveCommentIdx(-1);
    setStatuses(emptyRecord);
  }, [documentId]);
  useEffect(() => {
    if (mode !== 'review') setTool(null);
  }, [mode]);

  const comments = useMemo(
    () =>
      marks.allAnnotations
        .map((a, order) => ({ a, order }))
        .filter(({ a }) => isComment(a))
        .sort((x, y) => x.a.pageIndex - y.a.pageIndex || x.order - y.order)
        .map(({ a }) => a),
    [marks.allAnnotations],
  );
  const latestComments = useRef(comments);
  latestComments.current = comments;

  // One change through the queue: the command, then the list again and the
  // page drawn again (a new mark's appearance is part of the page image).
  // Answers whether the command went through; its failure is the bridge's
  // notice.
  const change = useCallback((page: number, command: string, args: Record<string, unknown>, done?: () => void): Promise<boolean> => {
    if (!inNativeShell()) return Promise.resolve(false);
    let ok = false;
    return latest.current.marks
      .enqueue(async () => {
        await invokeCommand(command, args);
        ok = true;
        done?.();
        await latest.current.marks.afterChange(page);
      })
      .then(() => ok);
  }, []);

  const createTextMarkupFromSelection = useCallback(
    (kind: MarkupKind, rects: readonly Rect[]) => {
      const corners = markupRects(rects);
      if (corners.length === 0) return Promise.resolve(false);
      const { options: o, appearance: look } = latest.current;
      return change(o.pageIndex, `add_${kind}_annotation`, { pageIndex: o.pageIndex, rects: corners, color: look.color });
    },
    [change],
  );

  // Redaction marks over selected text: one per line (one along the lines
  // of slanted text), all of them one undo step. The tool goes off once the
  // core took them.
  const markRedactionsFromSelection = useCallback((rects: readonly Rect[], ends?: SelectionEnds): Promise<boolean> => {
    const lines = redactionRequestsOfSelection(rects, ends);
    if (lines.length === 0 || !inNativeShell()) return Promise.resolve(false);
    const page = latest.current.options.pageIndex;
    let ok = false;
    return latest.current.marks
      .enqueue(async () => {
        await invokeCommand('begin_edit_group', { label: 'mark-redaction' });
        try {
          for (const line of lines) await invokeCommand('add_redaction_annotation', { pageIndex: page, rect: toCorners(line.rect), ...(line.selectionEnds ? { selectionEnds: line.selectionEnds } : {}) });
          ok = true;
        } finally {
          await invokeCommand('end_edit_group').catch(() => undefined);
          await latest.current.marks.afterChange(page);
        }
      })
      .then(() => ok);
  }, []);

  // Text selected while a markup tool is on: the tool's mark, then the tool
  // goes off.
  const handleTextSelection = useCallback(
    (rects: readonly Rect[], ends?: SelectionEnds) => {
      const current = latest.current.tool;
      if (current === 'redaction') {
        void markRedactionsFromSelection(rects, ends).then((ok) => ok && setTool(null));
        return;
      }
      if (!current || !MARKUP_KINDS.includes(current)) return;
      void createTextMarkupFromSelection(current as MarkupKind, rects).then((ok) => ok && setTool(null));
    },
    [createTextMarkupFromSelection, markRedactionsFromSelection],
  );

  const handleRectDraw = useCallback(
    (rect: PointRect) => {
      const { options: o, appearance: look, tool: current } = latest.current;
      if (current === 'redaction') {
        void change(o.pageIndex, 'add_redaction_annotation', { pageIndex: o.pageIndex, rect: toCorners(rect) }, () => setTool(null));
        return;
      }
      if (current !== 'rectangle') return;
      void change(o.pageIndex, 'add_shape_annotation', { pageIndex: o.pageIndex, rect: toCorners(rect), shapeType: 'rectangle', color: look.color, strokeWidth: look.strokeWidth }, () =>
        setTool(null),
      );
    },
    [change],
  );

  const handleInkDraw = useCallback(
    (path: readonly StrokePoint[]) => {
      const { options: o, appearance: look } = latest.current;
      if (path.length < 2) return;
      void change(o.pageIndex, 'add_ink_annotation', { pageIndex: o.pageIndex, paths: [path], color: look.color, width: look.strokeWidth });
    },
    [change],
  );

  // A note at a point of a page, kept wholly on the page.
  const handleAddNote = useCallback(
    (page: number, point: { x: number; y: number }, text: string) => {
      const at = clampNotePoint(point, latest.current.options.pageSize(page));
      return change(page, 'add_comment_annotation', { pageIndex: page, x: at.x, y: at.y, text });
    },
    [change],
  );

  // A note for selected text sits at the top-right corner of its first
  // rectangle, not at the middle of the page.
  const handleAddComment = useCallback(
    (text: string, rects?: readonly Rect[]) => {
      const o = latest.current.options;
      const first = rects?.find((r) => r.width > 0 && r.height > 0);
      const size = o.pageSize(o.pageIndex);
      const point = first ? { x: first.x + first.width, y: first.y + first.height } : { x: size.width / 2, y: size.height / 2 };
      return handleAddNote(o.pageIndex, point, text);
    },
    [handleAddNote],
  );

  const handleUpdateAnnotationText = useCallback((id: string, text: string): Promise<boolean> => {
    if (!inNativeShell()) return Promise.resolve(false);
    const m = latest.current.marks;
    const target = m.track(id);
    const page = m.findMark(id)?.pageIndex ?? latest.current.options.pageIndex;
    let ok = false;
    return m
      .enqueue(async () => {
        const now = target();
        if (!now) return;
        await invokeCommand('update_annotation_contents', { annotationId: now, contents: text });
        ok = true;
        await latest.current.marks.afterChange(page);
      })
      .then(() => ok);
  }, []);
  const handleUpdateComment = handleUpdateAnnotationText;

  // Deletes one mark by id (a comment, a text box from its dialog).
  const deleteById = useCallback((id: string, done?: () => void): Promise<boolean> => {
    if (!inNativeShell()) return Promise.resolve(false);
    const m = latest.current.marks;
    const target = m.track(id);
    const page = m.findMark(id)?.pageIndex ?? latest.current.options.pageIndex;
    let ok = false;
    return m
      .enqueue(async () => {
        const now = target();
        if (!now) return;
        await invokeCommand('delete_annotation', { annotationId: now });
        latest.current.marks.noteDeleted(now);
        ok = true;
        done?.();
        await latest.current.marks.afterChange(page);
      })
      .then(() => ok);
  }, []);

  const handleDeleteComment = useCallback(
    (comment: { id: string }) => {
      const at = latestComments.current.findIndex((c) => c.id === comment.id);
      return deleteById(comment.id, () =>
        setActiveCommentIdx((active) => (at < 0 ? active : at === active ? -1 : at < active ? active - 1 : active)),
      );
    },
    [deleteById],
  );

  // The comment becomes the active one and its page is shown; a mark that
  // is not a note is selected as well, so its card shows the comment.
  const handleCommentNav = useCallback((index: number) => {
    const list = latestComments.current;
    const comment = list[index];
    if (!comment) return;
    setActiveCommentIdx(index);
    latest.current.options.goToPage(comment.pageIndex);
    latest.current.marks.setSelectedAnnotationId(comment.type === 'text' ? null : comment.id);
  }, []);
  const handleOpenComment = useCallback(
    (id: string) => {
      const at = latestComments.current.findIndex((c) => c.id === id);
      if (at >= 0) handleCommentNav(at);
    },
    [handleCommentNav],
  );
  const handleNextComment = useCallback(() => {
    const n = latestComments.current.length;
    if (n === 0) return;
    const active = latest.current.activeCommentIdx;
    handleCommentNav(active < 0 || active >= n - 1 ? 0 : active + 1);
  }, [handleCommentNav]);
  const handlePrevComment = useCallback(() => {
    const n = latestComments.current.length;
    if (n === 0) return;
    const active = latest.current.activeCommentIdx;
    handleCommentNav(active <= 0 || active > n - 1 ? n - 1 : active - 1);
  }, [handleCommentNav]);
  const handleResolveAll = useCallback(() => {
    setStatuses(Object.fromEntries(latest.current.marks.allAnnotations.map((a) => [a.id, 'resolved' as CommentStatus])));
  }, []);

  // Places a text box, image, stamp or signature at a point; answers whether
  // it was placed. A new image's mark becomes the selection.
  const handlePlaceAnnotation = useCallback(
    (request: PlacementRequest, page: number, point: { x: number; y: number }, pageSize: { width: number; height: number }): Promise<boolean> => {
      if (!inNativeShell()) return Promise.resolve(false);
      let placed = false;
      return latest.current.marks
        .enqueue(async () => {
          const m = latest.current.marks;
          try {
            const { command, args } = placementCommand(request, page, point, pageSize);
            const before = new Set(m.listed().filter((a) => a.pageIndex === page).map((a) => a.id));
            await invokeQuietly(command, args);
            placed = true;
            await m.afterChange(page);
            if (request.kind === 'image') {
              const fresh = m.listed().find((a) => a.pageIndex === page && !before.has(a.id));
              if (fresh) latest.current.marks.setSelectedAnnotationId(fresh.id);
            }
          } catch (reason) {
            if (!placed) reportCommandFailure(`place_${request.kind}`, reason);
          }
        })
        .then(() => placed);
    },
    [],
  );

  const handleAnnotationClick = useCallback(
    (id: string) => {
      const mark = latest.current.marks.findMark(id);
      const at = latestComments.current.findIndex((c) => c.id === id);
      if (mark?.type === 'text') {
        const m = latest.current.options.mode;
        if (m !== 'review' && m !== 'edit') latest.current.options.setMode('review');
        if (at >= 0) setActiveCommentIdx(at);
        return;
      }
      // A reviewer's mark with a comment makes that comment the active one.
      if (at >= 0) setActiveCommentIdx(at);
      marks.handleAnnotationClick(id);
    },
    [marks.handleAnnotationClick], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // Undo and redo change what the marks are: no active comment survives.
  const resetAfterHistoryStep = useCallback(() => {
    setActiveCommentIdx(-1);
    latest.current.marks.resetAfterHistoryStep();
  }, []);

  const activeComment = activeCommentIdx >= 0 ? comments[activeCommentIdx] ?? null : null;
  const activeHighlights = useMemo(
    () => (activeComment && activeComment.pageIndex === pageIndex ? [activeComment.rect] : []),
    [activeComment, pageIndex],
  );

  return {
    ...marks,
    activeAnnotationTool: tool,
    setActiveAnnotationTool: setTool,
    annotationAppearance: appearance,
    setAnnotationAppearance: setAppearance,
    pageAnnotationMarks: marks.pageMarks,
    comments,
    commentStatuses: statuses,
    activeCommentIdx,
    activeHighlights,
    handleCommentNav,
    handleOpenComment,
    handleNextComment,
    handlePrevComment,
    handleAddComment,
    handleAddNote,
    handleDeleteComment,
    handleDeleteAnnotation: deleteById,
    handleUpdateComment,
    handleUpdateAnnotationText,
    handleResolveAll,
    handleTextSelection,
    createTextMarkupFromSelection,
    handleRectDraw,
    markRedactionsFromSelection,
    handleInkDraw,
    handlePlaceAnnotation,
    handleAnnotationClick,
    resetAfterHistoryStep,
  };
}

export type Annotations = ReturnType<typeof useAnnotations>;
export type { PageMark };
