import { afterEach, describe, expect, it } from 'vitest';
import { changeInterfaceLanguage, detectLanguage, directionOf, exists, i18next, t, takesSingular } from './index';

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
  it('takes the "_plural" partner in English for every count but 1', () => {
    expect(t('tasks.searchRedactDone', { count: 1 })).toBe('Redacted 1 match');
    expect(t('tasks.searchRedactDone', { count: 3 })).toBe('Redacted 3 matches');
    expect(t('tasks.searchRedactDone', { count: 0 })).toBe('Redacted 0 matches');
    expect(t('welcome.removeRecentAria', { name: 'a<b>.pdf', count: 2 })).toBe('Remove a<b>.pdf');
  });

  // The language's plural rules pick the text: French says "0 fichier"
  // where English says "0 files", Russian puts 21 with the singular noun,
  // and a language that does not mark the number of a noun takes its one
  // text for every count.
  it.each([
    ['en', 'organize.filesSaved', ['0 files saved', '1 file saved', '2 files saved']],
    ['fr', 'organize.filesSaved', ['0 fichier enregistré', '1 fichier enregistré', '2 fichiers enregistrés']],
    ['fr', 'tasks.searchRedactDone', ['0 occurrence caviardée', '1 occurrence caviardée', '2 occurrences caviardées']],
    ['pt', 'organize.filesSaved', ['0 arquivo salvo', '1 arquivo salvo', '2 arquivos salvos']],
  ])('%s words %s for 0, 1 and 2', async (code, key, texts) => {
    await changeInterfaceLanguage(code);
    expect([0, 1, 2].map((count) => t(key, { count }))).toEqual(texts);
  });

  it('follows languages whose singular serves more counts than one, or none', async () => {
    await changeInterfaceLanguage('ru');
    expect([1, 5, 11, 21].map((count) => t('tasks.deleteManyDone', { count }))).toEqual([
      'Удалена 1 страница',
      'Страниц удалено: 5',
      'Страниц удалено: 11',
      'Удалена 21 страница',
    ]);
    // Japanese has one form for every count: a text pair that differs
    // (a probe) shows that 1 takes the same text as 0 and 2.
    i18next.addResourceBundle('ja', 'translation', { probe: { things: '一つ {{count}}', things_plural: '{{count}} 個' } }, true, false);
    await changeInterfaceLanguage('ja');
    expect([0, 1, 2].map((count) => t('probe.things', { count }))).toEqual(['0 個', '1 個', '2 個']);
    expect([0, 1, 2].map((count) => takesSingular(count, 'zh-CN'))).toEqual([false, false, false]);
  });

  it.each([
    ['xfa.convertLossDetail', { shown: 40 }, 1, 'The standard PDF would hold 1 word; the form shows 40 now. Undo brings the form back.', 'The standard PDF would hold 12 words; the form shows 40 now. Undo brings the form back.'],
    ['feedback.fixedOffered', { version: '2.1', ids: 'F-7' }, 1, 'Version 2.1 fixes your report F-7. Thank you for telling us.', 'Version 2.1 fixes your reports F-7. Thank you for telling us.'],
    ['feedback.fixedAfterUpdate', { ids: 'F-7' }, 1, 'Your report F-7 is fixed in this version. Thank you for telling us.', 'Your reports F-7 are fixed in this version. Thank you for telling us.'],
  ])('%s reads right for one and for several', (key, values, one, single, several) => {
    expect(t(key, { ...values, count: one })).toBe(single);
    expect(t(key, { ...values, count: 12 })).toBe(several);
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
    expect(t('tasks.batchRotateDone', { count: 1 })).toBe('تم تدوير صفحة واحدة');
    expect(t('tasks.batchRotateDone', { count: 2 })).toBe('عدد الصفحات المدوّرة: 2');
    await changeInterfaceLanguage('de');
    expect(t('tasks.deleteManyDone', { count: 1 })).toBe('1 Seite gelöscht');
    expect(t('tasks.deleteManyDone', { count: 5 })).toBe('5 Seiten gelöscht');
    expect(t('editorV3.tools.comments', { count: 1 })).toBe('1 Kommentar');
    expect(t('editorV3.tools.comments', { count: 5 })).toBe('5 Kommentare');
  });

  // Every count text of the interface reads right for one and for several:
  // no "1 pages", no "file(s)"; Arabic says one of a thing without the
  // figure and puts any other count after the noun.
  it.each([
    ['tasks.exportAllImagesRunning', { ext: 'PNG' }, 'Exporting as PNG (1 page)…', 'Exporting as PNG (12 pages)…', 'جارٍ التصدير بتنسيق PNG (صفحة واحدة)…'],
    ['tasks.exportAllImagesDone', { ext: 'PNG' }, '1 page exported as PNG', '12 pages exported as PNG', 'تم تصدير صفحة واحدة بتنسيق PNG'],
    ['organize.pagesSaved', {}, '1 page saved', '12 pages saved', 'تم حفظ صفحة واحدة'],
    ['organize.combiningFiles', {}, 'Combining 1 file…', 'Combining 12 files…', 'جارٍ دمج ملف واحد…'],
    ['organize.filesCombined', {}, '1 file combined', '12 files combined', 'تم دمج ملف واحد'],
    ['organize.exportingPages', {}, 'Exporting 1 page…', 'Exporting 12 pages…', 'جارٍ تصدير صفحة واحدة…'],
    ['organize.splittingRanges', {}, 'Splitting 1 range…', 'Splitting 12 ranges…', 'جارٍ تقسيم نطاق واحد…'],
    ['organize.filesSaved', {}, '1 file saved', '12 files saved', 'تم حفظ ملف واحد'],
    ['editorV3.pdfa.report.pages', {}, '1 page', '12 pages', 'صفحة واحدة'],
    ['editorV3.pdfa.report.removed', {}, 'Removed: 1 item that PDF/A does not allow', 'Removed: 12 items that PDF/A does not allow', 'تمت إزالة عنصر واحد لا يسمح به PDF/A'],
    ['editorV3.pdfa.report.subset', { bytes: 3 }, '1 font program reduced, 3 kB saved', '12 font programs reduced, 3 kB saved', 'تم تصغير برنامج خط واحد، وتوفير 3 كيلوبايت'],
    ['editorV3.toasts.pdfCompressedTask', {}, 'PDF compressed: 1 stream optimized', 'PDF compressed: 12 streams optimized', 'تم ضغط PDF: تحسين تدفق واحد'],
    ['editorV3.toasts.filesAddedToMerge', {}, '1 file added to the merge list.', '12 files added to the merge list.', 'تمت إضافة ملف واحد إلى قائمة الدمج.'],
    ['editorV3.tools.comments', {}, '1 comment', '12 comments', 'تعليق واحد'],
    ['editorV3.tools.layersVisible', {}, '1 layer visible.', '12 layers visible.', 'طبقة واحدة مرئية.'],
    ['editorV3.convert.possibleScanPages', {}, '1 possible scan page', '12 possible scan pages', 'صفحة واحدة ممسوحة ضوئيًا محتملة'],
    ['telemetry.settingsFeedbackDeleteFailed', {}, 'Could not delete 1 feedback report. Check your connection and try again.', 'Could not delete 12 feedback reports. Check your connection and try again.', 'تعذّر حذف تقرير ملاحظات واحد. تحقق من اتصالك وحاول مرة أخرى.'],
  ])('%s reads right for one and for twelve', async (key, values, one, twelve, arabicOne) => {
    expect(t(key, { ...values, count: 1 })).toBe(one);
    expect(t(key, { ...values, count: 12 })).toBe(twelve);
    await changeInterfaceLanguage('ar');
    expect(t(key, { ...values, count: 1 })).toBe(arabicOne);
    // Twelve in Arabic: the count after the noun, never the plural of three to ten before it.
    expect(t(key, { ...values, count: 12 })).toMatch(/12/);
  });

  // No English text of a count leaves the number of its noun open.
  it('has no "(s)" in any English text', () => {
    const open: string[] = [];
    const walk = (node: unknown, path: string) => {
      if (typeof node === 'string') {
        if (/\w\(s\)/.test(node)) open.push(path);
      } else if (node && typeof node === 'object') for (const [name, value] of Object.entries(node)) walk(value, path ? `${path}.${name}` : name);
    };
    walk(i18next.getResourceBundle('en', 'translation'), '');
    expect(open).toEqual([]);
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
