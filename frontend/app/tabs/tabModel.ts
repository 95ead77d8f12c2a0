// The tab list of the native shell as plain data: the five actions, path
// normalisation, hibernation candidates and the tab keys.

export interface TabViewState {
  pageIndex: number;
  zoom: number;
  zoomManual: boolean;
}

export interface DocumentTab {
  id: string;
  sessionId: number | null;
  path: string | null;
  title: string;
  dirty: boolean;
  resident: boolean;
  keepResident: boolean;
  view: TabViewState;
  lastActiveAt: number;
}

export interface TabsState {
  tabs: DocumentTab[];
  activeId: string | null;
}

export type TabAction =
  | { type: 'add'; tab: DocumentTab }
  | { type: 'activate'; id: string; stamp: number }
  | { type: 'close'; id: string }
  | { type: 'patch'; id: string; fields: Partial<DocumentTab> }
  | { type: 'move'; id: string; index: number };

export const MAX_TABS = 20;
export const MAX_RESIDENT = 4;
export const EXCLUSIVE_WAIT_MS = 15_000;
export const EXCLUSIVE_POLL_MS = 50;
export const INITIAL_VIEW: TabViewState = { pageIndex: 0, zoom: 1, zoomManual: false };
export const EMPTY_TABS: TabsState = { tabs: [], activeId: null };

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  return ka.length === kb.length && ka.every((k) => (a as Record<string, unknown>)[k] === (b as Record<string, unknown>)[k]);
}

export function tabsReducer(state: TabsState, action: TabAction): TabsState {
  switch (action.type) {
    case 'add':
      if (state.tabs.some((t) => t.id === action.tab.id)) return state;
      return { tabs: [...state.tabs, action.tab], activeId: action.tab.id };
    case 'activate': {
      const tab = state.tabs.find((t) => t.id === action.id);
      if (!tab || (state.activeId === action.id && tab.lastActiveAt === action.stamp)) return state;
      return { tabs: state.tabs.map((t) => (t.id === action.id ? { ...t, lastActiveAt: action.stamp } : t)), activeId: action.id };
    }
    case 'close': {
      const at = state.tabs.findIndex((t) => t.id === action.id);
      if (at < 0) return state;
      const tabs = state.tabs.filter((t) => t.id !== action.id);
      if (state.activeId !== action.id) return { tabs, activeId: state.activeId };
      const next = state.tabs[at + 1] ?? state.tabs[at - 1] ?? null;
      return { tabs, activeId: next ? next.id : null };
    }
    case 'patch': {
      const tab = state.tabs.find((t) => t.id === action.id);
      if (!tab) return state;
      const fields = action.fields as Record<string, unknown>;
      if (Object.keys(fields).every((k) => sameValue((tab as unknown as Record<string, unknown>)[k], fields[k]))) return state;
      return { ...state, tabs: state.tabs.map((t) => (t.id === action.id ? { ...t, ...action.fields } : t)) };
    }
    case 'move': {
      const from = state.tabs.findIndex((t) => t.id === action.id);
      if (from < 0) return state;
      const to = Math.max(0, Math.min(state.tabs.length - 1, Math.trunc(action.index)));
      if (to === from) return state;
      const tabs = [...state.tabs];
      const [tab] = tabs.splice(from, 1);
      tabs.splice(to, 0, tab);
      return { ...state, tabs };
    }
  }
}

export function caseInsensitivePaths(): boolean {
  if (typeof navigator === 'undefined') return false;
  const platform = `${(navigator as { userAgentData?: { platform?: string } }).userAgentData?.platform ?? ''} ${navigator.platform ?? ''} ${navigator.userAgent ?? ''}`;
  return /mac|win/i.test(platform);
}

export function normalizePath(path: string, foldCase = caseInsensitivePaths()): string {
  let text = path.replace(/\\/g, '/');
  let prefix = '';
  const drive = /^[A-Za-z]:/.exec(text);
  if (drive) {
    prefix = drive[0];
    text = text.slice(2);
  } else if (text.startsWith('//')) {
    prefix = '/';
    text = text.slice(1);
  }
  const absolute = text.startsWith('/');
  const out: string[] = [];
  for (const segment of text.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') out.pop();
    else out.push(segment);
  }
  const joined = prefix + (absolute ? '/' : '') + out.join('/');
  return foldCase ? joined.toLowerCase() : joined;
}

export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

export function parentFolderName(path: string): string | null {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts.length >= 2 ? parts[parts.length - 2] : null;
}

// The resident tabs to hibernate, oldest activation first.
export function hibernationCandidates(state: TabsState, maxResident = MAX_RESIDENT): DocumentTab[] {
  const resident = state.tabs.filter((t) => t.resident);
  const excess = resident.length - Math.max(1, maxResident);
  if (excess <= 0) return [];
  return resident
    .filter((t) => t.id !== state.activeId && !t.dirty && !t.keepResident && t.path)
    .sort((a, b) => a.lastActiveAt - b.lastActiveAt)
    .slice(0, excess);
}

// The neighbour in a direction, wrapping around; null when there is none.
export function neighbourId(state: TabsState, direction: 1 | -1): string | null {
  const at = state.tabs.findIndex((t) => t.id === state.activeId);
  if (at < 0 || state.tabs.length < 2) return null;
  const next = state.tabs[(at + direction + state.tabs.length) % state.tabs.length];
  return next.id === state.activeId ? null : next.id;
}

// The tab keys: Control without Command and Alt with Tab or the Page keys,
// Command+Shift without Control and Alt with the square brackets.
export function tabKeyDirection(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): 1 | -1 | null {
  if (e.ctrlKey && !e.metaKey && !e.altKey) {
    if (e.key === 'Tab') return e.shiftKey ? -1 : 1;
    if (!e.shiftKey && e.key === 'PageDown') return 1;
    if (!e.shiftKey && e.key === 'PageUp') return -1;
    return null;
  }
  if (e.metaKey && e.shiftKey && !e.ctrlKey && !e.altKey) {
    if (e.key === ']' || e.key === '}') return 1;
    if (e.key === '[' || e.key === '{') return -1;
  }
  return null;
}

// The title a tab strip shows: equal titles with a path get their folder.
export function shownTitles(tabs: DocumentTab[]): string[] {
  return tabs.map((tab) => {
    const twin = tabs.some((o) => o !== tab && o.title === tab.title);
    const folder = tab.path ? parentFolderName(tab.path) : null;
    return twin && tab.path && folder ? `${tab.title} — ${folder}` : tab.title;
  });
}
