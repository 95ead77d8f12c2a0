// The tool rail at the left edge of the page area, with its pop-over of
// further tools.
import { ChevronDown, Ellipsis, Hand, Highlighter, MousePointer2, PenLine, Signature, StickyNote, Type } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { useT } from '../i18n';
import { POPOVER_COMMANDS, RAIL_COMMANDS, useAvailability } from './featureCommands';
import { menuKeys } from './menuKeys';
import type { RailButton } from './shellModel';

interface Props {
  highlighted: RailButton;
  commentCount: number;
  popoverOpen: boolean;
  onChoose(button: RailButton): void;
  onPopoverTool(tool: 'strikeout' | 'underline' | 'rectangle' | 'attachment'): void;
  onClosePopover(): void;
}

export function ToolRail({ highlighted, commentCount, popoverOpen, onChoose, onPopoverTool, onClosePopover }: Props) {
  const t = useT();
  const popover = useRef<HTMLDivElement | null>(null);
  const availability = useAvailability();
  useEffect(() => {
    if (!popoverOpen) return;
    // Escape from an item gives the focus back to "More tools", not to nowhere.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (popover.current?.contains(document.activeElement)) popover.current.querySelector<HTMLElement>('[data-rail="more"]')?.focus();
      onClosePopover();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [popoverOpen, onClosePopover]);
  const button = (id: RailButton, label: string, icon: ReactNode, extra?: ReactNode) => (
    <button
      type="button"
      className={highlighted === id ? 'rail-button active' : 'rail-button'}
      aria-label={label}
      // The window shows a button's tooltip again as soon as the pointer
      // stirs on it after the click: "More tools" would cover the first
      // entries of the pop-over it opened, beside the button.
      title={id === 'more' && popoverOpen ? undefined : label}
      aria-pressed={highlighted === id}
      data-rail={id}
      {...availability(RAIL_COMMANDS[id])}
      onClick={() => onChoose(id)}
    >
      {icon}
      {extra}
    </button>
  );
  return (
    <nav className="tool-rail" aria-label={t('editorV3.rail.tools')}>
      {button('select', t('editorV3.rail.select'), <MousePointer2 size={18} aria-hidden />)}
      {button('hand', t('editorV3.rail.hand'), <Hand size={18} aria-hidden />)}
      <span className="rail-separator" aria-hidden />
      {button('comment', t('editorV3.rail.comment'), <StickyNote size={18} aria-hidden />, commentCount > 0 ? <span className="rail-badge">{commentCount}</span> : null)}
      {button('highlight', t('editorV3.rail.highlight'), <Highlighter size={18} aria-hidden />, <ChevronDown size={10} className="rail-caret" aria-hidden />)}
      {button('draw', t('editorV3.rail.draw'), <PenLine size={18} aria-hidden />, <ChevronDown size={10} className="rail-caret" aria-hidden />)}
      {button('text', t('editorV3.rail.addText'), <Type size={18} aria-hidden />)}
      {button('sign', t('editorV3.rail.fillAndSign'), <Signature size={18} aria-hidden />)}
      <span className="rail-separator" aria-hidden />
      <div className="menu-anchor" ref={popover} onKeyDown={(e) => menuKeys(e, popoverOpen)}>
        {button('more', t('editorV3.rail.more'), <Ellipsis size={18} aria-hidden />)}
        {popoverOpen && (
          <div className="menu popover rail-popover" role="menu">
            <button type="button" role="menuitem" className="menu-item" {...availability(POPOVER_COMMANDS.strikeout)} onClick={() => onPopoverTool('strikeout')}>
              {t('editorV3.rail.strikeText')}
            </button>
            <button type="button" role="menuitem" className="menu-item" {...availability(POPOVER_COMMANDS.underline)} onClick={() => onPopoverTool('underline')}>
              {t('editorV3.rail.underlineText')}
            </button>
            <button type="button" role="menuitem" className="menu-item" {...availability(POPOVER_COMMANDS.rectangle)} onClick={() => onPopoverTool('rectangle')}>
              {t('editorV3.rail.drawRectangle')}
            </button>
            <button type="button" role="menuitem" className="menu-item" {...availability(POPOVER_COMMANDS.attachment)} onClick={() => onPopoverTool('attachment')}>
              {t('editorV3.rail.addAttachment')}
            </button>
          </div>
        )}
      </div>
    </nav>
  );
}
