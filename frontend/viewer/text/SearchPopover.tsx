// The search field of the top bar: every change searches the document at
// once; Match case and Whole words search again with the same query.
import { CaseSensitive, ChevronDown, ChevronUp, WholeWord } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent, type SyntheticEvent } from 'react';
import { useT } from '../../i18n';
import type { TextSearch } from './useTextSearch';

export function SearchPopover({ search }: { search: TextSearch }) {
  const t = useT();
  const total = search.searchResults.length;
  const keepCaret = useKeptCaret();
  return (
    <div className="search-popover" role="search" data-testid="search-popover">
      <input
        type="search"
        autoFocus
        aria-label={t('editorV3.topbar.searchPlaceholder')}
        placeholder={t('editorV3.topbar.searchPlaceholder')}
        value={search.searchQuery}
        {...keepCaret}
        onChange={(e) => {
          search.setSearchQuery(e.target.value);
          void search.runSearch(e.target.value);
        }}
        onKeyDown={(e) => {
          keepCaret.onKeyDown(e);
          if (e.key === 'Enter') {
            e.preventDefault();
            if (e.shiftKey) search.prevSearchResult();
            else search.nextSearchResult();
          } else if (e.key === 'Escape') {
            // Focus goes back to the Search button, not nowhere with the field.
            e.currentTarget.closest('.menu-anchor')?.querySelector<HTMLElement>(':scope > button')?.focus();
            search.setIsSearchOpen(false);
          }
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

// WebKitGTK, on a starved machine, sometimes selects the whole field between
// two typed keys while the search redraws the page under it (nothing of ours
// asks for it), so the next key replaced everything typed so far. A whole
// selection that comes between plain typed keys, with no Ctrl+A, Shift, mouse,
// focus or command of the window's Edit menu since, gets the caret back where
// the last key left it. The window runs Select All (its menu item, or Ctrl+A
// as the item's shortcut) without the page seeing the key, and says so first.
export const EDIT_COMMAND_EVENT = 'folivane-edit-command';

function useKeptCaret() {
  const caret = useRef<{ start: number; end: number } | null>(null);
  const asked = useRef(true);
  useEffect(() => {
    const ask = () => {
      asked.current = true;
    };
    document.addEventListener(EDIT_COMMAND_EVENT, ask);
    return () => document.removeEventListener(EDIT_COMMAND_EVENT, ask);
  }, []);
  // Every event that can show the selection checks it: the key-up or input
  // event may come before the select event that reports the jump.
  const check = (e: SyntheticEvent<HTMLInputElement>) => {
    const el = e.currentTarget;
    const was = caret.current;
    const whole = el.value.length > 0 && el.selectionStart === 0 && el.selectionEnd === el.value.length;
    if (whole && !asked.current) {
      if (was && was.start === was.end && was.end <= el.value.length) el.setSelectionRange(was.start, was.end);
      return;
    }
    if (el.selectionStart !== null && el.selectionEnd !== null) caret.current = { start: el.selectionStart, end: el.selectionEnd };
  };
  const ask = () => {
    asked.current = true;
  };
  return {
    onFocus: ask,
    onMouseDown: ask,
    onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => {
      asked.current = e.shiftKey || e.ctrlKey || e.metaKey || e.altKey;
    },
    onInput: check,
    onKeyUp: check,
    onMouseUp: check,
    onSelect: check,
  };
}
