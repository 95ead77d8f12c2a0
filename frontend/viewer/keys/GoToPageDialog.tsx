// "Go to page" (Cmd/Ctrl+G).
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n';
import { ModalFrame } from '../../tools/ModalFrame';
// Its own styles: the dialog can be the first of the three to load.
import './keys.css';

export interface GoToPageDialogProps {
  isOpen: boolean;
  pageCount: number;
  onNavigate(pageIndex: number): void;
  onClose(): void;
}

// The page index a typed value goes to, or null for none.
export function targetPageIndex(value: string, pageCount: number): number | null {
  if (value.trim() === '') return null;
  const n = Number(value);
  if (!Number.isFinite(n)) return null;
  return Math.max(1, Math.min(pageCount, Math.trunc(n))) - 1;
}

export function GoToPageDialog({ isOpen, pageCount, onNavigate, onClose }: GoToPageDialogProps) {
  const t = useT();
  const [value, setValue] = useState('');
  const field = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (!isOpen) return;
    setValue('');
    const frame = requestAnimationFrame(() => field.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [isOpen]);
  if (!isOpen) return null;
  const go = () => {
    const target = targetPageIndex(value, pageCount);
    if (target !== null) onNavigate(target);
    onClose();
  };
  return (
    <ModalFrame title={t('goToPage.title')} onClose={onClose} className="go-to-page-dialog">
      {/* Out-of-range numbers are clamped, not refused: the browser's checks stay off. */}
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          go();
        }}
      >
        <div className="go-to-page-row">
          <input
            ref={field}
            type="number"
            min={1}
            max={pageCount}
            value={value}
            placeholder={t('goToPage.placeholder')}
            aria-label={t('goToPage.placeholder')}
            data-autofocus="true"
            onChange={(e) => setValue(e.target.value)}
          />
          <span>{t('goToPage.of', { count: pageCount })}</span>
        </div>
        <div className="dialog-actions">
          <button type="button" className="button ghost" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="submit" className="button primary">
            {t('goToPage.goTo')}
          </button>
        </div>
      </form>
    </ModalFrame>
  );
}

export default GoToPageDialog;
