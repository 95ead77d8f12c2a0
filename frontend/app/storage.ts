// Every read and write of the web view's local storage goes through here: a
// missing, full or forbidden storage, or a value that does not parse, falls
// back to the default and never stops the caller.

// The keys of the front end, each with the place that owns its behaviour.
export const STORAGE_KEYS = {
  settings: 'folivane.app.settings',
  language: 'folivane-lang',
  recentFiles: 'folivane.recent-files',
  viewerZoom: 'folivane.viewer.zoom',
  viewerAreaInset: 'folivane.viewer.area-inset',
  viewerPages: 'folivane.viewer.pages',
  viewerRail: 'folivane.viewer.rail',
  viewerThumbs: 'folivane.viewer.thumbs',
  recentCommands: 'folivane.viewer.commands.recent',
  userAuthor: 'folivane.user.author',
  linksAutoOpen: 'folivane.links.autoOpen',
  crashSent: 'folivane.crash.sent',
  feedbackSent: 'folivane.feedback.sent',
  feedbackFixedPending: 'folivane.feedback.fixed-pending',
  debugLog: 'folivane:debug-log',
} as const;

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): boolean {
  try {
    const s = storage();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to undo: the value stays, and so does the default reading of it.
  }
}

export function readStoredJson<T>(key: string, fallback: T): T {
  const text = readStored(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeStoredJson(key: string, value: unknown): boolean {
  try {
    return writeStored(key, JSON.stringify(value));
  } catch {
    return false;
  }
}

// "true"/"false" flags where anything but "false" means on.
export function readStoredFlag(key: string): boolean {
  return readStored(key) !== 'false';
}
