import { useCallback, useState } from 'react';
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

  const addRecentFile = useCallback((path: string) => {
    const next = [path, ...readRecentFiles().filter((p) => p !== path)].slice(0, RECENT_LIMIT);
    writeStoredJson(STORAGE_KEYS.recentFiles, next);
    setRecentFiles(next);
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
