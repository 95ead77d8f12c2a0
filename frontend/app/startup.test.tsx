import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppErrorBoundary } from './AppErrorBoundary';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.resetModules();
  vi.doUnmock('../engine/adapters');
  localStorage.clear();
});

describe('engine start-up', () => {
  it('shows the timeout screen first and the application when the engine arrives late', async () => {
    vi.useFakeTimers();
    const engine = { initialize: async () => ({ success: true }), shutdown: async () => ({ success: true }), document: {} };
    vi.doMock('../engine/adapters', () => ({
      EngineManager: class {
        initialize() {}
        createEngineWithRecommendedAdapter() {
          return new Promise((resolve) => setTimeout(() => resolve(engine), 20000));
        }
      },
    }));
    const { App } = await import('./App');
    const { SettingsProvider } = await import('./SettingsContext');
    render(
      <SettingsProvider>
        <App />
      </SettingsProvider>,
    );
    expect(screen.getByText('Loading…')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(15000));
    expect(screen.getByText('The PDF engine is taking longer than usual to start.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(screen.getByTestId('welcome')).toBeTruthy();
    // Importing the views with every language compiled in is slow on a busy machine.
  }, 60000);

  it('says why the engine failed', async () => {
    vi.doMock('../engine/adapters', () => ({
      EngineManager: class {
        initialize() {}
        async createEngineWithRecommendedAdapter() {
          throw new Error('No runtime adapters available');
        }
      },
    }));
    const { App } = await import('./App');
    const { SettingsProvider } = await import('./SettingsContext');
    render(
      <SettingsProvider>
        <App />
      </SettingsProvider>,
    );
    expect((await screen.findByRole('alert')).textContent).toContain('The PDF engine failed to start. No runtime adapters available');
  }, 60000);
});

describe('error boundary', () => {
  it('shows its screen and writes the debug log', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Broken(): never {
      throw new Error('render exploded');
    }
    render(
      <AppErrorBoundary>
        <Broken />
      </AppErrorBoundary>,
    );
    expect(screen.getByRole('heading').textContent).toBe('Application error');
    expect(screen.getByText('render exploded')).toBeTruthy();
    expect(screen.getByText('Please restart Folivane. The crash details are saved in debug logs.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Reload app' })).toBeTruthy();
    const log = JSON.parse(localStorage.getItem('folivane:debug-log')!);
    expect(log.at(-1)).toMatchObject({ level: 'error', event: 'react_error_boundary_caught', details: { message: 'render exploded' } });
    expect(log.at(-1).details.componentStack).toContain('Broken');
    vi.restoreAllMocks();
  });
});
