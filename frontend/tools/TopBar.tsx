// Across the top: brand, work-mode tabs, the document's name and state, the
// document actions and the More and Share menus.
import { ChevronLeft, ChevronRight, Ellipsis, LayoutGrid, Redo2, Save, Search, Share2, Undo2, Volume2 } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { i18next, useT } from '../i18n';
import { LanguageSelector } from '../i18n/LanguageSelector';
import { FILE_CHOOSER, NEEDS_FILE_CHOOSER } from '../engine/fileDialogs';
import { inNativeShell } from '../engine/ipc';
import { EXPORT_COMMANDS, NOT_IN_THIS_VERSION, OPEN_DOCUMENT, useAvailability } from './featureCommands';
import { EXPORT_FORMATS, exportHint, offeredExportFormats } from './export/exportFormats';
import { menuKeys } from './menuKeys';
import { PANELS, TAB_PANELS, markedTab, type Mode, type PanelId } from './shellModel';

export const APP_VERSION = '1.1.2';
export const MODE_SCROLL_STEP_PX = 156;

export interface TopBarProps {
  fileName: string | null;
  hasDocument: boolean;
  dirty: boolean;
  openPanel: PanelId | null;
  // The mode the page is in.
  mode: Mode;
  darkMode: boolean;
  platformName: string | null;
  canUndo: boolean;
  canRedo: boolean;
  reading: boolean;
  readAloudAvailable: boolean | null;
  searchOpen?: boolean;
  searchPopover?: ReactNode;
  onOpenFile(): void;
  onChooseTab(panel: PanelId): void;
  onAllTools(): void;
  onUndo(): void;
  onRedo(): void;
  onSearch(): void;
  onReadAloud(): void;
  onSave(): void;
  onSaveAs(): void;
  onSaveCopy(): void;
  onExport(): void;
  onProtectedCopy(): void;
  onPrint(): void;
  onCommandPalette(): void;
  onToggleTheme(): void;
  onNativeFeatures(): void;
  onCommentName(): void;
  onPrivacy(): void;
  onAbout(): void;
  onCheckUpdates(): void;
  onWebsite(): void;
  onCloseDocument(): void;
}

function useDismiss(open: boolean, close: () => void, button: React.RefObject<HTMLButtonElement | null>) {
  const ref = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    // Escape from an item gives the focus back to the menu's button: it
    // would otherwise be lost with the item.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (ref.current?.contains(document.activeElement)) button.current?.focus();
      close();
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [open, close]);
  return ref;
}

// `unavailable`: shown as not available, with the reason's key (by default
// "Not available in this version").
function MenuItem(props: { label: string; hint?: string; value?: ReactNode; onClick?(): void; disabled?: boolean; commands?: readonly string[]; unavailable?: boolean | string }) {
  const { label, hint, value, onClick, disabled, commands } = props;
  const t = useT();
  const offered = useAvailability()(commands);
  const reason = typeof props.unavailable === 'string' ? props.unavailable : NOT_IN_THIS_VERSION;
  const unavailable = props.unavailable ? { disabled: true, title: t(reason), 'data-unavailable': 'true' as const } : offered;
  return (
    <button type="button" role="menuitem" className="menu-item" onClick={onClick} disabled={disabled || unavailable.disabled} title={unavailable.title} data-unavailable={unavailable['data-unavailable']}>
      <span className="menu-label">{label}</span>
      {value !== undefined && <span className="menu-value">{value}</span>}
      {hint && <kbd className="menu-hint">{hint}</kbd>}
    </button>
  );
}

