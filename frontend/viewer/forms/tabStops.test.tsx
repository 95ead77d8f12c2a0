import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useMemo, useRef } from 'react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { AcroFormOverlay } from './AcroFormOverlay';
import { acroTabStops, type AcroFormField } from './acroForm';
import { useFieldFocus } from './fillPieces';
import type { AcroFormFill } from './useAcroFormFill';
import { acroFormField, acroWidget } from '../testing/formFields';

afterEach(cleanup);
// The test document has neither CSS.escape (the names here need no
// escaping) nor scrolling.
beforeAll(() => {
  Element.prototype.scrollIntoView ??= () => undefined;
  if (typeof globalThis.CSS?.escape !== 'function') vi.stubGlobal('CSS', { escape: (s: string) => s.replace(/["\\]/g, '\\$&') });
});

// The window around the pages: a toolbar before them, a panel after, and
// the pages 1 and 4 of a form whose two fields on page 1 share their names
// with two other fields on page 4.
function Window({ fields, shownPages }: { fields: AcroFormField[]; shownPages: number[] }) {
  const latest = useRef({ goToPage: (page: number) => shownPages.push(page) });
  const stops = useMemo(() => acroTabStops(fields), [fields]);
  const order = stops.map((s) => s.key);
  const { move, focusField } = useFieldFocus(order, (stop) => stops.find((s) => s.key === stop)?.page, latest);
  const fill = {
    fields,
    loaded: true,
    shown: {},
    order,
    committedOf: () => '',
    setShown: () => undefined,
    commit: () => undefined,
    move,
    focusField,
  } as unknown as AcroFormFill;
  return (
    <div>
      <button type="button">Toolbar</button>
      {[0, 3].map((page) => (
        <section key={page} data-page={page}>
          <AcroFormOverlay fill={fill} pageIndex={page} pageHeight={800} zoom={1} highlight={false} />
        </section>
      ))}
      <button type="button">Panel</button>
    </div>
  );
}

const text = (name: string, page: number, y: number) => acroFormField({ name, widgets: [acroWidget([72, y, 190, y + 15], { pageIndex: page })] });
const fields = [text('Text Box 1', 0, 700), text('Text Box 2', 0, 600), text('Text Box 1', 3, 700), text('Text Box 2', 3, 600)];

function controls(container: HTMLElement, page: number): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(`[data-page="${page}"] [data-form-name]`));
}

describe('Tab in a form whose fields share names across pages', () => {
  test('goes to the next widget itself: the field of that name on page 4, whose page is shown', () => {
    const shownPages: number[] = [];
    const { container } = render(<Window fields={fields} shownPages={shownPages} />);
    const [first, second] = controls(container, 0);
    const [fourthFirst, fourthSecond] = controls(container, 3);
    first.focus();
    fireEvent.keyDown(first, { key: 'Tab' });
    expect(document.activeElement).toBe(second);
    expect(shownPages).toEqual([0]);
    fireEvent.keyDown(second, { key: 'Tab' });
    expect(document.activeElement).toBe(fourthFirst);
    expect(shownPages).toEqual([0, 3]);
    fireEvent.keyDown(fourthFirst, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(second);
    expect(shownPages).toEqual([0, 3, 0]);
    fourthSecond.focus();
    fireEvent.keyDown(fourthSecond, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(fourthFirst);
  });

  test('past the last field Tab leaves for the panel, and Shift+Tab before the first for the toolbar', () => {
    const { container, getByText } = render(<Window fields={fields} shownPages={[]} />);
    const last = controls(container, 3)[1];
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(document.activeElement).toBe(getByText('Panel'));
    const first = controls(container, 0)[0];
    first.focus();
    fireEvent.keyDown(first, { key: 'Shift' });
    fireEvent.keyDown(first, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(getByText('Toolbar'));
  });

  test('with nothing else to focus in the window, the order comes round to the first field', () => {
    const shownPages: number[] = [];
    const { container, getByText } = render(<Window fields={fields} shownPages={shownPages} />);
    act(() => {
      for (const name of ['Toolbar', 'Panel']) (getByText(name) as HTMLButtonElement).disabled = true;
    });
    const last = controls(container, 3)[1];
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(document.activeElement).toBe(controls(container, 0)[0]);
  });
});
