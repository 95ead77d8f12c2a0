// The work modes, the tool panels and the rules that couple them.

export const MODES = ['read', 'review', 'edit', 'sign', 'organize', 'forms', 'protect', 'convert'] as const;
export type Mode = (typeof MODES)[number];

export const MODE_LABEL_KEYS: Record<Mode, string> = {
  read: 'modes.read',
  review: 'modes.reviewAnnotate',
  edit: 'modes.editContent',
  sign: 'modes.sign',
  organize: 'modes.organize',
  forms: 'modes.forms',
  protect: 'modes.protect',
  convert: 'modes.convert',
};

export const PANELS = {
  tools: { titleKey: 'modes.allTools', mode: 'read' },
  edit: { titleKey: 'modes.edit', mode: 'edit' },
  convert: { titleKey: 'modes.convert', mode: 'convert' },
  esign: { titleKey: 'modes.sign', mode: 'sign' },
  protect: { titleKey: 'modes.protect', mode: 'protect' },
  watermark: { titleKey: 'toolbar.watermark', mode: 'protect' },
  compress: { titleKey: 'toolbar.compress', mode: 'read' },
  split: { titleKey: 'toolbar.split', mode: 'read' },
  merge: { titleKey: 'toolbar.merge', mode: 'read' },
  redact: { titleKey: 'toolbar.redact', mode: 'review' },
  pdfa: { titleKey: 'toolbar.pdfa', mode: 'convert' },
  metadata: { titleKey: 'toolbar.metadata', mode: 'read' },
  invoice: { titleKey: 'toolbar.invoice', mode: 'convert' },
} as const satisfies Record<string, { titleKey: string; mode: Mode }>;

export type PanelId = keyof typeof PANELS;

export function isPanelId(id: unknown): id is PanelId {
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(PANELS, id);
}

export const TAB_PANELS: readonly PanelId[] = ['tools', 'edit', 'convert', 'esign'];

export interface PanelState {
  panel: PanelId | null;
  mode: Mode;
}

// Rule 1: opening a panel sets its mode; closing it returns to read.
export function openPanel(_s: PanelState, panel: PanelId): PanelState {
  return { panel, mode: PANELS[panel].mode };
}

export function closePanel(_s: PanelState): PanelState {
  return { panel: null, mode: 'read' };
}

// Rule 2: a top-bar tab toggles its panel. The marked tab closes its panel
// and returns to read; a tab shown unmarked, its panel open in another mode,
// does what every unmarked tab does: it opens its panel in its mode, instead
// of closing a panel it did not show as its own.
export function chooseTab(s: PanelState, panel: PanelId): PanelState {
  if (markedTab(s.panel, s.mode) === panel) return { panel: null, mode: 'read' };
  return openPanel(s, panel);
}

// The tab the top bar marks: the open panel's, while the page is in that
// panel's mode. A mode with a panel of its own opens it (rule 3); one without
// (forms, review, organise) leaves the panel open, and its tab then says
// nothing of the mode the page is in.
export function markedTab(panel: PanelId | null, mode: Mode): PanelId | null {
  return panel !== null && PANELS[panel].mode === mode ? panel : null;
}

const MODE_PANELS: Partial<Record<Mode, PanelId>> = { edit: 'edit', convert: 'convert', sign: 'esign', protect: 'protect' };

// Rule 3: a mode change opens that mode's panel unless the open one belongs to it.
export function panelForMode(panel: PanelId | null, mode: Mode): PanelId | null {
  if (panel !== null && PANELS[panel].mode === mode) return panel;
  return MODE_PANELS[mode] ?? panel;
}

// Rule 4: the panel a new shell starts with.
export function initialPanel(pageCount: number): PanelId | null {
  return pageCount > 0 ? 'tools' : null;
}

// Rule 5: selecting an annotation that is not a note opens the edit panel.
export function panelForSelection(panel: PanelId | null, annotationType: string | null | undefined): PanelId | null {
  return annotationType && annotationType !== 'text' ? 'edit' : panel;
}

export type RailTool = 'select' | 'hand' | 'comment';
export type RailButton = 'select' | 'hand' | 'comment' | 'highlight' | 'draw' | 'text' | 'sign' | 'more';

export function highlightedRailButton(annotationTool: string | null, mode: Mode, railTool: RailTool, popoverOpen: boolean): RailButton {
  if (popoverOpen) return 'more';
  if (annotationTool === 'highlight' || annotationTool === 'underline' || annotationTool === 'strikeout') return 'highlight';
  if (annotationTool === 'ink' || annotationTool === 'rectangle') return 'draw';
  if (mode === 'edit') return 'text';
  if (mode === 'sign') return 'sign';
  if (mode === 'review' && railTool === 'comment') return 'comment';
  if (railTool === 'hand') return 'hand';
  return 'select';
}

export interface RailChoice {
  annotationTool: string | null;
  railTool: RailTool;
  mode: Mode;
  panel?: PanelId;
  toastKey?: string;
}

export function chooseRailButton(button: Exclude<RailButton, 'more'>, mode: Mode, railTool: RailTool): RailChoice {
  switch (button) {
    case 'select':
      return { annotationTool: null, railTool: mode === 'read' && railTool === 'select' ? 'hand' : 'select', mode: 'read' };
    case 'hand':
      return { annotationTool: null, railTool: 'hand', mode: 'read' };
    case 'comment':
      return { annotationTool: null, railTool: 'comment', mode: 'review', toastKey: 'editorV3.railToasts.commentMode' };
    case 'highlight':
      return { annotationTool: 'highlight', railTool: 'select', mode: 'review' };
    case 'draw':
      return { annotationTool: 'ink', railTool: 'select', mode: 'review' };
    case 'text':
      return { annotationTool: null, railTool: 'select', mode: 'edit', panel: 'edit' };
    case 'sign':
      return { annotationTool: null, railTool: 'select', mode: 'sign', panel: 'esign' };
  }
}

// Dropping page d onto page t: d leaves its place and goes to position t.
export function reorderByDrop(count: number, dragged: number, target: number): number[] | null {
  if (dragged === target || dragged < 0 || target < 0 || dragged >= count || target >= count) return null;
  const order = Array.from({ length: count }, (_, i) => i);
  order.splice(dragged, 1);
  order.splice(target, 0, dragged);
  return order;
}
