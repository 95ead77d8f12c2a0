import { describe, expect, it } from 'vitest';
import { bumpAll, bumpPages, changedPages, INITIAL_REVISIONS, revisionKey } from './PageRevisions';

describe('page revisions', () => {
  it('bumping two pages changes exactly their keys', () => {
    const before = bumpAll(INITIAL_REVISIONS);
    const after = bumpPages(before, [1, 3]);
    const keys = (r: typeof before) => [0, 1, 2, 3, 4].map((p) => revisionKey(r, p));
    expect(keys(before)).toEqual([1e6, 1e6, 1e6, 1e6, 1e6]);
    expect(keys(after)).toEqual([1e6, 1e6 + 1, 1e6, 1e6 + 1, 1e6]);
    expect(changedPages(before, after)).toEqual([1, 3]);
  });

  it.each([[[-1, 2.5]], [[]], [['2']]])('a list without a page index (%j) bumps all', (pages) => {
    const r = bumpPages({ all: 2, pages: { 4: 1 } }, pages);
    expect(r).toEqual({ all: 3, pages: {} });
  });

  it('changedPages: none when the whole document changed; pages only the old one has count', () => {
    expect(changedPages({ all: 0, pages: {} }, { all: 1, pages: {} })).toBeNull();
    expect(changedPages({ all: 0, pages: { 2: 1, 5: 1 } }, { all: 0, pages: { 5: 1 } })).toEqual([2]);
  });
});
