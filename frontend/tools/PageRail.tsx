// The narrow rail at the right edge of the page area.
import { ChevronDown, ChevronUp, Maximize, PanelLeft } from 'lucide-react';
import { useT } from '../i18n';
import { steppedPage, type ViewMode } from '../viewer/viewModes';

interface Props {
  pageIndex: number;
  pageCount: number;
  viewMode?: ViewMode;
  onToggleSidebar(): void;
  onNavigate(page: number): void;
  onFit(): void;
}

export function PageRail({ pageIndex, pageCount, viewMode, onToggleSidebar, onNavigate, onFit }: Props) {
  const t = useT();
  const previous = steppedPage(pageCount, pageIndex, viewMode, 'previous');
  const next = steppedPage(pageCount, pageIndex, viewMode, 'next');
  return (
    <nav className="page-rail" aria-label={t('editorV3.nav.pageNavigation')}>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.pages')} title={t('editorV3.nav.pages')} onClick={onToggleSidebar}>
        <PanelLeft size={18} aria-hidden />
      </button>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.prevPage')} disabled={previous === pageIndex} onClick={() => onNavigate(previous)}>
        <ChevronUp size={18} aria-hidden />
      </button>
      <div className="page-rail-count">
        <span>{pageIndex + 1}</span>
        <span aria-hidden>/</span>
        <span>{pageCount}</span>
      </div>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.nextPage')} disabled={next === pageIndex} onClick={() => onNavigate(next)}>
        <ChevronDown size={18} aria-hidden />
      </button>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.fitToView')} onClick={onFit}>
        <Maximize size={18} aria-hidden />
      </button>
    </nav>
  );
}