function ModeTabs({ openPanel, mode, onChooseTab }: { openPanel: PanelId | null; mode: Mode; onChooseTab(p: PanelId): void }) {
  const marked = markedTab(openPanel, mode);
  const t = useT();
  const strip = useRef<HTMLDivElement | null>(null);
  const [overflow, setOverflow] = useState({ start: false, end: false });
  const measure = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    const rtl = getComputedStyle(el).direction === 'rtl';
    const scrolled = Math.abs(el.scrollLeft);
    const hiddenAfter = el.scrollWidth - el.clientWidth - scrolled;
    const left = rtl ? hiddenAfter > 2 : scrolled > 2;
    const right = rtl ? scrolled > 2 : hiddenAfter > 2;
    setOverflow((o) => (o.start === left && o.end === right ? o : { start: left, end: right }));
  }, []);
  useLayoutEffect(() => {
    measure();
    const el = strip.current;
    if (!el) return;
    el.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    // The strip also narrows and widens with the window unchanged: the bar
    // gives its badges and the Share label up and back (`useCompactBar`).
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [measure]);
  // The open panel's tab in full sight: chosen half hidden at an edge of the
  // strip (or through the keyboard or the All tools sheet) it stayed cut.
  // The scroll buttons that come and go with the overflow change the strip's
  // width, so the tab is brought in again after them, until the user
  // scrolls the strip.
  const reveal = useRef(true);
  useLayoutEffect(() => {
    reveal.current = true;
  }, [marked]);
  useLayoutEffect(() => {
    const el = strip.current;
    const tab = el?.querySelector<HTMLElement>('[aria-selected="true"]');
    if (!reveal.current || !el || !tab) return;
    const box = el.getBoundingClientRect();
    const at = tab.getBoundingClientRect();
    if (at.left < box.left) el.scrollLeft -= box.left - at.left;
    else if (at.right > box.right) el.scrollLeft += at.right - box.right;
  }, [marked, overflow]);
  const scrollBy = (direction: 1 | -1) => {
    reveal.current = false;
    const el = strip.current;
    if (!el) return;
    const rtl = getComputedStyle(el).direction === 'rtl';
    el.scrollBy({ left: direction * (rtl ? -1 : 1) * MODE_SCROLL_STEP_PX, behavior: 'smooth' });
  };
  const physical = (side: 'left' | 'right') => {
    const el = strip.current;
    const rtl = el ? getComputedStyle(el).direction === 'rtl' : false;
    return side === 'left' ? (rtl ? overflow.end : overflow.start) : rtl ? overflow.start : overflow.end;
  };
  return (
    <div className="mode-tabs-wrap">
      {physical('left') && (
        <button type="button" className="icon-button small" aria-label={t('editorV3.topbar.scrollLeft')} onClick={() => scrollBy(-1)}>
          <ChevronLeft size={16} aria-hidden />
        </button>
      )}
      <div className="mode-tabs" role="tablist" aria-label={t('editorV3.topbar.workMode')} ref={strip} onWheel={() => (reveal.current = false)} onPointerDown={() => (reveal.current = false)}>
        {TAB_PANELS.map((panel) => (
          <button key={panel} type="button" role="tab" aria-selected={marked === panel} className={marked === panel ? 'mode-tab active' : 'mode-tab'} onClick={() => onChooseTab(panel)}>
            {t(PANELS[panel].titleKey)}
          </button>
        ))}
      </div>
      {physical('right') && (
        <button type="button" className="icon-button small" aria-label={t('editorV3.topbar.scrollRight')} onClick={() => scrollBy(1)}>
          <ChevronRight size={16} aria-hidden />
        </button>
      )}
    </div>
  );
}

// The letters of the document's name that stay in sight however narrow the
// window: its tabs scroll and give way first.
const NAME_MIN_CHARACTERS = 8;

// A scroll button of the strip (.icon-button.small).
const SCROLL_BUTTON_PX = 24;

