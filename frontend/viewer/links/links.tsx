// Web links of the document's link annotations: clickable over the pages, and
// opened only once the user agrees (or chose to always allow them).
import { useCallback, useEffect, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { describeError } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import { useFirstPageSettled } from '../../app/perfTiming';
import { readStored, removeStored, STORAGE_KEYS, writeStored } from '../../app/storage';
import { useT } from '../../i18n';
import { ModalFrame } from '../../tools/ModalFrame';
import { emptyList } from '../../app/emptyState';

export interface PdfLinkAnnotation {
  pageIndex: number;
  rect: [number, number, number, number];
  uri: string;
}

function linksFrom(answer: unknown): PdfLinkAnnotation[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((l) => {
    const rect = l?.rect;
    if (typeof l?.uri !== 'string' || !Number.isInteger(l?.pageIndex) || !Array.isArray(rect) || rect.length !== 4 || !rect.every((v: unknown) => typeof v === 'number')) return [];
    return [{ pageIndex: l.pageIndex, rect: rect as PdfLinkAnnotation['rect'], uri: l.uri }];
  });
}

// The links of the shown document, reloaded with its id or content revision.
export function useLinkAnnotations(documentId: string | null, contentRevision: number): PdfLinkAnnotation[] {
  const [links, setLinks] = useState<PdfLinkAnnotation[]>([]);
  // Read once the opening document's first page is painted.
  const settled = useFirstPageSettled();
  useEffect(() => {
    setLinks(emptyList);
    if (!documentId || !inNativeShell() || !settled) return;
    let stale = false;
    invokeCommand('get_link_annotations')
      .then((answer) => !stale && setLinks(linksFrom(answer)))
      .catch(() => undefined);
    return () => {
      stale = true;
    };
  }, [documentId, contentRevision, settled]);
  return links;
}

export const linkAutoOpen = () => readStored(STORAGE_KEYS.linksAutoOpen) === 'true';

export function setLinkAutoOpen(value: true | null): void {
  if (value === true) writeStored(STORAGE_KEYS.linksAutoOpen, 'true');
  else removeStored(STORAGE_KEYS.linksAutoOpen);
}

// Opens without asking: through the core in the desktop app (its refusal is
// shown as a notice by the command bridge), else in a new browser window.
export async function openExternalAddress(address: string): Promise<void> {
  if (inNativeShell()) {
    try {
      await invokeCommand('open_external_url', { url: address });
    } catch (reason) {
      console.error('open_external_url failed:', describeError(reason));
    }
    return;
  }
  window.open(address, '_blank', 'noopener,noreferrer');
}

// Button boxes in CSS pixels; either corner of the rectangle may come first.
export function linkBox(rect: PdfLinkAnnotation['rect'], pageHeight: number, zoom: number) {
  const [x0, y0, x1, y1] = rect;
  return {
    left: Math.min(x0, x1) * zoom,
    top: (pageHeight - Math.max(y0, y1)) * zoom,
    width: Math.abs(x1 - x0) * zoom,
    height: Math.abs(y1 - y0) * zoom,
  };
}

export function LinkOverlay({ links, pageIndex, pageHeight, zoom, highlight, onActivate }: {
  links: PdfLinkAnnotation[];
  pageIndex: number;
  pageHeight: number;
  zoom: number;
  highlight: boolean;
  onActivate(link: PdfLinkAnnotation): void;
}) {
  const own = links.filter((l) => l.pageIndex === pageIndex);
  if (own.length === 0) return null;
  return (
    <div className="link-overlay" data-testid="link-overlay">
      {own.map((link, i) => (
        <button
          key={i}
          type="button"
          className={highlight ? 'link-button highlighted' : 'link-button'}
          title={link.uri}
          aria-label={link.uri}
          data-link-uri={link.uri}
          style={linkBox(link.rect, pageHeight, zoom)}
          onClick={(e) => {
            e.stopPropagation();
            onActivate(link);
          }}
        />
      ))}
    </div>
  );
}

export function LinkChoiceDialog({ address, onClose }: { address: string; onClose(): void }) {
  const t = useT();
  const open = () => {
    onClose();
    void openExternalAddress(address);
  };
  return (
    <ModalFrame title={t('linkChoice.title')} onClose={onClose}>
      <p>{t('linkChoice.body')}</p>
      <p className="link-choice-address">{address}</p>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button
          type="button"
          className="button ghost"
          onClick={() => {
            setLinkAutoOpen(true);
            open();
          }}
        >
          {t('linkChoice.alwaysAllow')}
        </button>
        <button type="button" className="button primary" data-autofocus="true" onClick={open}>
          {t('linkChoice.openOnce')}
        </button>
      </div>
    </ModalFrame>
  );
}

// Activating a link: at once when always allowed, else after the dialog.
export function useLinkActivation() {
  const [asking, setAsking] = useState<string | null>(null);
  const activate = useCallback((link: PdfLinkAnnotation) => {
    if (linkAutoOpen()) void openExternalAddress(link.uri);
    else setAsking(link.uri);
  }, []);
  const dialog = asking === null ? null : <LinkChoiceDialog address={asking} onClose={() => setAsking(null)} />;
  return { activate, dialog };
}
