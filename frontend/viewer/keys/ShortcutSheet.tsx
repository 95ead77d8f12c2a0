// The keyboard shortcut overview (Cmd/Ctrl+?).
import { X } from 'lucide-react';
import { useId, useRef } from 'react';
import { useT } from '../../i18n';
import { LanguageSelector } from '../../i18n/LanguageSelector';
import { useFocusTrap } from '../../tools/ModalFrame';
import './keys.css';

const GROUPS: { titleKey: string; shortcuts: { keys: string; descriptionKey: string }[] }[] = [
  {
    titleKey: 'shortcuts.navigation',
    shortcuts: [
      { keys: '← / →', descriptionKey: 'shortcuts.prevNextPage' },
      { keys: 'PageUp / PageDown', descriptionKey: 'shortcuts.prevNextPage' },
      { keys: 'Home / End', descriptionKey: 'shortcuts.firstLastPage' },
      { keys: 'Ctrl+G', descriptionKey: 'shortcuts.goToPage' },
    ],
  },
  {
    titleKey: 'shortcuts.zoom',
    shortcuts: [
      { keys: 'Ctrl+=', descriptionKey: 'shortcuts.zoomIn' },
      { keys: 'Ctrl+−', descriptionKey: 'shortcuts.zoomOut' },
      { keys: 'Ctrl+0', descriptionKey: 'shortcuts.zoom100' },
      { keys: 'Ctrl + Scroll', descriptionKey: 'shortcuts.fitZoom' },
    ],
  },
  {
    titleKey: 'shortcuts.document',
    shortcuts: [
      { keys: 'Ctrl+S', descriptionKey: 'shortcuts.save' },
      { keys: 'Ctrl+E', descriptionKey: 'shortcuts.export' },
      { keys: 'Ctrl+K', descriptionKey: 'shortcuts.commandPalette' },
    ],
  },
  {
    titleKey: 'shortcuts.view',
    shortcuts: [
      { keys: 'F11 / Ctrl+Shift+F', descriptionKey: 'shortcuts.toggleFullscreen' },
      { keys: 'Alt+1 – Alt+8', descriptionKey: 'shortcuts.switchMode' },
    ],
  },
  {
    titleKey: 'shortcuts.dialogs',
    shortcuts: [
      { keys: 'Escape', descriptionKey: 'shortcuts.closeDialog' },
      { keys: 'Ctrl+?', descriptionKey: 'shortcuts.thisOverview' },
    ],
  },
];

export const SHORTCUT_GROUPS = GROUPS.map((g) => ({ title: g.titleKey, shortcuts: g.shortcuts.map((s) => ({ keys: s.keys, description: s.descriptionKey })) }));

export interface ShortcutSheetProps {
  isOpen: boolean;
  onClose(): void;
}

export function ShortcutSheet({ isOpen, onClose }: ShortcutSheetProps) {
  if (!isOpen) return null;
  return <SheetBody onClose={onClose} />;
}

function SheetBody({ onClose }: { onClose(): void }) {
  const t = useT();
  const dialog = useRef<HTMLDivElement | null>(null);
  const headingId = useId();
  useFocusTrap(dialog, onClose);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal shortcut-sheet" role="dialog" aria-modal="true" aria-labelledby={headingId} tabIndex={-1} ref={dialog} data-testid="shortcut-sheet">
        <div className="modal-head">
          <h2 id={headingId}>{t('shortcuts.title')}</h2>
          <button type="button" className="icon-button" aria-label={t('shortcuts.closeAriaLabel')} onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="modal-body shortcut-groups">
          {GROUPS.map((group) => (
            <section key={group.titleKey} className="shortcut-group">
              <h3>{t(group.titleKey)}</h3>
              <dl>
                {group.shortcuts.map((s) => (
                  <div key={s.keys} className="shortcut-row">
                    <dt>
                      <kbd>{s.keys}</kbd>
                    </dt>
                    <dd>{t(s.descriptionKey)}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
        <div className="shortcut-footer">
          <span>{t('settings.language')}</span>
          <LanguageSelector />
        </div>
      </div>
    </div>
  );
}

export default ShortcutSheet;
