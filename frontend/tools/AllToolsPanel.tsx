// The all-tools sheet, loaded on first use.
import { X } from 'lucide-react';
import { useId, useRef, useState } from 'react';
import { useT } from '../i18n';
import { TABS, visibleGroups, type Tile } from './allTools';
import { TILE_COMMANDS, useAvailability } from './featureCommands';
import { useFocusTrap } from './ModalFrame';
import { MODE_LABEL_KEYS, type Mode, type PanelId } from './shellModel';

interface Props {
  isDesktop: boolean;
  onClose(): void;
  onPanel(panel: PanelId): void;
  onMode(mode: Mode): void;
  // A tile that acts by itself (zoom, search, a page command); true when it
  // did, so the sheet need not open a panel or a mode for it.
  onTile?(key: string): boolean;
}

export default function AllToolsPanel({ isDesktop, onClose, onPanel, onMode, onTile }: Props) {
  const t = useT();
  const [tab, setTab] = useState(0);
  const sheet = useRef<HTMLDivElement | null>(null);
  const headingId = useId();
  useFocusTrap(sheet, onClose);
  const availability = useAvailability();
  const activateTile = (tile: Tile) => {
    onClose();
    if (onTile?.(tile.key)) return;
    if (tile.panel) onPanel(tile.panel);
    else onMode(tile.group);
  };
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal all-tools" role="dialog" aria-modal="true" aria-labelledby={headingId} tabIndex={-1} ref={sheet} data-testid="all-tools">
        <div className="modal-head">
          <div role="tablist" className="all-tools-tabs">
            {TABS.map((entry, i) => (
              <button key={entry.key} type="button" role="tab" aria-selected={tab === i} onClick={() => setTab(i)}>
                {t(entry.key)}
              </button>
            ))}
          </div>
          <button type="button" className="icon-button" aria-label={t('allTools.close')} onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <h2 id={headingId}>{t(TABS[tab].key)}</h2>
        <div className="all-tools-groups">
          {visibleGroups(tab, isDesktop).map(({ group, tiles }) => (
            <section key={group} className="tile-group" data-group={group}>
              <h3>{t(MODE_LABEL_KEYS[group])}</h3>
              <div className="tiles">
                {tiles.map((tile) => (
                  <button key={tile.key} type="button" className="tile" data-tile={tile.key} {...availability(TILE_COMMANDS[tile.key])} onClick={() => activateTile(tile)}>
                    {t(`toolbar.${tile.key}`)}
                  </button>
                ))}
              </div>
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}
