import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AnnotationOverlay } from './AnnotationOverlay';

describe('an ink stroke', () => {
  it('keeps every move of a sweep, also the moves that come before the next render', () => {
    const onInkDraw = vi.fn();
    render(<AnnotationOverlay marks={[]} selectedId={null} pageWidth={600} pageHeight={800} zoom={1} onMarkClick={() => undefined} onRectChange={() => undefined} drawTool="ink" onInkDraw={onInkDraw} />);
    const surface = screen.getByTestId('annotation-draw-surface');
    fireEvent.pointerDown(surface, { button: 0, pointerId: 1, clientX: 100, clientY: 100 });
    // A zigzag whose moves all arrive before React renders again.
    act(() => {
      for (const [x, y] of [
        [110, 130],
        [120, 100],
        [130, 130],
        [140, 100],
      ])
        fireEvent.pointerMove(surface, { pointerId: 1, clientX: x, clientY: y });
    });
    fireEvent.pointerMove(surface, { pointerId: 1, clientX: 150, clientY: 130 });
    fireEvent.pointerUp(surface, { pointerId: 1, clientX: 160, clientY: 100 });
    expect(onInkDraw).toHaveBeenCalledTimes(1);
    // Page points: y runs up from the page's foot.
    expect(onInkDraw.mock.calls[0][0]).toEqual([
      [100, 700],
      [110, 670],
      [120, 700],
      [130, 670],
      [140, 700],
      [150, 670],
      [160, 700],
    ]);
  });
});
