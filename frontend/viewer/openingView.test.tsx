import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { notePageArea, predictedPageArea, startOpeningPage } from './openingView';
import { pageBitmapCache } from './bitmapSource';
import { failedRender, ZoomedPageStack } from './testing/ZoomedPageStack';
import { autoFitZoom, quickScale } from './zoomMath';

afterEach(() => {
  delete (window as { __FOLIVANE_IPC__?: unknown }).__FOLIVANE_IPC__;
  localStorage.clear();
  pageBitmapCache.clear();
  vi.restoreAllMocks();
});

const docNamed = (id: string) =>
  ({ id, pages: [0, 1, 2].map((index) => ({ index, size: { width: 612, height: 792 } })) }) as unknown as ViewerDocument;

function areaOf(width: number, height: number) {
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(width);
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(height);
}

describe('the opening of a document', () => {
  // In the window too: there the editor's first render holds the page's
  // thread, and page 1 asked for in it left only after its first frame.
  it.each([
    { where: 'in a browser', ipc: undefined },
    { where: 'in the window', ipc: { invoke: vi.fn(), listen: vi.fn(), transport: 'scheme' } },
  ])('asks for page 1 when the document is ready and lays the pages out once, at the zoom fitted then ($where)', async (c) => {
    (window as { __FOLIVANE_IPC__?: unknown }).__FOLIVANE_IPC__ = c.ipc;
    const area = predictedPageArea();
    areaOf(area.width, area.height);
    const renderPageRaw = vi.fn(failedRender);
    const engine = { render: { renderPageRaw, renderPage: vi.fn(failedRender) } } as unknown as PdfEngine;
    const document = docNamed('doc_1700000000000_openingok');
    const fitted = autoFitZoom({ width: 612, height: 792 }, area);

    startOpeningPage(engine, document, null);
    // Before anything has rendered: page 1, at the scale it is shown at.
    expect(renderPageRaw).toHaveBeenCalledTimes(1);
    expect(renderPageRaw.mock.calls[0].slice(1)).toEqual([0, quickScale(fitted)]);

    const renders: number[] = [];
    render(<ZoomedPageStack engine={engine} document={document} onZoom={(z) => renders.push(z.zoom)} />);
    await act(() => new Promise((r) => setTimeout(r, 20)));
    // One render of the editor, at the fitted zoom: the first layout found
    // nothing to change (a fit found there rendered everything again).
    expect(renders).toEqual([fitted]);
  });

  it('ends at the zoom the laid-out area fits when the guess was wrong', async () => {
    const area = predictedPageArea();
    areaOf(area.width - 200, area.height);
    const engine = { render: { renderPageRaw: vi.fn(failedRender), renderPage: vi.fn(failedRender) } } as unknown as PdfEngine;
    const document = docNamed('doc_1700000000000_openingno');
    startOpeningPage(engine, document, null);
    const renders: number[] = [];
    render(<ZoomedPageStack engine={engine} document={document} onZoom={(z) => renders.push(z.zoom)} />);
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(renders.at(-1)).toBe(autoFitZoom({ width: 612, height: 792 }, { width: area.width - 200, height: area.height }));
  });

  it('takes the area as the window less the room the editor took around it when last measured', () => {
    notePageArea({ width: window.innerWidth - 300, height: window.innerHeight - 100 });
    expect(predictedPageArea()).toEqual({ width: window.innerWidth - 300, height: window.innerHeight - 100 });
    expect(JSON.parse(localStorage.getItem('folivane.viewer.area-inset') ?? 'null')).toEqual({ width: 300, height: 100 });
  });
});
