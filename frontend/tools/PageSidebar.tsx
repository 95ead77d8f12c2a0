// Thumbnails with page labels (drag to reorder) and the bookmarks.
import { useState } from 'react';
import type { OutlineItem } from '../engine/types';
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
}

export function flattenOutline(items: OutlineItem[], depth = 0): { item: OutlineItem; depth: number }[] {
  return items.flatMap((item) => [{ item, depth }, ...flattenOutline(item.children ?? [], depth + 1)]);
}

export function PageSidebar({ pageCount, pageIndex, thumbnails, pageLabels, outline, onNavigate, onReorder }: Props) {
  const t = useT();
  const [tab, setTab] = useState<'pages' | 'bookmarks'>('pages');
  const [dragged, setDragged] = useState<number | null>(null);
  const hasOutline = outline.length > 0;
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
          {Array.from({ length: pageCount }, (_, i) => {
            const label = pageLabels[i] || String(i + 1);
            return (
              <li key={i}>
                <button
                  type="button"
                  className={i === pageIndex ? 'thumbnail current' : 'thumbnail'}
                  aria-current={i === pageIndex ? 'page' : undefined}
                  data-thumbnail={i}
                  draggable
                  onClick={() => onNavigate(i)}
                  onDragStart={(e) => {
                    setDragged(i);
                    e.dataTransfer?.setData('text/plain', String(i));
                  }}
                  onDragOver={(e) => e.preventDefault()}
                  onDrop={(e) => {
                    e.preventDefault();
                    const from = dragged ?? Number(e.dataTransfer?.getData('text/plain'));
                    setDragged(null);
                    const order = reorderByDrop(pageCount, from, i);
                    if (order) onReorder(order);
                  }}
                  onDragEnd={() => setDragged(null)}
                >
                  <span className="thumbnail-frame">
                    {thumbnails[i] && <img src={thumbnails[i]} alt={t('editorV3.thumbnails.pageAlt', { page: i + 1 })} draggable={false} />}
                  </span>
                  <span className="thumbnail-label">{label}</span>
                </button>
              </li>
            );
          })}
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
