// The page stack of one document with its zoom, as the editor lays them out,
// for tests of how a document is fitted and shown. `onZoom` sees the zoom of
// every render; without an engine every page render fails at once.
import { useMemo } from 'react';
import { vi } from 'vitest';
import { INITIAL_REVISIONS } from '../../app/PageRevisions';
import type { PdfEngine, ViewerDocument } from '../../engine/types';
import { PageStack } from '../PageStack';
import { useZoom } from '../viewerState';

export const failedRender = async () => ({ success: false, error: { code: 'internal-error', message: 'no' } });

export function ZoomedPageStack({
  engine,
  document,
  onZoom,
}: {
  engine?: PdfEngine;
  document: ViewerDocument;
  onZoom(z: ReturnType<typeof useZoom>): void;
}) {
  const z = useZoom(document.id);
  onZoom(z);
  const stable = useMemo(
    () => engine ?? ({ render: { renderPageRaw: vi.fn(failedRender), renderPage: vi.fn(failedRender) } } as unknown as PdfEngine),
    [engine],
  );
  return (
    <PageStack
      engine={stable}
      document={document}
      zoom={z.zoom}
      zoomManual={z.zoomManual}
      zoomPreference="fit-width"
      storedZoom={() => null}
      setZoom={z.setZoom}
      setAutoZoom={z.setAutoZoom}
      pageIndex={0}
      setPageIndex={() => undefined}
      revisions={INITIAL_REVISIONS}
      renderWindow={1}
    />
  );
}
