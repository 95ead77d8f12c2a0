// The strip of open documents under the top bar, shown with two or more tabs.
import { Plus, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useT } from '../../i18n';
import { OPEN_DOCUMENT, useAvailability } from '../../tools/featureCommands';
import { shownTitles, type DocumentTab } from './tabModel';
import './tabs.css';

interface Props {
  tabs: DocumentTab[];
  activeId: string | null;
  busy: boolean;
  onSelect(id: string): void;
  onClose(id: string): void;
  onMove(id: string, index: number): void;
  onOpenAnother(): void;
}

export function DocumentTabStrip({ tabs, activeId, busy, onSelect, onClose, onMove, onOpenAnother }: Props) {
  const t = useT();
  const list = useRef<HTMLDivElement | null>(null);
  // "+" opens another document, from the path the host's chooser gives.
  const openAvailability = useAvailability()(OPEN_DOCUMENT);
  // The active tab stays in sight when the strip overflows: when another is
  // chosen or opened, and when the strip's width changes (the window
  // narrowed, a tab's title grew). Left alone on a resize, the strip kept
  // its scroll offset while its visible part shrank, and the active tab at
  // its end went out of view.
  const shown = tabs.length >= 2;
  useEffect(() => {
    const strip = list.current;
    if (!shown || !strip) return;
    keepActiveInView(strip);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => keepActiveInView(strip));
    observer.observe(strip);
    return () => observer.disconnect();
  }, [shown]);
  useEffect(() => {
    if (list.current) keepActiveInView(list.current);
  }, [activeId, tabs.length]);
  if (!shown) return null;
  const titles = shownTitles(tabs);

  const focusTab = (index: number) => {
    const items = list.current?.querySelectorAll<HTMLElement>('[role="tab"]');
    if (!items || items.length === 0) return;
    items[(index + items.length) % items.length].focus();
  };

  const onKeyDown = (e: React.KeyboardEvent, index: number, id: string) => {
    const rtl = getComputedStyle(e.currentTarget).direction === 'rtl';
    const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
    const backward = rtl ? 'ArrowRight' : 'ArrowLeft';
    let handled = true;
    if (e.key === forward) focusTab(index + 1);
    else if (e.key === backward) focusTab(index - 1);
    else if (e.key === 'Home') focusTab(0);
    else if (e.key === 'End') focusTab(tabs.length - 1);
    else if (e.key === 'Enter' || e.key === ' ') {
      if (!busy) onSelect(id);
    } else if (e.key === 'Delete') onClose(id);
    else handled = false;
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  return (
    <div className="document-tabs" data-testid="document-tabs">
      <div className="document-tab-list" role="tablist" aria-label={t('tabs.label')} aria-busy={busy} ref={list}>
        {tabs.map((tab, index) => {
          const active = tab.id === activeId;
          const title = titles[index];
          return (
            <div
              key={tab.id}
              className="document-tab"
              role="tab"
              aria-selected={active}
              tabIndex={active ? 0 : -1}
              title={tab.path ?? title}
              data-active={active ? 'true' : 'false'}
              data-hibernated={tab.resident ? undefined : 'true'}
              data-tab-id={tab.id}
              draggable={!busy}
              onClick={() => {
                if (!busy) onSelect(tab.id);
              }}
              onMouseDown={(e) => {
                if (e.button === 1) e.preventDefault();
              }}
              onAuxClick={(e) => {
                if (e.button === 1) {
                  e.preventDefault();
                  onClose(tab.id);
                }
              }}
              onKeyDown={(e) => onKeyDown(e, index, tab.id)}
              onDragStart={(e) => {
                if (busy) {
                  e.preventDefault();
                  return;
                }
                e.dataTransfer.setData('text/plain', tab.id);
                e.dataTransfer.effectAllowed = 'move';
              }}
              onDragOver={(e) => {
                if (!busy) e.preventDefault();
              }}
              onDrop={(e) => {
                e.preventDefault();
                const dragged = e.dataTransfer.getData('text/plain');
                if (!busy && dragged && dragged !== tab.id) onMove(dragged, index);
              }}
            >
              {/* A name takes the direction of its own text: laid right to left in
                  an Arabic window, an English name lost its start to the ellipsis. */}
              <span className="document-tab-title" dir="auto">
                {title}
              </span>
              {tab.dirty && <span className="document-tab-dot" role="img" aria-label={t('tabs.unsaved')} title={t('tabs.unsaved')} />}
              <button
                type="button"
                className="document-tab-close"
                tabIndex={-1}
                aria-label={t('tabs.close', { name: tab.title })}
                onClick={(e) => {
                  e.stopPropagation();
                  onClose(tab.id);
                }}
              >
                <X size={14} aria-hidden />
              </button>
            </div>
          );
        })}
      </div>
      <button type="button" className="icon-button document-tab-new" aria-label={t('tabs.new')} title={t('tabs.new')} onClick={onOpenAnother} {...openAvailability}>
        <Plus size={16} aria-hidden />
      </button>
    </div>
  );
}

// Scrolls the strip by as little as brings its active tab wholly into view,
// its start first where it is wider than the strip. Measured on the screen:
// a larger scrollLeft moves the tabs left whichever way the strip runs
// (from 0 at the start of a right-to-left strip into the negative). Only the
// strip scrolls: scrollIntoView moved every scrolling pane around it too.
function keepActiveInView(strip: HTMLElement) {
  const active = strip.querySelector<HTMLElement>('[aria-selected="true"]');
  if (!active) return;
  const view = strip.getBoundingClientRect();
  const tab = active.getBoundingClientRect();
  const left = tab.left - view.left; // below 0: cut off at the left
  const right = tab.right - view.right; // above 0: cut off at the right
  const rtl = getComputedStyle(strip).direction === 'rtl';
  if (rtl ? right > 0 : left < 0) strip.scrollLeft += rtl ? right : left;
  else if (rtl ? left < 0 : right > 0) strip.scrollLeft += rtl ? Math.max(left, right) : Math.min(right, left);
}
