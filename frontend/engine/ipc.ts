// Typed access to the IPC object that public/ipc.js defines when the page comes
// from the native host. Absent when the page runs anywhere else.

export interface FolivaneEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface FolivaneIpc {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen<T = unknown>(name: string, handler: (event: FolivaneEvent<T>) => void): Promise<() => void>;
  readonly transport: 'scheme' | 'http';
}

declare global {
  interface Window {
    __FOLIVANE_IPC__?: FolivaneIpc;
    __folivaneStopHeartbeat?: () => void;
  }
}

export function nativeIpc(): FolivaneIpc | undefined {
  if (typeof window === 'undefined') return undefined;
  const ipc = window.__FOLIVANE_IPC__;
  return ipc && typeof ipc.invoke === 'function' ? ipc : undefined;
}

// The loopback bridge's token, where ipc.js keeps it for the page's workers:
// none over the window's scheme (undefined when there is no bridge at all, or
// the token cannot be read).
export function bridgeToken(): string | null | undefined {
  const ipc = nativeIpc();
  if (!ipc) return undefined;
  if (ipc.transport !== 'http') return null;
  try {
    return window.sessionStorage.getItem('folivane.bridge-token') ?? undefined;
  } catch {
    return undefined;
  }
}

// The window's web view sends a worker's requests, and hands it their
// answers, through the page's own thread: while that thread is busy (the
// editor's first render) a worker's request waits for it.
export function workerRequestsPassThePage(): boolean {
  return nativeIpc()?.transport === 'scheme';
}

export function inNativeShell(): boolean {
  return nativeIpc() !== undefined;
}

// The one call every command goes through. Without a bridge the call is
// refused like a command the core does not know, so callers need no branch.
export async function ipcInvoke<T = unknown>(name: string, args?: unknown): Promise<T> {
  const ipc = nativeIpc();
  if (!ipc) throw 'the native core is not connected';
  return (await ipc.invoke(name, args ?? {})) as T;
}

// Rejections of the core are JSON values: mostly one line of text, an object
// with a "detail" for open errors.
export function rejectionText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason && typeof reason === 'object') {
    const detail = (reason as { detail?: unknown }).detail;
    if (typeof detail === 'string') return detail;
    if (reason instanceof Error) return reason.message;
  }
  return String(reason);
}
