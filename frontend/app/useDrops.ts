import { useEffect, useState } from 'react';
import { inNativeShell } from '../engine/ipc';
import { isPdfName } from './usePendingOpens';

interface DragDropPayload {
  type: 'over' | 'leave' | 'drop';
  paths?: string[];
}

// The drop overlay and what a drop opens. In the native shell the window
// reports drags with paths; the page's own drag events are ignored there.
export function useDrops(openPaths: (paths: string[]) => void, openBytes: (bytes: ArrayBuffer) => void): boolean {
  const [over, setOver] = useState(false);

  useEffect(() => {
    if (inNativeShell()) {
      let unlisten: (() => void) | null = null;
      let stopped = false;
      void import('../engine/bindings/event').then(({ listen }) => listen<DragDropPayload>('drag-drop', (event) => {
        const payload = event.payload;
        if (!payload || typeof payload !== 'object') return;
        if (payload.type === 'over') setOver(true);
        else if (payload.type === 'leave') setOver(false);
        else if (payload.type === 'drop') {
          setOver(false);
          const pdfs = (payload.paths ?? []).filter((p) => typeof p === 'string' && isPdfName(p));
          if (pdfs.length) openPaths(pdfs);
        }
      })).then((off) => {
        if (stopped) off();
        else unlisten = off;
      });
      return () => {
        stopped = true;
        unlisten?.();
      };
    }
    const onOver = (e: DragEvent) => {
      e.preventDefault();
      setOver(true);
    };
    const onLeave = (e: DragEvent) => {
      if (e.relatedTarget === null) setOver(false);
    };
    const onDrop = (e: DragEvent) => {
      e.preventDefault();
      setOver(false);
      const file = e.dataTransfer?.files?.[0];
      if (file && isPdfName(file.name)) void file.arrayBuffer().then(openBytes);
    };
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, [openPaths, openBytes]);

  return over;
}
