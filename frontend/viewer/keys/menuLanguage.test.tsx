// The native menu in the interface language: the texts sent by the keys the
// host gives its items, sent at start and on every change of language.
import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { changeInterfaceLanguage, exists } from '../../i18n';
import { installFakeIpc } from '../../engine/testing/fakeIpc';
import { MENU_TEXT_KEYS, menuTextsFor, useMenuLanguage } from './menuEvents';

afterEach(async () => {
  await changeInterfaceLanguage('en');
  localStorage.clear();
});

describe('the native menu in the interface language', () => {
  // The host's menu test checks that these are the keys it gives its items.
  it('names keys the catalogue has', () => {
    expect(MENU_TEXT_KEYS.filter((key) => !exists(key))).toEqual([]);
  });

  it('sends Arabic texts right to left, and English as none at all', async () => {
    await changeInterfaceLanguage('ar');
    const arabic = menuTextsFor('ar');
    expect(arabic.direction).toBe('rtl');
    expect(Object.keys(arabic.texts).sort()).toEqual([...MENU_TEXT_KEYS].sort());
    expect(arabic.texts['menuBar.file']).toBe('ملف');
    expect(arabic.texts['common.save']).toBe('حفظ');
    // Every text is the language's own: none is left in Latin letters but the
    // product's name, the format's and the notices' file names.
    expect(
      Object.values(arabic.texts).filter((text) => /[A-Za-z]/.test(text.replace(/Folivane|PDF|THIRD_PARTY(_ATTRIBUTIONS)?\.md/g, ''))),
    ).toEqual([]);
    // The About panel's licence points to the Help items by the names the menu shows.
    expect(arabic.texts['menuBar.about']).toBe('حول Folivane');
    expect(arabic.texts['about.license']).toContain('مساعدة ← إشعارات المصادر المفتوحة');
    expect(arabic.texts['about.license']).toContain('مساعدة ← الترخيص والشروط');
    expect(arabic.texts['about.license']).not.toMatch(/\{\{/);
    expect(menuTextsFor('en')).toEqual({ texts: {}, direction: 'ltr' });
  });

  it('tells the host at start and on each change of language', async () => {
    const fake = installFakeIpc({ 'plugin:menu|set_texts': () => null });
    try {
      renderHook(() => useMenuLanguage(true));
      const sent = () => fake.calls.filter((c) => c.name === 'plugin:menu|set_texts').map((c) => c.args as { texts: Record<string, string>; direction: string });
      await waitFor(() => expect(sent()).toHaveLength(1));
      expect(sent()[0]).toEqual({ texts: {}, direction: 'ltr' });
      await changeInterfaceLanguage('de');
      await waitFor(() => expect(sent()).toHaveLength(2));
      expect(sent()[1].direction).toBe('ltr');
      expect(sent()[1].texts['menuBar.file']).toBe('Datei');
      await changeInterfaceLanguage('ar');
      await waitFor(() => expect(sent()).toHaveLength(3));
      expect(sent()[2].direction).toBe('rtl');
      expect(sent()[2].texts['menuBar.view']).toBe('عرض');
    } finally {
      fake.remove();
    }
  });
});
