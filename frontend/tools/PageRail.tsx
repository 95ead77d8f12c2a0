// The narrow rail at the right edge of the page area.
import { ChevronDown, ChevronUp, Maximize, PanelLeft } from 'lucide-react';
import { useT } from '../i18n';

interface Props {
  pageIndex: number;
  pageCount: number;
  onToggleSidebar(): void;
  onNavigate(page: number): void;
  onFit(): void;
}

export function PageRail({ pageIndex, pageCount, onToggleSidebar, onNavigate, onFit }: Props) {
  const t = useT();
  return (
    <nav className="page-rail" aria-label={t('editorV3.nav.pageNavigation')}>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.pages')} title={t('editorV3.nav.pages')} onClick={onToggleSidebar}>
        <PanelLeft size={18} aria-hidden />
      </button>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.prevPage')} disabled={pageIndex <= 0} onClick={() => onNavigate(Math.max(0, pageIndex - 1))}>
        <ChevronUp size={18} aria-hidden />
      </button>
      <div className="page-rail-count">
        <span>{pageIndex + 1}</span>
        <span aria-hidden>/</span>
        <span>{pageCount}</span>
      </div>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.nextPage')} disabled={pageIndex >= pageCount - 1} onClick={() => onNavigate(Math.min(pageCount - 1, pageIndex + 1))}>
        <ChevronDown size={18} aria-hidden />
      </button>
      <button type="button" className="icon-button" aria-label={t('editorV3.nav.fitToView')} onClick={onFit}>
        <Maximize size={18} aria-hidden />
      </button>
    </nav>
  );
}
