import { useCallback, useState } from 'react';
import { whenFirstPageSettled } from './perfTiming';
import { STORAGE_KEYS, readStoredJson, removeStored, writeStoredJson } from './storage';

export const RECENT_LIMIT = 8;
export const RECENT_SHOWN = 5;

export function readRecentFiles(): string[] {
  const stored = readStoredJson<unknown>(STORAGE_KEYS.recentFiles, []);
  if (!Array.isArray(stored)) return [];
  return stored.filter((p): p is string => typeof p === 'string').slice(0, RECENT_LIMIT);
}

export function useRecentFiles() {
  const [recentFiles, setRecentFiles] = useState<string[]>(() => readRecentFiles());

  // Kept at once; the list shown follows once an opening document's first
  // page is painted: the new list renders the whole application again, and
  // a document is added as it opens.
  const addRecentFile = useCallback((path: string) => {
    const next = [path, ...readRecentFiles().filter((p) => p !== path)].slice(0, RECENT_LIMIT);
    writeStoredJson(STORAGE_KEYS.recentFiles, next);
    void whenFirstPageSettled().then(() => setRecentFiles(readRecentFiles()));
  }, []);

  const removeRecentFile = useCallback((path: string) => {
    const next = readRecentFiles().filter((p) => p !== path);
    writeStoredJson(STORAGE_KEYS.recentFiles, next);
    setRecentFiles(next);
  }, []);

  const clearRecentFiles = useCallback(() => {
    removeStored(STORAGE_KEYS.recentFiles);
    setRecentFiles([]);
  }, []);

  return { recentFiles, addRecentFile, removeRecentFile, clearRecentFiles };
}
