import { describe, expect, it } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { fitSizeOf, spreadsOf, useViewMode } from './viewModes';

describe('view modes', () => {
  it.each([
    ['continuous', 3, [[0], [1], [2]]],
    ['single', 2, [[0], [1]]],
    ['two-page', 5, [[0, 1], [2, 3], [4]]],
    ['two-page-cover', 5, [[0], [1, 2], [3, 4]]],
    ['two-page-cover', 4, [[0], [1, 2], [3]]],
    ['two-page-cover', 0, []],
  ] as const)('%s with %i pages', (mode, count, rows) => expect(spreadsOf(count, mode)).toEqual(rows));

  it('a spread fits as two pages and a gap', () => {
    expect(fitSizeOf({ width: 600, height: 800 }, 'two-page', 16)).toEqual({ width: 1216, height: 800 });
    expect(fitSizeOf({ width: 600, height: 800 }, 'single', 16)).toEqual({ width: 600, height: 800 });
  });

  it('each document keeps its own mode', () => {
    const { result, rerender } = renderHook(({ key }) => useViewMode(key), { initialProps: { key: '/a.pdf' } });
    expect(result.current[0]).toBe('continuous');
    act(() => result.current[1]('two-page'));
    expect(result.current[0]).toBe('two-page');
    rerender({ key: '/b.pdf' });
    expect(result.current[0]).toBe('continuous');
    rerender({ key: '/a.pdf' });
    expect(result.current[0]).toBe('two-page');
  });
});
