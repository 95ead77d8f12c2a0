// The control of a drop-down or a list box in the form overlay, AcroForm or
// XFA: its rows by choiceRows, its chosen rows set on the element itself.
// React's own rule for a select whose value matches none of its options
// marks the first option chosen, so a list holding a value that is none of
// its items (or nothing) showed its first item as the value, and a click on
// that item changed nothing and wrote nothing. The field's value is written
// only when the user changes the choice.
import { useLayoutEffect, useRef } from 'react';
import { choiceRows, type ChoiceItem } from './choiceRows';

export type ChoiceShape = 'dropdown' | 'list' | 'multiple';

interface Props {
  // The props every control of the overlay takes (class, box, title, keys).
  common: Record<string, unknown> & { className: string };
  label: string;
  shape: ChoiceShape;
  items: readonly ChoiceItem[];
  held: readonly string[];
  labelOf(value: string): string;
  readOnly: boolean;
  // The values of the rows the user has chosen, in the rows' order.
  onPick(values: string[]): void;
}

export function ChoiceSelect({ common, label, shape, items, held, labelOf, readOnly, onPick }: Props) {
  const { rows, chosen } = choiceRows(items, held, { blank: shape === 'dropdown', labelOf });
  const select = useRef<HTMLSelectElement>(null);
  // Items keep their keys while a held value's row comes and goes.
  const firstItem = rows.length - items.length;
  // The element holds the choice, not React: set after every render.
  useLayoutEffect(() => {
    const element = select.current;
    if (!element) return;
    const marked = new Set(chosen);
    Array.from(element.options).forEach((option, index) => {
      option.selected = marked.has(index);
    });
    if (marked.size === 0) element.selectedIndex = -1;
  });
  const className = shape === 'dropdown' ? `${common.className} dropdown` : shape === 'list' ? `${common.className} list` : common.className;
  return (
    <select
      {...common}
      ref={select}
      className={className}
      aria-label={label}
      multiple={shape === 'multiple'}
      size={shape === 'list' ? Math.max(2, rows.length) : undefined}
      disabled={readOnly}
      onChange={(e) => onPick(Array.from(e.currentTarget.selectedOptions, (o) => o.value))}
    >
      {rows.map((row, index) => (
        <option key={index >= firstItem ? `item:${index - firstItem}` : row.held ? `held:${row.value}` : 'blank'} value={row.value} data-held={row.held ? '' : undefined}>
          {row.label}
        </option>
      ))}
    </select>
  );
}
