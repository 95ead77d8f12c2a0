// The rows a drop-down or a list box of the form overlay shows for the value
// its field holds, and which of them are chosen: one rule for AcroForm and
// XFA fields, drop-downs and lists alike.
//
// A held value that is none of the items (set by a script, by the producer,
// or by a list the form's scripts fill in) is shown as it is, in a row of its
// own before the items: the control hides the page's drawing of the value,
// and an item shown chosen in its place would read as the field's value
// while the field holds another. A drop-down has a blank row first, chosen
// when the field holds nothing; a list shows no row chosen then.

export interface ChoiceItem {
  // What the field holds when the item is chosen (an export or save text).
  value: string;
  // The item's text as the field's font draws it.
  label: string;
}

export interface ChoiceRow extends ChoiceItem {
  // Shown for a held value that is none of the items; not an item itself.
  held: boolean;
}

export interface ChoiceRows {
  rows: ChoiceRow[];
  // Indices into rows, ascending.
  chosen: number[];
}

export function choiceRows(items: readonly ChoiceItem[], held: readonly string[], { blank, labelOf }: { blank: boolean; labelOf(value: string): string }): ChoiceRows {
  const rows: ChoiceRow[] = blank ? [{ value: '', label: '', held: false }] : [];
  const values = new Set(items.map((i) => i.value));
  const wanted = new Set(held.filter((v) => v !== ''));
  for (const value of wanted) if (!values.has(value)) rows.push({ value, label: labelOf(value), held: true });
  for (const item of items) rows.push({ ...item, held: false });
  // The first row of each wanted value: items sharing a value are one choice.
  const chosen: number[] = [];
  const seen = new Set<string>();
  rows.forEach((row, index) => {
    if (row.value !== '' && wanted.has(row.value) && !seen.has(row.value)) {
      seen.add(row.value);
      chosen.push(index);
    }
  });
  if (blank && chosen.length === 0) chosen.push(0);
  return { rows, chosen };
}
