import { afterEach, describe, expect, it } from 'vitest';
import { changeInterfaceLanguage, detectLanguage, directionOf, exists, i18next, t } from './index';

afterEach(async () => {
  await changeInterfaceLanguage('en');
  localStorage.clear();
});

describe('choosing the language at start', () => {
  it.each([
    [null, ['fr-CA', 'en-US'], 'fr-CA', 'fr'],
    [null, ['zh-tw'], undefined, 'zh-TW'],
    [null, ['de-AT'], undefined, 'de'],
    [null, ['pt-PT'], undefined, 'pt'],
    [null, ['zh-HK'], undefined, 'en'],
    [null, ['', 'xx'], 'ja-JP', 'ja'],
    [null, [], undefined, 'en'],
    ['klingon', ['nl-BE'], undefined, 'nl'],
    ['ar', ['nl-BE'], undefined, 'ar'],
  ])('stored %j, browser %j then %j gives %s', (stored, preferred, main, expected) => {
    expect(detectLanguage(stored, preferred, main)).toBe(expected);
  });

  it('reads right to left only for Arabic', () => {
    expect(['ar', 'ar-EG', ' AR_sa', 'en', 'he'].map(directionOf)).toEqual(['rtl', 'rtl', 'rtl', 'ltr', 'ltr']);
  });
});

describe('lookup', () => {
  it('takes the "_plural" partner for every count but 1', () => {
    expect(t('tasks.searchRedactDone', { count: 1 })).toBe('Redacted 1 match');
    expect(t('tasks.searchRedactDone', { count: 3 })).toBe('Redacted 3 matches');
    expect(t('tasks.searchRedactDone', { count: 0 })).toBe('Redacted 0 matches');
    expect(t('welcome.removeRecentAria', { name: 'a<b>.pdf', count: 2 })).toBe('Remove a<b>.pdf');
  });

  // The Organize notices for several pages are also shown for a single one,
  // and the comments card counts a single comment.
  it.each([
    ['tasks.deleteManyRunning', 'Deleting 1 page…', 'Deleting 2 pages…'],
    ['tasks.deleteManyDone', '1 page deleted', '2 pages deleted'],
    ['tasks.batchRotateRunning', 'Rotating 1 page…', 'Rotating 2 pages…'],
    ['tasks.batchRotateDone', '1 page rotated', '2 pages rotated'],
    ['editorV3.tools.comments', '1 comment', '2 comments'],
  ])('%s reads %j for one and %j for two', (key, one, two) => {
    expect(t(key, { count: 1 })).toBe(one);
    expect(t(key, { count: 2 })).toBe(two);
  });

  it('words the page notices for one page apart from several where the language does', async () => {
    await changeInterfaceLanguage('ar');
    expect(t('tasks.batchRotateDone', { count: 1 })).toBe('تم تدوير 1 صفحة');
    expect(t('tasks.batchRotateDone', { count: 2 })).toBe('عدد الصفحات المدوّرة: 2');
    await changeInterfaceLanguage('de');
    expect(t('tasks.deleteManyDone', { count: 1 })).toBe('1 Seite gelöscht');
    expect(t('tasks.deleteManyDone', { count: 5 })).toBe('5 Seiten gelöscht');
    expect(t('editorV3.tools.comments', { count: 1 })).toBe('1 Kommentar');
    expect(t('editorV3.tools.comments', { count: 5 })).toBe('5 Kommentare');
  });

  it('falls back to English, then to the key', async () => {
    i18next.addResourceBundle('fi', 'translation', { probe: { both: 'Molemmat' } }, true, false);
    i18next.addResourceBundle('en', 'translation', { probe: { both: 'Both', englishOnly: 'Only in English' } }, true, false);
    await changeInterfaceLanguage('fi');
    expect(t('probe.both')).toBe('Molemmat');
    expect(t('probe.englishOnly')).toBe('Only in English');
    expect(t('no.such.key')).toBe('no.such.key');
    expect(exists('no.such.key')).toBe(false);
  });

  it('puts lang and dir on the root element and stores the choice', async () => {
    await changeInterfaceLanguage('ar');
    expect(document.documentElement.getAttribute('lang')).toBe('ar');
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    expect(localStorage.getItem('folivane-lang')).toBe('ar');
    await changeInterfaceLanguage('en');
    expect(document.documentElement.getAttribute('dir')).toBe('ltr');
  });
});
