// Thumbnails with page labels (drag to reorder) and the bookmarks.
import { memo, useRef, useState } from 'react';
import type { OutlineItem } from '../engine/types';
import { useFirstPageSettled } from '../app/perfTiming';
import { useT } from '../i18n';
import { reorderByDrop } from './shellModel';

interface Props {
  pageCount: number;
  pageIndex: number;
  thumbnails: Record<number, string>;
  pageLabels: string[];
  outline: OutlineItem[];
  onNavigate(page: number): void;
  onReorder(order: number[]): void;
  // The shown tab, when the shell chooses it (the Bookmarks tool).
  tab?: 'pages' | 'bookmarks';
  onTab?(tab: 'pages' | 'bookmarks'): void;
}

export function flattenOutline(items: OutlineItem[], depth = 0): { item: OutlineItem; depth: number }[] {
  return items.flatMap((item) => [{ item, depth }, ...flattenOutline(item.children ?? [], depth + 1)]);
}

export function PageSidebar({ pageCount, pageIndex, thumbnails, pageLabels, outline, onNavigate, onReorder, ...chosen }: Props) {
  const t = useT();
  const [ownTab, setOwnTab] = useState<'pages' | 'bookmarks'>('pages');
  const tab = chosen.tab ?? ownTab;
  const setTab = chosen.onTab ?? setOwnTab;
  const dragged = useRef<number | null>(null);
  const latest = useRef({ pageCount, onNavigate, onReorder });
  latest.current = { pageCount, onNavigate, onReorder };
  // One stable set of handlers, so a change of the current page re-renders two thumbnails, not all.
  const drag = useRef<DragHandlers>({
    navigate: (i) => latest.current.onNavigate(i),
    start: (i) => {
      dragged.current = i;
    },
    drop: (i, fallback) => {
      const from = dragged.current ?? fallback;
      dragged.current = null;
      const order = reorderByDrop(latest.current.pageCount, from, i);
      if (order) latest.current.onReorder(order);
    },
    end: () => {
      dragged.current = null;
    },
  }).current;
  const hasOutline = outline.length > 0;
  // The list's entries come once the opening document's first page is
  // painted: one per page, they were a large share of the editor's first render.
  const listed = useFirstPageSettled() ? pageCount : 0;
  const showing = hasOutline ? tab : 'pages';
  return (
    <aside className="page-sidebar" data-testid="page-sidebar">
      <div className="sidebar-head">
        {hasOutline ? (
          <div role="tablist" className="sidebar-tabs">
            <button type="button" role="tab" aria-selected={showing === 'pages'} onClick={() => setTab('pages')}>
              {t('editorV3.thumbnails.pages')}
            </button>
            <button type="button" role="tab" aria-selected={showing === 'bookmarks'} onClick={() => setTab('bookmarks')}>
              {t('editorV3.thumbnails.bookmarks')}
            </button>
          </div>
        ) : (
          <h2>{t('editorV3.thumbnails.pages')}</h2>
        )}
      </div>
      {showing === 'pages' ? (
        <ol className="thumbnail-list">
          {Array.from({ length: listed }, (_, i) => (
            <Thumbnail
              key={i}
              index={i}
              current={i === pageIndex}
              url={thumbnails[i]}
              label={pageLabels[i] || String(i + 1)}
              drag={drag}
            />
          ))}
        </ol>
      ) : (
        <ul className="bookmark-list">
          {flattenOutline(outline).map(({ item, depth }, n) => (
            <li key={n}>
              <button
                type="button"
                className={item.pageIndex === pageIndex ? 'bookmark current' : 'bookmark'}
                style={{ paddingInlineStart: 8 + 10 * depth }}
                disabled={item.pageIndex === null || item.pageIndex === undefined}
                onClick={() => item.pageIndex !== null && item.pageIndex !== undefined && onNavigate(item.pageIndex)}
              >
                {item.title}
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}

interface DragHandlers {
  navigate(i: number): void;
  start(i: number): void;
  drop(i: number, fallback: number): void;
  end(): void;
}

// Each thumbnail translates its own text: the sidebar re-renders whenever the
// current page or a batch of thumbnails changes, and translating every page's
// text there cost a lookup per page for the few thumbnails that changed.
const Thumbnail = memo(function Thumbnail({ index, current, url, label, drag }: { index: number; current: boolean; url?: string; label: string; drag: DragHandlers }) {
  const t = useT();
  return (
    <li>
      <button
        type="button"
        className={current ? 'thumbnail current' : 'thumbnail'}
        aria-current={current ? 'page' : undefined}
        data-thumbnail={index}
        draggable
        onClick={() => drag.navigate(index)}
        onDragStart={(e) => {
          drag.start(index);
          e.dataTransfer?.setData('text/plain', String(index));
        }}
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          drag.drop(index, Number(e.dataTransfer?.getData('text/plain')));
        }}
        onDragEnd={drag.end}
      >
        <span className="thumbnail-frame">{url && <img src={url} alt={t('editorV3.thumbnails.pageAlt', { page: index + 1 })} draggable={false} />}</span>
        <span className="thumbnail-label">{label}</span>
      </button>
    </li>
  );
});