// Whether the bar as laid out holds every part it shows: the document's
// name at its least width and the badge and dot beside it inside their
// box, the open panel's tab inside the strip (beside the scroll buttons
// when the tabs overflow), and nothing past the bar's end.
function barHoldsItsParts(bar: HTMLElement): boolean {
  if (bar.scrollWidth > bar.clientWidth + 0.5) return false;
  const crumb = bar.querySelector('.breadcrumb');
  if (crumb) {
    const box = crumb.getBoundingClientRect();
    for (const part of Array.from(crumb.children)) {
      const r = part.getBoundingClientRect();
      if (r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5)) return false;
    }
  }
  const wrap = bar.querySelector('.mode-tabs-wrap');
  const strip = bar.querySelector('.mode-tabs');
  const tabs = strip ? Array.from(strip.children) : [];
  const open = tabs.findIndex((t) => t.getAttribute('aria-selected') === 'true');
  if (wrap && strip && open >= 0) {
    // Told from the tabs' whole length and the open tab's place, not from
    // the scroll buttons shown now: they come and go after the strip's
    // width changes. Scrolled into sight, the open tab has a button on each
    // side where tabs lie beyond it there.
    const room = wrap.getBoundingClientRect().width;
    const buttons = strip.scrollWidth > room + 0.5 ? (open > 0 ? 1 : 0) + (open < tabs.length - 1 ? 1 : 0) : 0;
    if (tabs[open].getBoundingClientRect().width + buttons * SCROLL_BUTTON_PX > room + 0.5) return false;
  }
  return true;
}

// Marks the bar compact (data-compact: the badges go and Share keeps its
// icon, as in a window 760 px wide or less) where the wide bar does not hold
// its parts: a language's longer tab and button names need the room in
// windows wider than that, where the name and its badge were cut at both
// ends and the open panel's tab at its end. Measured wide first each time,
// so the bar goes back to wide once it holds its parts again.
function useCompactBar(bar: React.RefObject<HTMLElement | null>, deps: readonly unknown[]) {
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return;
    const fit = () => {
      delete el.dataset.compact;
      if (!barHoldsItsParts(el)) el.dataset.compact = 'true';
    };
    fit();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(fit);
    observer.observe(el);
    return () => observer.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}

const SAVE_AS = ['save_pdf_as_dialog'];
const PRINT = ['print_document'];
// The protected copy is written where the host's chooser says.
const PROTECT = ['encrypt_pdf', FILE_CHOOSER];

