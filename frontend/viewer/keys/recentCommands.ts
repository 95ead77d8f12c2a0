// The palette's recent command ids: at most five, newest first.
import { readStoredJson, STORAGE_KEYS, writeStoredJson } from '../../app/storage';

export const RECENT_COMMANDS_LIMIT = 5;

export function readRecentCommands(): string[] {
  const value = readStoredJson<unknown>(STORAGE_KEYS.recentCommands, []);
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string').slice(0, RECENT_COMMANDS_LIMIT) : [];
}

export function recordRecentCommand(id: string): string[] {
  const next = [id, ...readRecentCommands().filter((r) => r !== id)].slice(0, RECENT_COMMANDS_LIMIT);
  writeStoredJson(STORAGE_KEYS.recentCommands, next);
  return next;
}
