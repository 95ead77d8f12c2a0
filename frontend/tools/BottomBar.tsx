// Under the pages: page navigation and the zoom controls with the presets.
import { ChevronLeft, ChevronRight, Maximize, ZoomIn, ZoomOut } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { usePublishedClearance } from '../app/clearance';
import { useT } from '../i18n';
import { menuKeys } from './menuKeys';
import { steppedPage, type ViewMode } from '../viewer/viewModes';
import { MAX_ZOOM, MIN_ZOOM, stepZoom, ZOOM_PRESETS } from '../viewer/zoomMath';

interface Props {
  pageIndex: number;
  pageCount: number;
  viewMode?: ViewMode;
  zoom: number;
  onNavigate(page: number): void;
  onZoom(zoom: number): void;
  onFit(): void;
  onGoToPageDialog?(): void;
  presetsOpen: boolean;
  setPresetsOpen(open: boolean): void;
}

export function ZoomPresets({ onPick, onClose }: { onPick(z: number): void; onClose(): void }) {
  const t = useT();
  const ref = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    // Escape from a preset gives the focus back to the zoom level's button.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (ref.current?.contains(document.activeElement)) ref.current.parentElement?.querySelector<HTMLElement>('.zoom-level')?.focus();
      onClose();
    };
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mousedown', onDown);
    };
  }, [onClose]);
  return (
    <div className="zoom-presets popover" role="menu" aria-label={t('zoom.zoomPresets')} ref={ref}>
      {ZOOM_PRESETS.map((z) => (
        <button key={z} type="button" role="menuitem" onClick={() => onPick(z)}>
          {`${Math.round(z * 100)}%`}
        </button>
      ))}
    </div>
  );
}

// How far above the window's bottom the page bar reaches, for the notices:
// they stand above it, not over its page and zoom controls.
export const PAGE_BAR_CLEARANCE = '--page-bar-clearance';

export function BottomBar({ pageIndex, pageCount, viewMode, zoom, onNavigate, onZoom, onFit, onGoToPageDialog, presetsOpen, setPresetsOpen }: Props) {
  const t = useT();
  const ref = usePublishedClearance<HTMLDivElement>(PAGE_BAR_CLEARANCE, true);
  const previous = steppedPage(pageCount, pageIndex, viewMode, 'previous');
  const next = steppedPage(pageCount, pageIndex, viewMode, 'next');
  return (
    <div className="bottom-bar" data-testid="bottom-bar" ref={ref}>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.prevPage')} disabled={previous === pageIndex} onClick={() => onNavigate(previous)}>
        <ChevronLeft size={18} className="mirror-rtl" aria-hidden />
      </button>
      <button type="button" className="page-indicator" data-testid="page-indicator" title={t('editorV3.nav.goToPage')} onClick={() => onGoToPageDialog?.()}>
        <bdi>
          <span data-testid="current-page">{pageIndex + 1}</span> / <span data-testid="document-pages">{pageCount}</span>
        </bdi>
      </button>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.nextPage')} disabled={next === pageIndex} onClick={() => onNavigate(next)}>
        <ChevronRight size={18} className="mirror-rtl" aria-hidden />
      </button>
      <span className="bar-separator" aria-hidden />
      <button type="button" className="icon-button" aria-label={t('toolbar.zoomOut')} disabled={zoom <= MIN_ZOOM} onClick={() => onZoom(stepZoom(zoom, -1))}>
        <ZoomOut size={18} aria-hidden />
      </button>
      <span className="zoom-wrap" onKeyDown={(e) => menuKeys(e, presetsOpen)}>
        <button type="button" className="zoom-level" data-testid="zoom-level" aria-label={t('zoom.zoomPresets')} aria-expanded={presetsOpen} onClick={() => setPresetsOpen(!presetsOpen)}>
          {`${Math.round(zoom * 100)}%`}
        </button>
        {presetsOpen && (
          <ZoomPresets
            onPick={(z) => {
              onZoom(z);
              setPresetsOpen(false);
            }}
            onClose={() => setPresetsOpen(false)}
          />
        )}
      </span>
      <button type="button" className="icon-button" aria-label={t('toolbar.zoomIn')} disabled={zoom >= MAX_ZOOM} onClick={() => onZoom(stepZoom(zoom, 1))}>
        <ZoomIn size={18} aria-hidden />
      </button>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.fitToView')} onClick={onFit}>
        <Maximize size={18} aria-hidden />
      </button>
    </div>
  );
}
