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
  const ipc = window.__FOLIVANE_IPC__;
  return ipc && typeof ipc.invoke === 'function' ? ipc : undefined;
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
