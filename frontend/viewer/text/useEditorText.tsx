// The editor frame's side of page text: the current page's text and
// structure, search, text editing, links, the scanned-page scan and the text
// handed to read aloud, with the layers drawn over each page.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import type { PdfEngine, Rect, SelectionEnds, ViewerDocument } from '../../engine/types';
import { turnedBoxStyle } from '../../tools/redact/redactModel';
import { RejectionBanner } from '../edit/InlineTextEditor';
import { useTextEditing } from '../edit/useTextEditing';
import { LinkOverlay, useLinkActivation, useLinkAnnotations } from '../links/links';
import { highlightIndexFor, readAloudText } from '../read/readAloud';
import { pageSizeOf } from '../zoomMath';
import { PageTextOverlay, type PageTextOverlayProps } from './PageTextOverlay';
import { useScannedPageIndices } from './scannedPages';
import { forgetDocumentSpans } from './spanCache';
import { pageTextKey, usePageTextSnapshot, usePageTextStore, warmPageText, type PageTextStore } from './usePageText';
import { useTextSearch } from './useTextSearch';

// How long reading aloud waits for the page's text before it says there is none.
const READ_ALOUD_TEXT_WAIT_MS = 15000;

export interface EditorTextInput {
  engine: PdfEngine;
  document: ViewerDocument;
  pageIndex: number;
  pageRevision: number;
  contentRevision: number;
  zoom: number;
  mode: string;
  setMode(mode: string): void;
  annotationTool: string | null;
  // The link areas tinted (while a form's fields are highlighted).
  highlightLinks?: boolean;
  goToPage(page: number, behavior?: ScrollBehavior): void;
  // A text edit changed a page: mark dirty and redraw it.
  onPageEdited(pageIndex: number): void;
  // Selected text for the markup tool on, and the selection toolbar's markup
  // and comment.
  onTextSelection?(rects: Rect[], ends?: SelectionEnds): void;
  onMarkupSelection?(kind: 'highlight' | 'underline' | 'strikeout', rects: Rect[]): void;
  onCommentSelection?(rects: Rect[]): void;
  // Matches a search redaction would take, shown as marks on their pages
  // before anything is removed; those the user unticked are drawn apart.
  redactionPreview?: readonly RedactionPreviewMark[];
}

// One box of a match the search would redact, on its page.
export interface RedactionPreviewMark {
  pageIndex: number;
  rect: Rect;
  ticked: boolean;
  // The box as it lies along its line (RedactionMatch.quads): a match on a
  // slanted baseline is outlined turned with it, not by its upright bounds,
  // which take in the lines beside it.
  quad?: readonly number[];
}

// Where a preview mark is drawn, in pixels from the page's top-left corner:
// turned about its top-left corner when its line is.
function previewMarkStyle(m: RedactionPreviewMark, pageHeight: number, zoom: number): { turned: boolean; style: CSSProperties } {
  const turned = m.quad ? turnedBoxStyle(m.quad, pageHeight, zoom) : null;
  if (turned) return { turned: true, style: turned };
  return {
    turned: false,
    style: { left: m.rect.x * zoom, top: (pageHeight - m.rect.y - m.rect.height) * zoom, width: m.rect.width * zoom, height: m.rect.height * zoom },
  };
}

// The preview marks of one page, in the displayed page's space (y upwards).
function RedactionPreviewOverlay({ marks, pageIndex, pageHeight, zoom }: { marks: readonly RedactionPreviewMark[]; pageIndex: number; pageHeight: number; zoom: number }) {
  const own = marks.filter((m) => m.pageIndex === pageIndex);
  if (own.length === 0) return null;
  return (
    <div className="redaction-preview" aria-hidden>
      {own.map((m, i) => {
        const { turned, style } = previewMarkStyle(m, pageHeight, zoom);
        return (
          <div
            key={i}
            className={m.ticked ? 'redaction-preview-mark' : 'redaction-preview-mark unticked'}
            data-testid={m.ticked ? 'redaction-preview-mark' : 'redaction-preview-mark-unticked'}
            data-turned={turned ? 'true' : undefined}
            style={style}
          />
        );
      })}
    </div>
  );
}

// The overlay of the current page, reading the page's text from the store so
// that the text's arrival renders this layer alone.
function CurrentPageTextOverlay({ store, textKey, ...props }: Omit<PageTextOverlayProps, 'pageText'> & { store: PageTextStore; textKey: string }) {
  const pageText = usePageTextSnapshot(store, textKey, props.pageIndex);
  return <PageTextOverlay {...props} pageText={pageText} />;
}

