// The page title, and in the native shell the window title: "* " while the
// active document is dirty, its display name, " — Folivane".
import { useEffect } from 'react';
import { setTitle } from '../../engine/bindings/window';
import { inNativeShell } from '../../engine/ipc';
import { lastSegment } from './tabModel';
import { whenFirstPageSettled } from '../perfTiming';

export function displayNameOf(metadataTitle: string | null | undefined, currentPath: string | null, fileName: string): string {
  const title = (metadataTitle ?? '').trim();
  if (title !== '' && title !== fileName) return title;
  if (currentPath) return lastSegment(currentPath);
  return fileName;
}

export function windowTitle(displayName: string | null, dirty: boolean): string {
  if (displayName === null) return 'Folivane';
  return `${dirty ? '* ' : ''}${displayName} — Folivane`;
}

export function useWindowTitle(displayName: string | null, dirty: boolean, documentId?: string): void {
  const title = windowTitle(displayName, dirty);
  useEffect(() => {
    document.title = title;
    // The window's own title once the opening document's first page is
    // painted; at once for a tab coming back.
    if (inNativeShell()) void whenFirstPageSettled(documentId).then(() => setTitle(title).catch(() => undefined));
  }, [title, documentId]);
}
