import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { changeInterfaceLanguage, currentLanguage, LANGUAGES } from './index';
import { LanguageSelector } from './LanguageSelector';

afterEach(async () => {
  cleanup();
  await changeInterfaceLanguage('en');
});

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const optionCodes = () => [...screen.getByRole('combobox').querySelectorAll('option')].map((o) => o.value);

describe('language selector', () => {
  it('shows only the chosen language in the first frame and every language just after it', async () => {
    await changeInterfaceLanguage('ja');
    render(<LanguageSelector />);
    expect(optionCodes()).toEqual(['ja']);
    await act(nextFrame);
    expect(optionCodes()).toEqual(LANGUAGES.map((l) => l.code));
  });

  it.each([
    ['focus', (select: HTMLElement) => fireEvent.focus(select)],
    ['pointer down', (select: HTMLElement) => fireEvent.pointerDown(select)],
  ])('fills the list at once on %s and changes the language', async (_name, reach) => {
    render(<LanguageSelector />);
    const select = screen.getByRole('combobox');
    act(() => reach(select));
    expect(optionCodes()).toHaveLength(LANGUAGES.length);
    await act(async () => {
      fireEvent.change(select, { target: { value: 'ar' } });
    });
    await waitFor(() => expect(currentLanguage()).toBe('ar'));
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
  });
});
