import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import '../i18n';
import type { OutlineItem } from '../engine/types';
import { PageSidebar } from './PageSidebar';
import { createViewTopStore, currentBookmark, placeScrollTop, type ViewTop } from './outlinePlace';

const entry = (title: string, pageIndex: number | null, top: number | null, children: OutlineItem[] = []): OutlineItem => ({
  title,
  pageIndex,
  top,
  children,
});

describe('a bookmark brings its heading to the top of the view', () => {
  // [case, page box top px, place pt, zoom, kept offset px, scroll top wanted]
  const cases: [string, number, number | null, number, number, number][] = [
    ['a heading 300 pt down a page at 150 %', 2000, 300, 1.5, 0, 2450],
    ['a whole-page destination opens the page from its top', 2000, 0, 1.5, 120, 2000],
    ['a destination that keeps the place keeps the distance from the page top', 2000, null, 1.5, 120, 2120],
    ['a place above the page does not go to the page before', 2000, -40, 1, 0, 2000],
    ['the first page at the top of the document', 0, 0, 2, 0, 0],
  ];
  test.each(cases)('%s', (_name, boxTop, place, zoom, kept, want) => {
    expect(placeScrollTop(boxTop, place, zoom, kept)).toBe(want);
  });
});

describe('the current bookmark', () => {
  // Page 2 holds two headings, at 100 and 500 pt; page 4 one that keeps the place.
  const entries = [entry('Intro', 0, 0), entry('Upper', 2, 100), entry('Lower', 2, 500), entry('Same place', 2, 500), entry('Kept', 4, null), entry('No page', null, 0)];
  const cases: [string, { page: number; top: number }, number | null][] = [
    ['above every heading of its page: the last one before', { page: 2, top: 50 }, 0],
    ['between the two headings of one page: the upper only', { page: 2, top: 300 }, 1],
    ['at a heading (a jump lands within a pixel or two)', { page: 2, top: 98.5 }, 1],
    ['two bookmarks at one place: the later one', { page: 2, top: 600 }, 3],
    ['a page without headings: the last one above it', { page: 3, top: 10 }, 3],
    ['a place-keeping bookmark counts from its page top', { page: 4, top: 0 }, 4],
    ['above the first heading: none', { page: 0, top: -10 }, null],
  ];
  test.each(cases)('%s', (_name, view, want) => {
    expect(currentBookmark(entries, view)).toBe(want);
  });
});

describe('the bookmark list', () => {
  afterEach(cleanup);
  const outline = [entry('Chapter', 0, 0, [entry('Section one', 1, 80), entry('Section two', 1, 420)])];
  const mount = (viewTop: ViewTop | null, pageIndex = 1, onNavigatePlace = vi.fn()) => {
    const viewTops = createViewTopStore();
    viewTops.set(viewTop);
    render(
      <PageSidebar
        pageCount={3}
        pageIndex={pageIndex}
        thumbnails={{}}
        pageLabels={[]}
        outline={outline}
        onNavigate={vi.fn()}
        onNavigatePlace={onNavigatePlace}
        onReorder={vi.fn()}
        tab="bookmarks"
        viewTops={viewTops}
      />,
    );
    return { rerender: (v: ViewTop | null) => viewTops.set(v), onNavigatePlace };
  };
  const current = () => Array.from(document.querySelectorAll('.bookmark.current')).map((b) => b.textContent);

  test('two bookmarks on one page: only the one above the view top is current', () => {
    mount({ page: 1, top: 200, byUser: true });
    expect(current()).toEqual(['Section one']);
  });

  test('a click leads to the heading and makes that bookmark current until the reader scrolls on', () => {
    const { rerender, onNavigatePlace } = mount({ page: 1, top: 200, byUser: true });
    fireEvent.click(screen.getByText('Section two'));
    expect(onNavigatePlace).toHaveBeenCalledWith(1, 420);
    expect(current()).toEqual(['Section two']);
    // The jump could not bring the heading quite to the top (the end of the document).
    act(() => rerender({ page: 1, top: 300, byUser: false }));
    expect(current()).toEqual(['Section two']);
    act(() => rerender({ page: 1, top: 100, byUser: true }));
    expect(current()).toEqual(['Section one']);
  });
});
