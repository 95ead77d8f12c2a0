import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const calls: [string, Record<string, unknown>][] = [];
let images: { index: number; rect: number[]; visibleRect?: number[] }[] = [];
let annots: { id: string; page_index: number; annotation_type: string; rect: Record<string, number>; color: number[] }[] = [];

vi.mock('../../engine/ipc', () => ({ inNativeShell: () => true }));
vi.mock('../../engine/bridge', () => ({
  invokeCommand: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    if (name === 'get_annotations') return annots;
    if (name === 'list_page_images') return images;
    if (name === 'move_page_image') {
      // The moved image comes last in the page's drawing order.
      const moved = images.find((i) => i.index === args.imageIndex)!;
      images = [...images.filter((i) => i !== moved).map((i, k) => ({ ...i, index: k })), { index: images.length - 1, rect: args.rect as number[] }];
      return images.length - 1;
    }
    if (name === 'delete_annotation') {
      const n = Number(String(args.annotationId).split('-').pop());
      annots = annots.filter((_, k) => k !== n).map((a, k) => ({ ...a, id: `annot-p0-${k}` }));
      return null;
    }
    return null;
  }),
}));

const { useAnnotationSelection, NUDGE_SETTLE_MS } = await import('./useAnnotationSelection');

const square = (n: number, x: number) => ({ id: `annot-p0-${n}`, page_index: 0, annotation_type: 'square', rect: { x, y: 100, width: 20, height: 20 }, color: [1, 0, 0] });

function setup() {
  return renderHook(() =>
    useAnnotationSelection({
      documentId: 'doc',
      pageIndex: 0,
      pageSize: () => ({ width: 612, height: 792 }),
      mode: 'review',
      setMode: () => undefined,
      onPageChanged: () => undefined,
    }),
  );
}

describe('changes of the selected mark', () => {
  beforeEach(() => {
    calls.length = 0;
    images = [
      { index: 0, rect: [100, 100, 200, 200] },
      { index: 1, rect: [300, 300, 400, 400] },
    ];
    annots = [];
  });
  afterEach(() => vi.useRealTimers());

  test('a burst of arrow presses is one move under the index the previous move answered', async () => {
    const { result } = setup();
    await waitFor(() => expect(result.current.pageMarks).toHaveLength(2));
    act(() => result.current.setSelectedAnnotationId('pageimage:0:0'));
    vi.useFakeTimers();
    for (let i = 0; i < 20; i++) {
      act(() => result.current.nudgeSelected(1, 0));
      await act(async () => void vi.advanceTimersByTime(30));
    }
    // The frame has moved already; nothing has been sent yet.
    expect(result.current.selectedAnnotation?.rect.x).toBe(120);
    expect(calls.filter(([n]) => n === 'move_page_image')).toHaveLength(0);
    await act(async () => void vi.advanceTimersByTime(NUDGE_SETTLE_MS));
    vi.useRealTimers();
    await waitFor(() => expect(result.current.selectedAnnotationId).toBe('pageimage:0:1'));
    // A second burst goes to the index the first answered.
    act(() => result.current.nudgeSelected(0, 10));
    await waitFor(() => expect(calls.filter(([n]) => n === 'move_page_image')).toHaveLength(2), { timeout: 2000 });
    const moves = calls.filter(([n]) => n === 'move_page_image').map(([, a]) => a);
    expect(moves[0]).toEqual({ pageIndex: 0, imageIndex: 0, rect: [120, 100, 220, 200] });
    expect(moves[1]).toEqual({ pageIndex: 0, imageIndex: 1, rect: [120, 110, 220, 210] });
  });

  test('a clipped picture is framed where it is seen, and a move or resize of that frame takes the whole picture with it', async () => {
    images = [{ index: 0, rect: [100, 100, 300, 200], visibleRect: [150, 120, 250, 180] }];
    const { result } = setup();
    await waitFor(() => expect(result.current.pageMarks).toHaveLength(1));
    expect(result.current.pageMarks[0].rect).toEqual({ x: 150, y: 120, width: 100, height: 60 });
    act(() => result.current.setSelectedAnnotationId('pageimage:0:0'));
    // The seen part moved 10 right and made twice as wide from its left edge.
    await act(() => result.current.handleUpdateAnnotationRect('pageimage:0:0', { x: 160, y: 120, width: 200, height: 60 }));
    expect(calls.filter(([n]) => n === 'move_page_image').map(([, a]) => a)).toEqual([{ pageIndex: 0, imageIndex: 0, rect: [60, 100, 460, 200] }]);
  });

  test('a recolour asked before a deletion answered reaches the mark chosen', async () => {
    annots = [square(0, 100), square(1, 300)];
    const { result } = setup();
    await waitFor(() => expect(result.current.pageMarks).toHaveLength(4));
    act(() => result.current.setSelectedAnnotationId('annot-p0-0'));
    let done: Promise<void> = Promise.resolve();
    act(() => {
      void result.current.handleDeleteSelectedAnnotation();
      result.current.setSelectedAnnotationId('annot-p0-1');
      done = result.current.handleUpdateAnnotationColor([0, 0, 1]);
    });
    await act(() => done);
    expect(calls.find(([n]) => n === 'update_annotation_color')?.[1]).toEqual({ annotationId: 'annot-p0-0', color: [0, 0, 1] });
    expect(result.current.selectedAnnotationId).toBe('annot-p0-0');
  });
});
