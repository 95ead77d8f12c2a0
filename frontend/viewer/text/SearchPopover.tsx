// The search field of the top bar: every change searches the document at
// once; Match case and Whole words search again with the same query.
import { CaseSensitive, ChevronDown, ChevronUp, WholeWord } from 'lucide-react';
import { useT } from '../../i18n';
import type { TextSearch } from './useTextSearch';

export function SearchPopover({ search }: { search: TextSearch }) {
  const t = useT();
  const total = search.searchResults.length;
  return (
    <div className="search-popover" role="search" data-testid="search-popover">
      <input
        type="search"
        autoFocus
        aria-label={t('editorV3.topbar.searchPlaceholder')}
        placeholder={t('editorV3.topbar.searchPlaceholder')}
        value={search.searchQuery}
        onChange={(e) => {
          search.setSearchQuery(e.target.value);
          void search.runSearch(e.target.value);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            if (e.shiftKey) search.prevSearchResult();
            else search.nextSearchResult();
          } else if (e.key === 'Escape') search.setIsSearchOpen(false);
        }}
      />
      <span className="search-counter" data-testid="search-counter" aria-live="polite">
        {total > 0 ? `${search.activeSearchResultIdx + 1}/${total}` : search.searchQuery.trim() !== '' && !search.searching ? t('search.noResults') : ''}
      </span>
      <button
        type="button"
        className={search.searchOptions.matchCase ? 'icon-button small active' : 'icon-button small'}
        aria-label={t('search.matchCase')}
        title={t('search.matchCase')}
        aria-pressed={search.searchOptions.matchCase}
        data-testid="search-match-case"
        onClick={() => search.setSearchOptions({ ...search.searchOptions, matchCase: !search.searchOptions.matchCase })}
      >
        <CaseSensitive size={16} aria-hidden />
      </button>
      <button
        type="button"
        className={search.searchOptions.wholeWords ? 'icon-button small active' : 'icon-button small'}
        aria-label={t('search.wholeWords')}
        title={t('search.wholeWords')}
        aria-pressed={search.searchOptions.wholeWords}
        data-testid="search-whole-words"
        onClick={() => search.setSearchOptions({ ...search.searchOptions, wholeWords: !search.searchOptions.wholeWords })}
      >
        <WholeWord size={16} aria-hidden />
      </button>
      <button type="button" className="icon-button small" aria-label={t('a11y.searchPrevResult')} title={t('a11y.searchPrevResult')} disabled={total === 0} onClick={search.prevSearchResult}>
        <ChevronUp size={16} aria-hidden />
      </button>
      <button type="button" className="icon-button small" aria-label={t('a11y.searchNextResult')} title={t('a11y.searchNextResult')} disabled={total === 0} onClick={search.nextSearchResult}>
        <ChevronDown size={16} aria-hidden />
      </button>
    </div>
  );
}
