// The searchable list of actions (Cmd/Ctrl+K).
import { Search, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useT } from '../../i18n';
import { useFocusTrap } from '../../tools/ModalFrame';
import { matchEntries, type PaletteEntry } from './paletteCommands';
import './keys.css';

export interface CommandPaletteProps {
  isOpen: boolean;
  onClose(): void;
  commands: PaletteEntry[];
  recentIds: string[];
  onRun(id: string): void;
}

export const RECENT_SHOWN_IN_PALETTE = 3;

export function CommandPalette(props: CommandPaletteProps) {
  if (!props.isOpen) return null;
  return <PaletteBody {...props} />;
}

function PaletteBody({ onClose, commands, recentIds, onRun }: CommandPaletteProps) {
  const t = useT();
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const dialog = useRef<HTMLDivElement | null>(null);
  const field = useRef<HTMLInputElement | null>(null);
  useFocusTrap(dialog, onClose);

  useEffect(() => {
    const timer = setTimeout(() => field.current?.focus(), 10);
    return () => clearTimeout(timer);
  }, []);

  const shown = useMemo(() => matchEntries(commands, query), [commands, query]);
  const recent = useMemo(
    () =>
      query.trim() === ''
        ? recentIds
            .map((id) => commands.find((c) => c.id === id))
            .filter((c): c is PaletteEntry => c !== undefined)
            .slice(0, RECENT_SHOWN_IN_PALETTE)
        : [],
    [commands, recentIds, query],
  );

  useEffect(() => {
    if (active > shown.length - 1) setActive(Math.max(0, shown.length - 1));
  }, [shown.length, active]);

  const run = (entry: PaletteEntry) => {
    onRun(entry.id);
    entry.action();
    onClose();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setActive((a) => Math.min(shown.length - 1, a + 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setActive((a) => Math.max(0, a - 1));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const entry = shown[active];
      if (entry) run(entry);
    }
  };

  return (
    <div
      className="modal-backdrop palette-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="command-palette" role="dialog" aria-modal="true" aria-label={t('commandPalette.placeholder')} ref={dialog} tabIndex={-1} onKeyDown={onKeyDown} data-testid="command-palette">
        <div className="palette-search">
          <Search size={16} aria-hidden />
          <input
            ref={field}
            type="text"
            value={query}
            placeholder={t('commandPalette.placeholder')}
            aria-label={t('commandPalette.placeholder')}
            onChange={(e) => {
              setQuery(e.target.value);
              setActive(0);
            }}
          />
          <button type="button" className="icon-button" aria-label={t('commandPalette.dismiss')} onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="palette-list" role="listbox">
          {recent.length > 0 && (
            <div className="palette-recent" data-testid="palette-recent">
              <div className="palette-section">{t('commandPalette.recent')}</div>
              {recent.map((entry) => (
                <button type="button" key={`recent-${entry.id}`} className="palette-row" data-id={entry.id} tabIndex={-1} onClick={() => run(entry)}>
                  {entry.label}
                </button>
              ))}
              <hr className="palette-divider" />
            </div>
          )}
          {shown.length === 0 && <div className="palette-empty">{t('commandPalette.empty')}</div>}
          {shown.map((entry, index) => (
            <button
              type="button"
              key={entry.id}
              role="option"
              aria-selected={index === active}
              className="palette-row"
              data-active={index === active ? 'true' : 'false'}
              data-id={entry.id}
              tabIndex={-1}
              onMouseMove={() => setActive(index)}
              onClick={() => run(entry)}
            >
              {entry.label}
            </button>
          ))}
        </div>
        <div className="palette-footer">
          <span>{t('commandPalette.navigate')}</span>
          <span>{t('commandPalette.select')}</span>
          <span>{t('commandPalette.dismiss')}</span>
        </div>
      </div>
    </div>
  );
}

export default CommandPalette;
