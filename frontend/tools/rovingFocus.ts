// The keys of a long side list that is one Tab stop (the thumbnails, the
// bookmarks): Tab enters at one entry and leaves at the next control, and
// the arrows, Home, End and the page keys move the focus among the entries.
// A list of one entry per page made a keyboard user press Tab once per page
// to get past it.

// The entry a key moves the focus to, from entry `from` of `count` (`page`
// entries to a view), passing over entries that take no focus; null for a
// key the list leaves to others.
export function rovingTarget(key: string, from: number, count: number, page: number, enabled: (i: number) => boolean = () => true): number | null {
  if (count <= 0) return null;
  let target: number;
  let step: 1 | -1;
  switch (key) {
    case 'ArrowDown':
      [target, step] = [from + 1, 1];
      break;
    case 'ArrowUp':
      [target, step] = [from - 1, -1];
      break;
    case 'PageDown':
      [target, step] = [from + Math.max(1, page), 1];
      break;
    case 'PageUp':
      [target, step] = [from - Math.max(1, page), -1];
      break;
    case 'Home':
      [target, step] = [0, 1];
      break;
    case 'End':
      [target, step] = [count - 1, -1];
      break;
    default:
      return null;
  }
  target = Math.max(0, Math.min(count - 1, target));
  for (let i = target; i >= 0 && i < count; i += step) if (enabled(i)) return i;
  // Nothing that takes the focus that far: the last one on the way there.
  for (let i = target - step; i >= 0 && i < count && i !== from; i -= step) if (enabled(i)) return i;
  return from;
}

// Whether a key press is one the list takes: with Ctrl, Alt or Shift the
// keys stay the window's (Alt+Down to the next comment, Shift to select).
export function isRovingPress(e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }): boolean {
  return !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
}

// The step Left or Right takes along a row: the row runs from the right in a
// right-to-left interface, so Left goes on to the next entry as the eye sees it.
const alongRow = (key: string, rtl: boolean): 1 | -1 => ((key === 'ArrowRight') !== rtl ? 1 : -1);

export interface Cell {
  row: number;
  col: number;
}

// The cell a key moves the focus to in a grid of `rows` rows of `cols`
// cells (a list whose entries each hold a few buttons): Up, Down and the
// page keys go from row to row in the same column, Left and Right along the
// row, Home and End to its ends, and with Ctrl to the grid's first and last
// cells. In a right-to-left interface the row runs from the right, so Left
// goes on to the next cell, as the eye sees it.
export function gridTarget(
  e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean },
  from: Cell,
  rows: number,
  cols: number,
  page: number,
  rtl: boolean,
): Cell | null {
  if (e.altKey || e.shiftKey || rows <= 0 || cols <= 0) return null;
  const mod = e.ctrlKey || e.metaKey;
  switch (e.key) {
    case 'ArrowRight':
    case 'ArrowLeft': {
      if (mod) return null;
      return { row: from.row, col: Math.max(0, Math.min(cols - 1, from.col + alongRow(e.key, rtl))) };
    }
    case 'Home':
      return mod ? { row: 0, col: 0 } : { row: from.row, col: 0 };
    case 'End':
      return mod ? { row: rows - 1, col: cols - 1 } : { row: from.row, col: cols - 1 };
    default: {
      if (mod) return null;
      const row = rovingTarget(e.key, from.row, rows, page);
      return row === null ? null : { row, col: from.col };
    }
  }
}

// The entry a key moves the focus to in `count` entries that flow in rows of
// `cols` (the organiser's pages, as many to a row as the width takes), from
// entry `from`, `page` rows to a view. The keys are the grid's, but Left and
// Right go on across the end of a row, as the pages read on from one row to
// the next, and a column the last, shorter row lacks ends at the last entry.
export function flowTarget(
  e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean },
  from: number,
  count: number,
  cols: number,
  page: number,
  rtl: boolean,
): number | null {
  if (count <= 0 || cols <= 0) return null;
  const plain = { ...e, shiftKey: false };
  if ((e.key === 'ArrowRight' || e.key === 'ArrowLeft') && !e.altKey && !e.ctrlKey && !e.metaKey)
    return Math.max(0, Math.min(count - 1, from + alongRow(e.key, rtl)));
  const cell = gridTarget(plain, { row: Math.floor(from / cols), col: from % cols }, Math.ceil(count / cols), cols, page, rtl);
  return cell === null ? null : Math.min(count - 1, cell.row * cols + cell.col);
}
