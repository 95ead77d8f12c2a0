import { randomBase36 } from './appError';

export const DEBUG_LOG_KEY = 'folivane:debug-log';
export const DEBUG_LOG_LIMIT = 4000;

export type DebugLevel = 'debug' | 'info' | 'warn' | 'error';

export interface DebugEntry {
  id: string;
  timestamp: string;
  level: DebugLevel;
  event: string;
  details: unknown;
}

const SESSION_ID = `dbg_session_${Date.now().toString(36)}_${randomBase36(8)}`;

function jsonSafe(value: unknown): unknown {
  if (value instanceof Error) return { name: value.name, message: value.message, stack: value.stack };
  try {
    const text = JSON.stringify(value, (_key, v) => {
      if (typeof v === 'bigint') return v.toString();
      if (v instanceof Error) return { name: v.name, message: v.message, stack: v.stack };
      return v;
    });
    return text === undefined ? null : JSON.parse(text);
  } catch {
    return { unserializable: String(value) };
  }
}

function readEntries(): DebugEntry[] {
  const stored = window.localStorage.getItem(DEBUG_LOG_KEY);
  if (!stored) return [];
  try {
    const parsed = JSON.parse(stored);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

// Storage failures are not caught here: callers that must survive them (the
// error boundary) catch around the call.
export function debugLog(level: DebugLevel, event: string, details?: unknown): DebugEntry {
  const safe = jsonSafe(details);
  const wrapped =
    safe && typeof safe === 'object' && !Array.isArray(safe)
      ? { ...(safe as Record<string, unknown>), _sessionId: SESSION_ID }
      : { value: safe, _sessionId: SESSION_ID };
  const now = Date.now();
  const entry: DebugEntry = {
    id: `dbg_${now}_${randomBase36(8)}`,
    timestamp: new Date(now).toISOString(),
    level,
    event,
    details: wrapped,
  };
  const entries = readEntries();
  entries.push(entry);
  window.localStorage.setItem(DEBUG_LOG_KEY, JSON.stringify(entries.slice(-DEBUG_LOG_LIMIT)));
  const write = level === 'error' ? console.error : level === 'warn' ? console.warn : console.info;
  write(`[Folivane][${event}]`, entry.details);
  return entry;
}

export function readDebugLog(): DebugEntry[] {
  return readEntries();
}
