// The catalogue of the all-tools sheet: which tiles exist, where they are
// visible and what they open.
import type { Mode, PanelId } from './shellModel';

export interface Tile {
  key: string; // under toolbar.*
  group: Mode;
  desktopOnly: boolean;
  panel?: PanelId;
}

const tiles = (group: Mode, keys: string[], desktopOnly: boolean, panel?: PanelId): Tile[] => keys.map((key) => ({ key, group, desktopOnly, panel }));

export const TILES: Tile[] = [
  ...tiles('read', ['select', 'pan', 'zoomIn', 'zoomOut', 'fullscreen', 'searchText', 'bookmarks'], false),
  ...tiles('read', ['readAloud'], true),
  ...tiles('review', ['highlight', 'underline', 'strikethrough', 'note', 'comment', 'freeDraw'], false),
  ...tiles('review', ['stamp'], false, 'edit'),
  ...tiles('edit', ['editText'], true, 'edit'),
  ...tiles('edit', ['addText', 'image'], false, 'edit'),
  ...tiles('edit', ['watermark'], true, 'watermark'),
  ...tiles('edit', ['metadata'], true, 'metadata'),
  ...tiles('sign', ['signature'], true, 'esign'),
  ...tiles('sign', ['initials'], false, 'esign'),
  ...tiles('organize', ['insertPage', 'deletePage', 'rotateLeft', 'rotateRight'], true),
  ...tiles('organize', ['split'], true, 'split'),
  ...tiles('organize', ['merge'], true, 'merge'),
  ...tiles('protect', ['password'], true, 'protect'),
  ...tiles('protect', ['redact'], true, 'redact'),
  ...tiles('convert', ['exportPdf'], false),
  ...tiles('convert', ['compress'], true, 'compress'),
  ...tiles('convert', ['ocrScan'], true, 'convert'),
  ...tiles('convert', ['pdfa'], true, 'pdfa'),
  ...tiles('convert', ['invoice'], true, 'invoice'),
];

export const GROUP_ORDER: Mode[] = ['read', 'review', 'edit', 'sign', 'organize', 'forms', 'protect', 'convert'];

export const TABS = [
  { key: 'allTools.tabAll', groups: GROUP_ORDER },
  { key: 'allTools.tabEdit', groups: ['edit', 'review', 'organize'] as Mode[] },
  { key: 'allTools.tabConvert', groups: ['convert', 'read'] as Mode[] },
  { key: 'allTools.tabSign', groups: ['sign'] as Mode[] },
] as const;

export function visibleGroups(tab: number, isDesktop: boolean): { group: Mode; tiles: Tile[] }[] {
  const wanted = new Set(TABS[tab].groups);
  return GROUP_ORDER.filter((g) => wanted.has(g))
    .map((group) => ({ group, tiles: TILES.filter((t) => t.group === group && (isDesktop || !t.desktopOnly)) }))
    .filter((g) => g.tiles.length > 0);
}
