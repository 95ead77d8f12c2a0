// The rows of the shortcut table that belong to other views: each view
// registers its handler while it is shown (the organise view), while
// something is selected (an annotation, a text target), or while it is open
// (the inline text editor, the search). The window key handler asks here.

export type OrganizeKey = 'delete' | 'rotate' | 'escape' | 'select-all';
export type AnnotationKey = { kind: 'delete' } | { kind: 'move'; dx: number; dy: number };

export interface KeyRows {
  // The organise view: acts on its page selection.
  organize?: (key: OrganizeKey) => void;
  // A selected annotation: delete it or move it by points.
  annotation?: (key: AnnotationKey) => void;
  // The inline text editor is open (Escape is its own).
  editing?: true;
  // A text target is selected: Enter begins editing it.
  textTarget?: { enterEditing(): void };
  // The page text: select all, copy the selection.
  text?: { selectAll(): void; copySelection?(): boolean };
  // The search: open it; next and previous result while it shows results.
  search?: { open(): void; isOpen(): boolean; hasResults(): boolean; next(): void; previous(): void };
  // Comment navigation.
  comments?: { next(): void; previous(): void };
  // Form fields in the "forms" mode.
  forms?: { next(): void; previous(): void };
  // The document's undo history.
  history?: { undo(): void; redo(): void };
  // Deleting the page of a focused thumbnail (Delete or Backspace outside the organise view).
  pages?: { deletePage(page: number): void };
  // The organise view's page selection, for the page tools of the other
  // surfaces (the all-tools sheet): they act on it when pages are selected.
  pageSelection?: { count(): number; deleteSelection(): void; rotateSelection(rotation: 90 | 270): void };
  // The export dialog.
  exportDialog?: { open(): void };
}

const rows: KeyRows = {};

export function registerKeyRow<K extends keyof KeyRows>(kind: K, handler: NonNullable<KeyRows[K]>): () => void {
  rows[kind] = handler;
  return () => {
    if (rows[kind] === handler) delete rows[kind];
  };
}

export function keyRows(): Readonly<KeyRows> {
  return rows;
}
