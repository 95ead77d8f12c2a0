// Everything laid over the current page's image that concerns its text:
// search highlights, hover and selection feedback, the selectable text layer,
// the selection toolbar and the inline editor.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { Rect, SelectionEnds } from '../../engine/types';
import { useT } from '../../i18n';
import { postShellToast } from '../../tools/toast';
import { drawMask } from '../edit/canvasMask';
import { supportClass } from '../edit/editability';
import { InlineTextEditor, KEEPS_TEXT_EDITOR, TextFormatPill } from '../edit/InlineTextEditor';
import type { TextEditing } from '../edit/useTextEditing';
import type { PageText } from './usePageText';
import type { TextParagraph } from './structure';
import { doubleClickTarget, hitTest, pagePoint, pickTarget, targetSpans, textInteractionLevel, type TextHit } from './targeting';
import { readingText } from './bidi';
import { selectAllPageText, TextLayer, type SelectionPopup } from './TextLayer';
import type { SearchBox } from './coreTextSearch';
import { turnedBoxStyle } from '../../tools/redact/redactModel';
import { registerKeyRow } from '../keys/keyRows';
import { isEditableTarget } from '../keys/shortcuts';

export interface PageTextOverlayProps {
  pageIndex: number;
  pageWidth: number;
  pageHeight: number;
  zoom: number;
  mode: string;
  annotationTool: string | null;
  pageText: PageText;
  editing: TextEditing;
  searchHighlights: SearchBox[];
  // For each highlight, the position of its occurrence on the page.
  searchHighlightOwners?: number[];
  activeSearchHighlight: number;
  searchReveal?: number;
  readHighlightIndex: number;
  pageLoading?: boolean;
  onTextSelection?(rects: Rect[], ends?: SelectionEnds): void;
  // The selection toolbar's markup and comment, over the selected rectangles.
  onMarkupSelection?(kind: 'highlight' | 'underline' | 'strikeout', rects: Rect[]): void;
  onCommentSelection?(rects: Rect[]): void;
}

// The newest search reveal already scrolled to.
let lastRevealed = 0;

const MARKUP_TOOLS = ['highlight', 'underline', 'strikeout', 'redaction'];

const boxStyle = (r: Rect, pageHeight: number, zoom: number, grow = 0) => ({
  left: r.x * zoom - grow,
  top: (pageHeight - r.y - r.height) * zoom - grow,
  width: r.width * zoom + 2 * grow,
  height: r.height * zoom + 2 * grow,
});

function overlaps(a: Rect, b: Rect) {
  return Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x) > 0 && Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y) > 0;
}

export function SelectionToolbar({ popup, editMode, canEdit, onCopy, onEdit, onClose, onMarkup, onComment }: {
  popup: SelectionPopup;
  editMode: boolean;
  canEdit: boolean;
  onCopy(): void;
  onEdit(): void;
  onClose(): void;
  onMarkup?(kind: 'highlight' | 'underline' | 'strikeout'): void;
  onComment?(): void;
}) {
  const t = useT();
  const ref = useRef<HTMLDivElement | null>(null);
  // Its height as laid out once shown (its buttons wrap onto as many rows
  // as the language's labels need: three rows in English, where the height
  // guessed for two put the toolbar over the selection's first line), and
  // a guess until then.
  const [laidOut, setLaidOut] = useState<number | null>(null);
  useLayoutEffect(() => {
    const measured = ref.current?.offsetHeight;
    if (measured && measured !== laidOut) setLaidOut(measured);
  });
  const height = laidOut ?? (editMode ? (canEdit ? 80 : 52) : 88);
  const top = popup.anchor.top >= height + 8 ? popup.anchor.top - height - 8 : popup.anchor.bottom + 8;
  const left = Math.max(0, popup.anchor.left + popup.anchor.width / 2 - 100);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const timer = setTimeout(() => window.addEventListener('mousedown', onDown), 50);
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [onClose]);
  return (
    <div ref={ref} className="selection-toolbar" role="toolbar" data-testid="selection-toolbar" style={{ top, left }} onMouseUp={(e) => e.stopPropagation()}>
      {editMode && canEdit && (
        <button type="button" className="button primary small" onClick={onEdit}>
          {t('textContext.editText')}
        </button>
      )}
      {!editMode && onComment && (
        <button type="button" className="button ghost small" onClick={onComment}>
          {t('selToolbar.addComment')}
        </button>
      )}
      {!editMode && onMarkup && (
        <>
          <button type="button" className="button ghost small" onClick={() => onMarkup('highlight')}>
            {t('selToolbar.highlight')}
          </button>
          <button type="button" className="button ghost small" onClick={() => onMarkup('strikeout')}>
            {t('selToolbar.strikethrough')}
          </button>
          <button type="button" className="button ghost small" onClick={() => onMarkup('underline')}>
            {t('selToolbar.underline')}
          </button>
        </>
      )}
      <button type="button" className="button ghost small" onClick={onCopy}>
        {t('selToolbar.copyText')}
      </button>
    </div>
  );
}

