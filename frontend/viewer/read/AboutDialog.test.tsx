import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NativeFeaturesDialog } from '../../tools/ShellDialogs';
import { AboutDialog } from './AboutDialog';
import { fallbackCapabilities } from './readAloud';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('AboutDialog', () => {
  it('is headed "About", closes with "Close" and shows app, version, privacy and website', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => ({ json: async () => ({ website: 'https://folivane.app/' }) })));
    render(<AboutDialog onClose={() => undefined} />);
    const dialog = screen.getByRole('dialog', { name: 'About' });
    expect(within(dialog).getByRole('button', { name: 'Close' })).toBeTruthy();
    const rows = Array.from(dialog.querySelectorAll('dl > div')).map((d) => [d.querySelector('dt')!.textContent, d.querySelector('dd')!.textContent]);
    expect(rows.slice(0, 3)).toEqual([
      ['App', 'Folivane'],
      ['Version', '1.1.2'],
      ['Privacy', 'All processing happens locally'],
    ]);
    const link = await within(dialog).findByRole('link');
    expect(link.getAttribute('href')).toBe('https://folivane.app/');
    expect(link.getAttribute('rel')).toBe('noopener noreferrer');
  });
});

describe('native features', () => {
  it('shows the platform and the seven capabilities in order, or the detection row before the answer', () => {
    const { rerender } = render(<NativeFeaturesDialog capabilities={null} onClose={() => undefined} />);
    expect(screen.getByText('Loading capabilities…')).toBeTruthy();
    rerender(<NativeFeaturesDialog capabilities={fallbackCapabilities({ platform: 'Linux x86_64' }, true)} onClose={() => undefined} />);
    // The platform by its name, not the capabilities' identifier "linux".
    expect(screen.getByText('Platform: Linux')).toBeTruthy();
    const rows = Array.from(document.querySelectorAll('[data-feature]')).map((r) => r.getAttribute('data-feature'));
    expect(rows).toEqual(['ocr', 'tts', 'scanner', 'spellcheck', 'dictation', 'share', 'secureStorage']);
    expect(screen.getByText('Web Speech API - The browser uses the system voices it makes available.')).toBeTruthy();
    // Each status in the window's language, from the catalogue.
    const status = (feature: string) => document.querySelector(`[data-feature="${feature}"] .capability-status`)?.textContent;
    expect([status('tts'), status('ocr'), status('dictation')]).toEqual(['fallback', 'unavailable', 'planned']);
  });
});
