import { FileDown } from 'lucide-react';
import { useT } from '../i18n';

export function DropOverlay() {
  const t = useT();
  return (
    <div className="drop-overlay" data-testid="drop-overlay">
      <div className="drop-target">
        <FileDown size={44} aria-hidden />
        <span>{t('welcome.dropPdfHere')}</span>
      </div>
    </div>
  );
}