export function TopBar(props: TopBarProps) {
  const t = useT();
  const [moreOpen, setMoreOpen] = useState(false);
  const [shareOpen, setShareOpen] = useState(false);
  const closeMore = useCallback(() => setMoreOpen(false), []);
  const closeShare = useCallback(() => setShareOpen(false), []);
  const moreButton = useRef<HTMLButtonElement | null>(null);
  const shareButton = useRef<HTMLButtonElement | null>(null);
  const moreRef = useDismiss(moreOpen, closeMore, moreButton);
  const shareRef = useDismiss(shareOpen, closeShare, shareButton);
  const { hasDocument } = props;
  const bar = useRef<HTMLElement | null>(null);
  const language = i18next.language;
  useCompactBar(bar, [language, hasDocument, props.fileName, props.dirty, props.openPanel, props.mode]);
  const availability = useAvailability();
  const openAvailability = availability(OPEN_DOCUMENT);
  const exportable = offeredExportFormats(inNativeShell(), (f) => !availability(EXPORT_COMMANDS[f]).disabled);
  // No format at all: said to be for want of the host's chooser when a
  // format the core can write lacks only that.
  const forWantOfChooser = EXPORT_FORMATS.some((f) => EXPORT_COMMANDS[f].includes(FILE_CHOOSER) && availability(EXPORT_COMMANDS[f]).title === t(NEEDS_FILE_CHOOSER));
  const exportValue = exportHint(exportable);
  useEffect(() => {
    if (!hasDocument) setShareOpen(false);
  }, [hasDocument]);
  // An item closes its menu and takes itself away: focus goes to the
  // menu's button first, so that it is not lost with the item and a dialog
  // the item opens gives it back there.
  const thenClose = (run: () => void) => () => {
    setMoreOpen(false);
    moreButton.current?.focus();
    run();
  };
  const shareThen = (run: () => void) => () => {
    setShareOpen(false);
    shareButton.current?.focus();
    run();
  };
  return (
    <header className="top-bar" data-testid="top-bar" ref={bar}>
      <button type="button" className="brand" onClick={props.onOpenFile} title={t('topbar.openPdfFile')} {...openAvailability}>
        <span className="brand-mark" aria-hidden>
          F
        </span>
        <span className="brand-name">Folivane</span>
      </button>
      {hasDocument ? (
        <ModeTabs openPanel={props.openPanel} mode={props.mode} onChooseTab={props.onChooseTab} />
      ) : (
        <button type="button" className="button primary small" onClick={props.onOpenFile} {...openAvailability}>
          {t('editorV3.topbar.openPdf')}
        </button>
      )}
      <div className="breadcrumb">
        <span className="crumb-root">{t('editorV3.topbar.myFiles')}</span>
        <span className="crumb-sep" aria-hidden>
          /
        </span>
        {hasDocument ? (
          <>
            <span className="document-name" data-testid="document-name" dir="auto" title={props.fileName ?? ''} style={{ minWidth: `${Math.min(props.fileName?.length ?? 0, NAME_MIN_CHARACTERS)}ch` }}>
              {props.fileName}
            </span>
            <span className="pdf-badge">PDF</span>
            {props.dirty && <span className="unsaved-dot" data-testid="unsaved-dot" role="img" aria-label={t('editorV3.topbar.unsaved')} title={t('topbar.unsavedChanges')} />}
          </>
        ) : (
          <span className="no-document">{t('editorV3.topbar.noDocument')}</span>
        )}
      </div>
      <div className="top-actions">
        {hasDocument && (
          <>
            <button type="button" className="icon-button" aria-label={t('editorV3.topbar.allTools')} title={t('editorV3.topbar.allTools')} onClick={props.onAllTools}>
              <LayoutGrid size={18} aria-hidden />
            </button>
            <button type="button" className="icon-button" aria-label={t('editorV3.topbar.undo')} title={t('topbar.undoTooltip')} disabled={!props.canUndo} onClick={props.onUndo}>
              <Undo2 size={18} className="mirror-rtl" aria-hidden />
            </button>
            <button type="button" className="icon-button" aria-label={t('editorV3.topbar.redo')} title={t('topbar.redoTooltip')} disabled={!props.canRedo} onClick={props.onRedo}>
              <Redo2 size={18} className="mirror-rtl" aria-hidden />
            </button>
            <div className="menu-anchor">
              <button type="button" className="icon-button" aria-label={t('editorV3.topbar.search')} title={t('topbar.searchTooltip')} aria-pressed={props.searchOpen ?? false} onClick={props.onSearch}>
                <Search size={18} aria-hidden />
              </button>
              {props.searchPopover}
            </div>
            <button type="button" className="icon-button" aria-label={t('editorV3.read.readAloud')}
              title={props.readAloudAvailable === false ? t('editorV3.read.notAvailable') : t('editorV3.read.readAloud')}
              aria-pressed={props.reading}
              disabled={props.readAloudAvailable === false}
              onClick={props.onReadAloud}
            >
              <Volume2 size={18} aria-hidden />
            </button>
            <button type="button" className="icon-button" aria-label={t('editorV3.topbar.save')} title={props.dirty ? t('topbar.saveTooltip') : t('topbar.saveNoChanges')} disabled={!props.dirty} onClick={props.onSave}>
              <Save size={18} aria-hidden />
            </button>
          </>
        )}
        <div className="menu-anchor" ref={moreRef} onKeyDown={(e) => menuKeys(e, moreOpen)}>
          <button type="button" className="icon-button" ref={moreButton} aria-label={t('editorV3.topbar.more')} aria-haspopup="menu" aria-expanded={moreOpen} onClick={() => {
              setShareOpen(false);
              setMoreOpen((o) => !o);
            }}>
            <Ellipsis size={18} aria-hidden />
          </button>
          {moreOpen && (
            <div className="menu popover" role="menu" data-testid="more-menu">
              {hasDocument && <MenuItem label={t('editorV3.menu.print')} hint="Ctrl+P" commands={PRINT} onClick={thenClose(props.onPrint)} />}
              <MenuItem label={t('editorV3.menu.commandPalette')} hint="Ctrl+K" onClick={thenClose(props.onCommandPalette)} />
              <hr />
              <div className="menu-section">{t('editorV3.menu.view')}</div>
              <MenuItem label={t('editorV3.menu.darkMode')} value={props.darkMode ? t('editorV3.menu.on') : t('editorV3.menu.off')} onClick={props.onToggleTheme} />
              <div className="menu-item language-item">
                <span className="menu-label">{t('editorV3.menu.language')}</span>
                <LanguageSelector />
              </div>
              <MenuItem label={t('editorV3.menu.nativeFeatures')} value={props.platformName ?? t('editorV3.menu.detecting')} onClick={thenClose(props.onNativeFeatures)} />
              <hr />
              <div className="menu-section">{t('editorV3.menu.privacy')}</div>
              <MenuItem label={t('editorV3.menu.commentName')} onClick={thenClose(props.onCommentName)} />
              <MenuItem label={t('editorV3.menu.aboutPrivacy')} onClick={thenClose(props.onPrivacy)} />
              <hr />
              <MenuItem label={t('editorV3.menu.about')} onClick={thenClose(props.onAbout)} />
              <MenuItem label={t('editorV3.menu.checkForUpdates')} value={`v${APP_VERSION}`} onClick={thenClose(props.onCheckUpdates)} />
              <MenuItem label={t('editorV3.menu.website')} onClick={props.onWebsite} />
              {hasDocument && (
                <>
                  <hr />
                  <MenuItem label={t('editorV3.menu.closeDocument')} onClick={thenClose(props.onCloseDocument)} />
                </>
              )}
            </div>
          )}
        </div>
        {hasDocument && (
          <>
            <span className="local-badge" title={t('editorV3.topbar.localTooltip')}>
              {t('editorV3.topbar.local')}
            </span>
            <div className="menu-anchor" ref={shareRef} onKeyDown={(e) => menuKeys(e, shareOpen)}>
              <button type="button" className="button primary small share-button" ref={shareButton} title={t('editorV3.topbar.share')} aria-haspopup="menu" aria-expanded={shareOpen} onClick={() => {
                  setMoreOpen(false);
                  setShareOpen((o) => !o);
                }}>
                <Share2 size={16} aria-hidden />
                {/* A narrow window shows the icon only; the word stays the button's name. */}
                <span className="share-label">{t('editorV3.topbar.share')}</span>
              </button>
              {shareOpen && (
                <div className="menu popover share-menu" role="menu" data-testid="share-menu">
                  <div className="menu-section">{t('editorV3.share.localHeading')}</div>
                  <MenuItem label={t('editorV3.share.saveCopy')} commands={SAVE_AS} onClick={shareThen(props.onSaveCopy)} />
                  <MenuItem label={t('editorV3.share.exportAs')} value={exportValue || undefined} unavailable={exportable.length === 0 && (forWantOfChooser ? NEEDS_FILE_CHOOSER : true)} onClick={shareThen(props.onExport)} />
                  <MenuItem label={t('editorV3.share.saveAs')} commands={SAVE_AS} onClick={shareThen(props.onSaveAs)} />
                  <MenuItem label={t('editorV3.share.protectedCopy')} commands={PROTECT} onClick={shareThen(props.onProtectedCopy)} />
                  {/* No command of the core writes a flattened copy: shown as not available rather than doing something else. */}
                  <MenuItem label={t('editorV3.share.flatCopy')} unavailable />
                  <hr />
                  <p className="menu-note">{t('editorV3.share.note')}</p>
                </div>
              )}
            </div>
          </>
        )}
      </div>
    </header>
  );
}