export function PageTextOverlay(props: PageTextOverlayProps) {
  const { pageIndex, pageWidth, pageHeight, zoom, mode, annotationTool, pageText, editing } = props;
  const structure = pageText.structure;
  const level = textInteractionLevel(mode, annotationTool !== null);
  const interactive = level !== 'none';
  const [hover, setHover] = useState<TextHit | null>(null);
  const [popup, setPopup] = useState<SelectionPopup | null>(null);
  const pill = useRef<HTMLDivElement | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  const editMode = mode === 'edit';
  const selected = editing.selectedTextTarget;
  const edited = selected && editing.editingTextTargetId === selected.id ? selected : null;

  useEffect(() => {
    setHover(null);
    setPopup(null);
  }, [pageIndex, mode, structure]);

  // The old text under the editor is masked in the page image; the editor
  // takes the mask's colour, so that where its text runs past the old one
  // (a wider face, the least size it is shown at) the page's text beside
  // it does not show through.
  const [maskColour, setMaskColour] = useState<string | null>(null);
  useEffect(() => {
    if (!edited || props.pageLoading) return;
    const canvas = document.querySelector<HTMLCanvasElement>(`canvas[data-page-canvas="${pageIndex}"]`);
    if (!canvas) return;
    const mask = drawMask(canvas, edited.rect, pageWidth, pageHeight);
    setMaskColour(mask?.colour ?? null);
    return () => {
      mask?.restore();
      setMaskColour(null);
    };
  }, [edited, pageIndex, pageWidth, pageHeight, props.pageLoading]);

  const point = (e: ReactMouseEvent) => {
    const r = root.current!.getBoundingClientRect();
    return pagePoint(e.clientX - r.left, e.clientY - r.top, zoom, pageHeight);
  };

  const onMouseMove = (e: ReactMouseEvent) => {
    if (!interactive || !root.current) return;
    const p = point(e);
    const hit = hitTest(structure, p.x, p.y);
    setHover((h) => (h?.line === hit?.line && h?.span === hit?.span && h?.paragraph === hit?.paragraph ? h : hit));
  };

  const onMouseUp = (e: ReactMouseEvent) => {
    if (!interactive || !root.current || edited) return;
    const selection = window.getSelection();
    if (selection && !selection.isCollapsed && selection.toString().trim() !== '') return;
    const p = point(e);
    const hit = hitTest(structure, p.x, p.y);
    if (!hit) return;
    const target = pickTarget(hit, mode);
    if (!editMode && selected?.id === target.id) editing.handleTextTargetSelect(null);
    else editing.handleTextTargetSelect(target);
  };

  const onDoubleClick = (e: ReactMouseEvent) => {
    if (annotationTool !== null || !root.current || edited) return;
    const p = point(e);
    const hit = hitTest(structure, p.x, p.y);
    if (!hit) return;
    window.getSelection()?.removeAllRanges();
    setPopup(null);
    editing.handleEditEntry(doubleClickTarget(hit, (para) => supportClass(para).writable), { x: e.clientX, y: e.clientY });
  };

  const closePopup = useCallback(() => {
    setPopup(null);
    window.getSelection()?.removeAllRanges();
  }, []);

  const t = useT();
  const copy = () => {
    const text = popup?.text ?? '';
    closePopup();
    navigator.clipboard?.writeText(text).then(
      () => postShellToast(t('selToolbar.copied')),
      () => undefined,
    );
  };

  const markupFromSelection = (kind: 'highlight' | 'underline' | 'strikeout') => {
    const rects = popup?.rects ?? [];
    closePopup();
    props.onMarkupSelection?.(kind, rects);
  };
  const commentFromSelection = () => {
    const rects = popup?.rects ?? [];
    closePopup();
    props.onCommentSelection?.(rects);
  };

  const editFromSelection = () => {
    const first = popup?.rects[0];
    const paragraph = (first && structure?.paragraphs.find((p) => overlaps(p.rect, first))) ?? hover?.paragraph ?? selected;
    closePopup();
    if (paragraph) editing.handleEditEntry(paragraph);
  };

  // A search result just made active is brought into view once: coming back
  // to its page later leaves the scroll where the user put it.
  const reveal = props.searchReveal ?? 0;
  useEffect(() => {
    if (reveal <= lastRevealed) return;
    const el = root.current?.querySelector<HTMLElement>('[data-testid="search-highlight-active"]');
    if (!el) return;
    lastRevealed = reveal;
    el.scrollIntoView?.({ block: 'center', inline: 'nearest', behavior: 'instant' });
  }, [reveal, props.activeSearchHighlight]);

  // Select All asked for while the page's text is still on its way (a page
  // just turned to, or read anew after an edit) selects that text once it
  // comes: the user asked for the page's text, not for what had come of it
  // yet. Any other key or press meanwhile drops the wish, and so does
  // another page.
  const selectAllWaits = useRef(false);
  const textRead = useRef(false);
  textRead.current = structure !== null;
  const selectAll = useRef(() => {
    const done = !!root.current && selectAllPageText(root.current);
    if (!done) window.getSelection()?.removeAllRanges();
    selectAllWaits.current = !done && !textRead.current;
  });
  useEffect(() => {
    selectAllWaits.current = false;
  }, [pageIndex]);
  // After the text layer (a child) has laid out the spans that came.
  useLayoutEffect(() => {
    if (!selectAllWaits.current || structure === null) return;
    selectAllWaits.current = false;
    // A field the user went on to type in keeps its caret.
    if (root.current && !isEditableTarget(document.activeElement)) selectAllPageText(root.current);
  }, [structure]);
  useEffect(() => {
    const drop = () => {
      selectAllWaits.current = false;
    };
    const onKey = (e: KeyboardEvent) => {
      const selectAllKey = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'a';
      if (!selectAllKey && !['Control', 'Meta', 'Shift', 'Alt'].includes(e.key)) drop();
    };
    // Capturing: seen before the keys' own handlers ask for a new Select All.
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', drop, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', drop, true);
    };
  }, []);

  // Edit > Select All selects what Ctrl+A does: without this row the menu's
  // item selected nothing on the page.
  useEffect(() => registerKeyRow('text', { selectAll: () => selectAll.current() }), []);

  // Ctrl/Cmd+A selects the page text; Ctrl/Cmd+C also writes the selection
  // to the clipboard; Escape leaves the editor.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // The key's own target: the editor may already be gone when this runs.
      const active = (e.target instanceof HTMLElement ? e.target : document.activeElement) as HTMLElement | null;
      const inEditable = !!active && (active.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(active.tagName));
      if (e.key === 'Escape' && editing.editingTextTargetId !== null) {
        editing.handleDraftCancel();
        return;
      }
      // Enter on a selected target opens the editor on it.
      if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !e.altKey && !inEditable && editing.selectedTextTarget && editing.editingTextTargetId === null) {
        e.preventDefault();
        editing.handleEditEntry(editing.selectedTextTarget);
        return;
      }
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      const key = e.key.toLowerCase();
      if (key === 'a' && !inEditable && editing.editingTextTargetId === null) {
        // The current page's text only: on a page without text nothing is
        // selected, never the menus and panels around the page.
        e.preventDefault();
        selectAll.current();
      } else if (key === 'c' && !inEditable) {
        const text = readingText(window.getSelection()?.toString() ?? '');
        if (text !== '') navigator.clipboard?.writeText(text).catch(() => undefined);
      }
    };
    // The web view's own copy (its menu, its Ctrl+C) of the page's text
    // gives the same reading order as the explicit copies.
    const onCopy = (e: ClipboardEvent) => {
      const selection = window.getSelection();
      const layer = root.current?.querySelector('.text-layer');
      if (!selection || selection.isCollapsed || !layer || !e.clipboardData) return;
      if (!layer.contains(selection.anchorNode) || !layer.contains(selection.focusNode)) return;
      const text = readingText(selection.toString());
      if (text === '') return;
      e.clipboardData.setData('text/plain', text);
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('copy', onCopy);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('copy', onCopy);
    };
  }, [editing]);

  // The middle-click paste keeps what the web view offers for a selection
  // of the page's text, the glyphs in drawn order: taking X11's primary
  // selection from WebKitGTK to offer the reading order makes it collapse
  // the page's selection, so the highlight vanished and a later copy (Ctrl+C
  // or the menu's) found nothing to copy.

  const hoveredTarget: TextParagraph | null = hover ? (editMode ? pickTarget(hover, 'edit') : hover.paragraph ?? pickTarget(hover, mode)) : null;
  const showHover = interactive && hoveredTarget && hoveredTarget.id !== selected?.id;
  const hoveredSpanIds = new Set(hoveredTarget ? targetSpans(hoveredTarget).map((s) => s.id) : []);
  const selectedSpanIds = new Set(selected ? targetSpans(selected).map((s) => s.id) : []);

  return (
    <div
      ref={root}
      className="page-text-overlay"
      data-testid="page-text-overlay"
      data-interaction={level}
      style={{ width: pageWidth * zoom, height: pageHeight * zoom }}
      onMouseMove={onMouseMove}
      onMouseLeave={() => setHover(null)}
      onMouseUp={onMouseUp}
      onDoubleClick={onDoubleClick}
    >
      <div className="search-highlights" aria-hidden>
        {props.searchHighlights.map((r, i) => {
          const active = (props.searchHighlightOwners?.[i] ?? i) === props.activeSearchHighlight;
          return (
            <div
              key={i}
              className={active ? 'search-highlight active' : 'search-highlight'}
              data-testid={active ? 'search-highlight-active' : 'search-highlight'}
              style={(r.quad && turnedBoxStyle(r.quad, pageHeight, zoom)) || boxStyle(r, pageHeight, zoom)}
            />
          );
        })}
      </div>
      <div className="text-feedback" aria-hidden>
        {editMode &&
          annotationTool === null &&
          structure?.spans
            .filter((s) => !hoveredSpanIds.has(s.id) && !selectedSpanIds.has(s.id))
            .map((s) => <div key={s.id} className="text-outline editable" style={boxStyle(s.rect, pageHeight, zoom, 1)} />)}
        {showHover && <div className="text-outline hover" data-testid="text-hover" style={boxStyle(hoveredTarget.rect, pageHeight, zoom, 2)} />}
        {selected && (
          <div className={edited ? 'text-frame editing' : 'text-frame'} data-testid="text-selected" style={boxStyle(selected.rect, pageHeight, zoom, 3)}>
            {!edited && ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'].map((h) => <span key={h} className={`handle ${h}`} />)}
          </div>
        )}
      </div>
      <TextLayer
        spans={pageText.spans}
        pageWidth={pageWidth}
        pageHeight={pageHeight}
        zoom={zoom}
        editingBounds={edited ? edited.rect : null}
        highlightIndex={props.readHighlightIndex}
        passThrough={editMode}
        markupToolActive={annotationTool !== null && MARKUP_TOOLS.includes(annotationTool)}
        aboveMarks={annotationTool === 'redaction'}
        onTextSelection={props.onTextSelection}
        onSelectionPopup={edited ? undefined : setPopup}
      />
      {popup && !edited && (
        <SelectionToolbar
          popup={popup}
          editMode={editMode}
          canEdit={editMode}
          onCopy={copy}
          onEdit={editFromSelection}
          onClose={closePopup}
          onMarkup={props.onMarkupSelection ? markupFromSelection : undefined}
          onComment={props.onCommentSelection ? commentFromSelection : undefined}
        />
      )}
      {edited && editMode && (
        <>
          <InlineTextEditor
            target={edited}
            editing={editing}
            pageHeight={pageHeight}
            zoom={zoom}
            background={maskColour}
            onFocusInside={(node) =>
              !!node &&
              (!!pill.current?.contains(node) || (node instanceof Element && node.closest(`[${KEEPS_TEXT_EDITOR}]`) !== null))
            }
          />
          <TextFormatPill target={edited} editing={editing} pageHeight={pageHeight} zoom={zoom} pageBox={{ width: pageWidth * zoom, height: pageHeight * zoom }} pillRef={pill} />
        </>
      )}
    </div>
  );
}
