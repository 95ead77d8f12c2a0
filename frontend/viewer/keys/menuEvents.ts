// The native menu's choices, as the event "menu-event" with the item's id.
import { useEffect } from 'react';
import { useCoreEvent } from '../../app/save/useCoreEvent';
import { whenFirstPageSettled } from '../../app/perfTiming';
import { setMenuItemChecked, setMenuTexts, type MenuTexts } from '../../engine/bindings/menu';
import { inNativeShell } from '../../engine/ipc';
import { activeView } from './activeView';
import type { ViewMode } from '../viewModes';
import { applyZoom, printDocument } from './actions';
import { isEditableTarget } from './shortcuts';
import { keyRows } from './keyRows';
import { reportFallback } from '../../engine/errors';
import { currentLanguage, directionOf, i18next, t } from '../../i18n';

// The product's site, as the menu opens it (the build's own, from the host).
async function siteAddress(): Promise<string> {
  try {
    const config = (await (await fetch('/host-config.json')).json()) as { website?: unknown };
    if (typeof config.website === 'string' && config.website !== '') return config.website;
  } catch {
    // The notice still says a browser was missing.
  }
  return 'https://folivane.app';
}

export interface MenuHandlers {
  openPicker(): void;
  switchTab(direction: 1 | -1): void;
  save(): void;
  saveAs(): void;
  closeDocument(): void;
  // Zooming without a document.
  zoomWithoutDocument(to: 'in' | 'out' | 'actual'): void;
  // Edit → Preferences.
  openSettings?(): void;
  // Help → License & Terms and Help → Open Source Notices: the texts in the
  // application's window.
  openLegalTexts?(which: 'terms' | 'notices'): void;
}

export const MENU_IDS = [
  'file_open',
  'file_new_tab',
  'window_next_tab',
  'window_previous_tab',
  'file_save',
  'file_save_as',
  'file_close',
  'file_print',
  'edit_undo',
  'edit_redo',
  'edit_preferences',
  'edit_select_all',
  'view_zoom_in',
  'view_zoom_out',
  'view_actual_size',
  'view_single_page',
  'view_continuous',
  'view_two_page',
  'view_two_page_cover',
  'help_improve',
  'help_open_license',
  'help_open_notices',
  'help_open_website_failed',
] as const;

const VIEW_MODE_OF_MENU: Record<string, ViewMode> = {
  view_single_page: 'single',
  view_continuous: 'continuous',
  view_two_page: 'two-page',
  view_two_page_cover: 'two-page-cover',
};

export const MENU_OF_VIEW_MODE: Record<ViewMode, string> = {
  single: 'view_single_page',
  continuous: 'view_continuous',
  'two-page': 'view_two_page',
  'two-page-cover': 'view_two_page_cover',
};

// The native View menu ticks the layout of the document shown: it follows a
// choice made elsewhere (palette, keys) and a change of tab, whose document
// keeps its own layout.
export function useViewModeMenuTick(mode: ViewMode, documentId?: string): void {
  useEffect(() => {
    if (!inNativeShell()) return;
    // Ticked once the opening document's first page is painted, in order;
    // at once for a tab coming back.
    void whenFirstPageSettled(documentId).then(() => setMenuItemChecked(MENU_OF_VIEW_MODE[mode], true).catch(() => undefined));
  }, [mode, documentId]);
}

// The catalogue keys of the native menu's texts, as the host names them
// (app/desktop/menu.cpp): the application menu's title is the product's name
// in every language.
export const MENU_TEXT_KEYS = [
  'menuBar.file',
  'menuBar.edit',
  'menuBar.view',
  'menuBar.help',
  'menuBar.about',
  'menuBar.quit',
  'menuBar.open',
  'menuBar.newTab',
  'menuBar.closeTab',
  'menuBar.nextTab',
  'menuBar.previousTab',
  'menuBar.preferences',
  'common.save',
  'commands.saveAs',
  'commands.print',
  'common.undo',
  'common.redo',
  'toolbar.cut',
  'toolbar.copy',
  'toolbar.paste',
  'toolbar.selectAll',
  'commands.zoomIn',
  'commands.zoomOut',
  'zoom.actualSize',
  'viewer.viewMode.single',
  'viewer.viewMode.continuous',
  'viewer.viewMode.twoPage',
  'viewer.viewMode.twoPageCover',
  'editorV3.menu.website',
  'legal.termsTitle',
  'legal.noticesTitle',
  'feedback.title',
  // The About panel of the host (its title is the text of its item, menuBar.about).
  'about.license',
  'about.comments',
  'common.close',
  'about.licenseButton',
  'about.section',
] as const;

