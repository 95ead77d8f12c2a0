// The command palette's entries, in their order.
import type { Mode } from '../../tools/shellModel';
import type { ViewMode } from '../viewModes';
import { MODE_KEYS } from './shortcuts';

export interface PaletteEntry {
  id: string;
  label: string;
  keywords: string[];
  action(): void;
}

export interface PaletteContext {
  t(key: string, values?: Record<string, unknown>): string;
  documentOpen: boolean;
  previousPage(): void;
  nextPage(): void;
  firstPage(): void;
  lastPage(): void;
  zoom(to: 'in' | 'out' | 'actual' | 'double'): void;
  saveAs(): void;
  openExport(): void;
  toggleRail(): void;
  toggleFullscreen(): void;
  openShortcutSheet(): void;
  // Absent where printing cannot work (the loopback bridge's page has no
  // print panel): the palette then offers no Print.
  print?(): void;
  closeDocument(): void;
  setMode(mode: Mode): void;
  checkForUpdates(): void;
  openSettings(): void;
  recentFiles: string[];
  openRecent(path: string): void;
  // How the pages are laid out; without it the palette offers no layouts.
  setViewMode?(mode: ViewMode): void;
}

const VIEW_ENTRIES: [ViewMode, string, string[]][] = [
  ['single', 'viewer.viewMode.single', ['single', 'page']],
  ['continuous', 'viewer.viewMode.continuous', ['continuous', 'scroll']],
  ['two-page', 'viewer.viewMode.twoPage', ['two', 'pages', 'spread']],
  ['two-page-cover', 'viewer.viewMode.twoPageCover', ['two', 'pages', 'cover', 'book']],
];

const MODE_ENTRIES: Record<Mode, [string, string[]]> = {
  read: ['commands.modeRead', ['read', 'mode']],
  review: ['commands.modeReview', ['review', 'annotations']],
  edit: ['commands.modeEdit', ['edit']],
  sign: ['commands.modeSign', ['sign', 'signature', 'ondertekenen']],
  organize: ['commands.modeOrganize', ['organize', 'pages']],
  forms: ['commands.modeForms', ['forms', 'fill']],
  protect: ['commands.modeProtect', ['protect', 'encrypt']],
  convert: ['commands.modeConvert', ['convert']],
};

export const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

export function paletteCommands(c: PaletteContext): PaletteEntry[] {
  const { t } = c;
  const whenOpen = (action: () => void) => () => {
    if (c.documentOpen) action();
  };
  return [
    { id: 'prev-page', label: t('commands.prevPage'), keywords: ['page', 'previous', 'back'], action: c.previousPage },
    { id: 'next-page', label: t('commands.nextPage'), keywords: ['page', 'next'], action: c.nextPage },
    { id: 'first-page', label: t('commands.firstPage'), keywords: ['first', 'begin', 'page', 'home'], action: c.firstPage },
    { id: 'last-page', label: t('commands.lastPage'), keywords: ['last', 'end', 'page'], action: c.lastPage },
    { id: 'zoom-in', label: t('commands.zoomIn'), keywords: ['zoom', 'in', 'larger'], action: () => c.zoom('in') },
    { id: 'zoom-out', label: t('commands.zoomOut'), keywords: ['zoom', 'out', 'smaller'], action: () => c.zoom('out') },
    { id: 'zoom-100', label: t('commands.zoom100'), keywords: ['zoom', 'original', 'normal', '100'], action: () => c.zoom('actual') },
    { id: 'zoom-200', label: t('commands.zoom200'), keywords: ['zoom', '200'], action: () => c.zoom('double') },
    { id: 'save-as', label: t('commands.saveAs'), keywords: ['save', 'as', 'new', 'file', 'copy'], action: c.saveAs },
    { id: 'export', label: t('commands.export'), keywords: ['export', 'save as', 'download', 'pdf', 'png', 'docx'], action: c.openExport },
    { id: 'toggle-rail', label: t('commands.togglePanel'), keywords: ['panel', 'sidebar', 'hide', 'show', 'rail'], action: c.toggleRail },
    { id: 'fullscreen', label: t('commands.fullscreen'), keywords: ['full', 'screen', 'fullscreen', 'f11'], action: whenOpen(c.toggleFullscreen) },
    ...(c.setViewMode
      ? VIEW_ENTRIES.map(([mode, key, words]) => ({ id: `view-${mode}`, label: t(key), keywords: ['view', 'layout', ...words], action: whenOpen(() => c.setViewMode?.(mode)) }))
      : []),
    { id: 'shortcut-sheet', label: t('commands.shortcuts'), keywords: ['shortcuts', 'keys', 'help', '?'], action: c.openShortcutSheet },
    ...(c.print ? [{ id: 'print', label: t('commands.print'), keywords: ['print', 'p'], action: whenOpen(c.print) }] : []),
    { id: 'close-document', label: t('commands.closeDocument'), keywords: ['close', 'document'], action: c.closeDocument },
    ...MODE_KEYS.map((mode) => ({ id: `mode-${mode}`, label: t(MODE_ENTRIES[mode][0]), keywords: MODE_ENTRIES[mode][1], action: () => c.setMode(mode) })),
    { id: 'check-for-updates', label: t('commands.checkForUpdates'), keywords: ['update', 'check', 'version', 'upgrade'], action: c.checkForUpdates },
    { id: 'open-settings', label: t('settings.title'), keywords: ['settings', 'preferences', 'options', 'update', 'privacy', 'crash'], action: c.openSettings },
    ...c.recentFiles.map((path, i) => {
      const name = fileNameOf(path);
      return { id: `recent-${i}`, label: t('commands.openRecent', { name }), keywords: ['recent', 'open', name.toLowerCase()], action: () => c.openRecent(path) };
    }),
  ];
}

export function matchEntries(entries: PaletteEntry[], query: string): PaletteEntry[] {
  const q = query.trim().toLowerCase();
  if (q === '') return entries;
  return entries.filter((e) => e.label.toLowerCase().includes(q) || e.keywords.some((k) => k.toLowerCase().includes(q)));
}