export function useEditorText(input: EditorTextInput) {
  const { engine, document, pageIndex, zoom, mode, annotationTool } = input;
  const highlightLinks = input.highlightLinks ?? false;
  useEffect(warmPageText, []);
  const pageTextStore = usePageTextStore(engine, document, pageIndex, input.pageRevision);
  const search = useTextSearch(engine, document, pageIndex, input.goToPage);
  const scannedPageIndices = useScannedPageIndices(engine, document);
  // Another document: the old one's cached page text goes.
  useEffect(() => () => forgetDocumentSpans(document.id), [document.id]);
  const links = useLinkAnnotations(document.id, input.contentRevision);
  const { activate, dialog: linkDialog } = useLinkActivation();
  const [readHighlight, setReadHighlight] = useState(-1);
  // The frame's handlers change with every render; the overlay keeps one
  // function of each.
  const handlers = useRef(input);
  handlers.current = input;
  const onTextSelection = useCallback((rects: Rect[], ends?: SelectionEnds) => handlers.current.onTextSelection?.(rects, ends), []);
  const onMarkupSelection = useCallback((kind: 'highlight' | 'underline' | 'strikeout', rects: Rect[]) => handlers.current.onMarkupSelection?.(kind, rects), []);
  const onCommentSelection = useCallback((rects: Rect[]) => handlers.current.onCommentSelection?.(rects), []);
  const editing = useTextEditing({
    documentId: document.id,
    pageIndex,
    mode,
    annotationToolActive: annotationTool !== null,
    requestEditMode: () => input.setMode('edit'),
    onCommitted: input.onPageEdited,
  });

  // Read when reading starts and as words are spoken, so the frame need not
  // render again whenever a page's text arrives. Reading asked for while the
  // page's text is still on its way waits for it: on a slow machine the page
  // shows seconds before its text is read, and the page is not without text.
  const pageWidth = pageSizeOf(document.pages[pageIndex]?.size).width;
  const textKey = pageTextKey(document, pageIndex, input.pageRevision);
  const readText = useCallback(async () => {
    const text = await pageTextStore.whenRead(textKey, READ_ALOUD_TEXT_WAIT_MS);
    return text ? readAloudText(text.structure, text.spans, pageWidth) : '';
  }, [pageTextStore, textKey, pageWidth]);
  const onReadBoundary = useCallback(
    (charIndex: number) => setReadHighlight(highlightIndexFor(pageTextStore.snapshot().spans, charIndex)),
    [pageTextStore],
  );

  const renderPageOverlay = useCallback(
    (index: number): ReactNode => {
      const s = pageSizeOf(document.pages[index]?.size);
      return (
        <>
          {index === pageIndex && (
            <CurrentPageTextOverlay
              store={pageTextStore}
              textKey={textKey}
              pageIndex={index}
              pageWidth={s.width}
              pageHeight={s.height}
              zoom={zoom}
              mode={mode}
              annotationTool={annotationTool}
              editing={editing}
              searchHighlights={search.pageSearchHighlights}
              searchHighlightOwners={search.pageSearchHighlightOwners}
              activeSearchHighlight={search.activeSearchHighlightIdx}
              searchReveal={search.searchReveal}
              readHighlightIndex={readHighlight}
              onTextSelection={onTextSelection}
              onMarkupSelection={onMarkupSelection}
              onCommentSelection={onCommentSelection}
            />
          )}
          {annotationTool === null && <LinkOverlay links={links} pageIndex={index} pageHeight={s.height} zoom={zoom} highlight={highlightLinks} onActivate={activate} />}
          {input.redactionPreview && <RedactionPreviewOverlay marks={input.redactionPreview} pageIndex={index} pageHeight={s.height} zoom={zoom} />}
        </>
      );
    },
    [document, pageIndex, textKey, zoom, mode, annotationTool, pageTextStore, editing, search.pageSearchHighlights, search.pageSearchHighlightOwners, search.activeSearchHighlightIdx, search.searchReveal, readHighlight, links, activate, highlightLinks, onTextSelection, onMarkupSelection, onCommentSelection, input.redactionPreview],
  );

  // Read by the browser tests and benchmarks.
  useEffect(() => {
    (window.__folivane_test__ ??= {}).textSearch = search;
  }, [search]);

  const banner = editing.textMutationRejection ? <RejectionBanner rejection={editing.textMutationRejection} onDismiss={editing.dismissTextMutationRejection} /> : null;

  return { pageTextStore, textKey, search, scannedPageIndices, editing, renderPageOverlay, readText, onReadBoundary, banner, linkDialog };
}