// The licence text names the Help items where the notices and the terms
// are read: in the words the menu shows.
const MENU_TEXT_VALUES: Partial<Record<(typeof MENU_TEXT_KEYS)[number], Record<string, (typeof MENU_TEXT_KEYS)[number]>>> = {
  'about.license': { help: 'menuBar.help', notices: 'legal.noticesTitle', terms: 'legal.termsTitle' },
};

// The menu in the interface language `code` (its texts must be loaded).
// English sends none: the host's own texts are the menu's English, in the
// title case of menus.
export function menuTextsFor(code: string): MenuTexts {
  const direction = directionOf(code);
  if (code === 'en') return { texts: {}, direction };
  const lookup = i18next.getFixedT(code);
  const texts: Record<string, string> = {};
  for (const key of MENU_TEXT_KEYS) {
    const named = MENU_TEXT_VALUES[key];
    const values = named ? Object.fromEntries(Object.entries(named).map(([name, of]) => [name, lookup(of) as string])) : {};
    texts[key] = lookup(key, values) as string;
  }
  return { texts, direction };
}

// The native menu follows the interface language: once at start and on
// every change of it.
export function useMenuLanguage(enabled: boolean): void {
  useEffect(() => {
    if (!enabled || !inNativeShell()) return;
    const send = () => void setMenuTexts(menuTextsFor(currentLanguage())).catch(() => undefined);
    send();
    i18next.on('languageChanged', send);
    return () => i18next.off('languageChanged', send);
  }, [enabled]);
}

export function handleMenuEvent(id: unknown, h: MenuHandlers): void {
  const view = activeView();
  const zoom = (to: 'in' | 'out' | 'actual') => (view ? applyZoom(view, to) : h.zoomWithoutDocument(to));
  switch (id) {
    case 'file_open':
    case 'file_new_tab':
      setTimeout(() => h.openPicker(), 0);
      return;
    case 'window_next_tab':
      h.switchTab(1);
      return;
    case 'window_previous_tab':
      h.switchTab(-1);
      return;
    case 'file_save':
      h.save();
      return;
    case 'file_save_as':
      h.saveAs();
      return;
    case 'file_close':
      h.closeDocument();
      return;
    case 'file_print':
      if (view && view.pageCount > 0) printDocument(view.pageIndex);
      return;
    case 'edit_undo':
    case 'edit_redo': {
      const undo = id === 'edit_undo';
      if (isEditableTarget(document.activeElement)) {
        document.execCommand(undo ? 'undo' : 'redo');
        return;
      }
      if (undo) view?.undo();
      else view?.redo();
      return;
    }
    case 'edit_preferences':
      h.openSettings?.();
      return;
    case 'edit_select_all':
      // The field being typed in, else the page's text: never the whole
      // interface, which is what the web view's own select-all takes.
      if (isEditableTarget(document.activeElement)) document.execCommand('selectAll');
      else keyRows().text?.selectAll();
      return;
    case 'help_open_license':
      h.openLegalTexts?.('terms');
      return;
    case 'help_open_notices':
      h.openLegalTexts?.('notices');
      return;
    case 'help_open_website_failed':
      void siteAddress().then((site) =>
        reportFallback({ source: 'menu', title: t('legal.websiteUnavailable', { site }), message: '', code: 'NO_BROWSER', severity: 'info' }),
      );
      return;
    case 'view_zoom_in':
      zoom('in');
      return;
    case 'view_zoom_out':
      zoom('out');
      return;
    case 'view_actual_size':
      zoom('actual');
      return;
    case 'view_single_page':
    case 'view_continuous':
    case 'view_two_page':
    case 'view_two_page_cover':
      view?.setViewMode?.(VIEW_MODE_OF_MENU[id]);
      return;
    default:
      // "help_improve" opens the feedback form, which listens itself.
      return;
  }
}

export function useMenuEvents(handlers: MenuHandlers, enabled: boolean): void {
  useCoreEvent<unknown>('menu-event', (id) => handleMenuEvent(id, handlers), enabled);
}
