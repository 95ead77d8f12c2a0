import { cleanup, fireEvent, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { EDIT_COMMAND_EVENT, SearchPopover } from './SearchPopover';
import type { TextSearch } from './useTextSearch';

afterEach(cleanup);

function Field() {
  const [query, setQuery] = useState('');
  const search = {
    searchQuery: query,
    setSearchQuery: setQuery,
    runSearch: async () => {},
    searchResults: [],
    activeSearchResultIdx: -1,
    searching: false,
    searchOptions: { matchCase: false, wholeWords: false },
    setSearchOptions: () => {},
    setIsSearchOpen: () => {},
    nextSearchResult: () => {},
    prevSearchResult: () => {},
  } as unknown as TextSearch;
  return <SearchPopover search={search} />;
}

// Types one plain key the way the web view delivers it: key down, the new
// value, key up.
function typeKey(field: HTMLInputElement, key: string) {
  fireEvent.keyDown(field, { key });
  const at = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? at;
  const value = field.value.slice(0, at) + key + field.value.slice(end);
  fireEvent.change(field, { target: { value } });
  field.setSelectionRange(at + 1, at + 1);
  fireEvent.keyUp(field, { key });
}

describe('SearchPopover', () => {
  it('puts the caret back when the whole field is selected between typed keys, and keeps a selection the user asked for', () => {
    const { getByRole } = render(<Field />);
    const field = getByRole('searchbox') as HTMLInputElement;
    for (const key of 'quar') typeKey(field, key);
    // The web view selects everything on its own; the next key must not replace it.
    field.setSelectionRange(0, 4);
    fireEvent.select(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([4, 4]);
    for (const key of 'terly') typeKey(field, key);
    expect(field.value).toBe('quarterly');

    // Ctrl+A is the user's own: the whole selection stays, and a key replaces it.
    fireEvent.keyDown(field, { key: 'a', ctrlKey: true });
    field.setSelectionRange(0, field.value.length);
    fireEvent.select(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 9]);
    typeKey(field, 'x');
    expect(field.value).toBe('x');

    // So is a selection made with the mouse.
    for (const key of 'yz') typeKey(field, key);
    fireEvent.mouseDown(field);
    field.setSelectionRange(0, 3);
    fireEvent.mouseUp(field);
    fireEvent.select(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3]);
  });

  it("keeps the window's Select All, which the page sees as no key at all (its menu item, or Ctrl+A run by the menu)", () => {
    const { getByRole } = render(<Field />);
    const field = getByRole('searchbox') as HTMLInputElement;
    for (const key of 'copy') typeKey(field, key);
    // The window announces the command, then the web view selects the field.
    document.dispatchEvent(new Event(EDIT_COMMAND_EVENT));
    field.setSelectionRange(0, 4);
    fireEvent.select(field);
    fireEvent.keyUp(field, { key: 'Control' });
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 4]);
    // The next plain key is the user's again: a stray whole selection after it is undone.
    typeKey(field, 'x');
    field.setSelectionRange(0, 1);
    fireEvent.select(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([1, 1]);
  });
});
