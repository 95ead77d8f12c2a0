import { renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeIpc } from '../engine/testing/fakeIpc';
import { useHostTheme } from './useHostTheme';
import type { ThemePreference } from './settings';

describe('the host widgets follow the chosen theme', () => {
  it('sends each preference once as it changes, and nothing outside the window', async () => {
    const fake = installFakeIpc({ 'plugin:window|set_theme': () => null });
    try {
      const sent = () => fake.calls.filter((c) => c.name === 'plugin:window|set_theme').map((c) => c.args);
      renderHook(({ p }: { p: ThemePreference }) => useHostTheme(p, false), { initialProps: { p: 'dark' as ThemePreference } });
      const { rerender } = renderHook(({ p }: { p: ThemePreference }) => useHostTheme(p, true), { initialProps: { p: 'system' as ThemePreference } });
      rerender({ p: 'dark' });
      rerender({ p: 'dark' });
      rerender({ p: 'light' });
      await waitFor(() => expect(sent()).toHaveLength(3));
      expect(sent()).toEqual([{ theme: 'system' }, { theme: 'dark' }, { theme: 'light' }]);
    } finally {
      fake.remove();
    }
  });
});
