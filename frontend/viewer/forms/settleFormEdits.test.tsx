import { cleanup, fireEvent, render } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { AcroFormOverlay } from './AcroFormOverlay';
import type { AcroFormField, ShownValue } from './acroForm';
import { SerialQueue, settleFormEdits } from './fillPieces';
import type { AcroFormFill } from './useAcroFormFill';
import { acroFormField, acroWidget } from '../testing/formFields';

afterEach(cleanup);

// Each write waits for the test to answer it, as a write waits for the core.
interface Writes {
  made: Array<[string, ShownValue]>;
  answered: Array<[string, ShownValue]>;
  answer: Array<() => void>;
}

function Overlay({ fields, writes }: { fields: AcroFormField[]; writes: Writes }) {
  const [shown, setShown] = useState<Record<string, ShownValue>>(Object.fromEntries(fields.map((f) => [f.name, ''])));
  const committed = useRef<Record<string, ShownValue>>({ ...shown });
  const queue = useRef(new SerialQueue());
  const fill = {
    fields,
    loaded: true,
    shown,
    order: fields.map((f) => f.name),
    committedOf: (name: string) => committed.current[name],
    setShown: (name: string, value: ShownValue) => setShown((s) => ({ ...s, [name]: value })),
    commit: (name: string, value: ShownValue) => {
      committed.current = { ...committed.current, [name]: value };
      setShown((s) => ({ ...s, [name]: value }));
      writes.made.push([name, value]);
      void queue.current.run(
        () =>
          new Promise<void>((resolve) =>
            writes.answer.push(() => {
              writes.answered.push([name, value]);
              resolve();
            }),
          ),
      );
    },
    move: (from: string | null, delta: number) => {
      const order = fields.map((f) => f.name);
      const to = order[(order.indexOf(from ?? '') + delta + order.length) % order.length];
      document.querySelector<HTMLElement>(`[data-form-field="${to}"]`)?.focus();
    },
  } as unknown as AcroFormFill;
  return <AcroFormOverlay fill={fill} pageIndex={0} pageHeight={200} zoom={1} highlight={false} />;
}

const textField = (name: string, y: number) => acroFormField({ name, widgets: [acroWidget([10, y, 110, y + 20])] });
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('a text typed in a field and not left yet', () => {
  test('is written by the settling before a save, which waits for the write to be answered; the field keeps the focus', async () => {
    const writes: Writes = { made: [], answered: [], answer: [] };
    const { getByLabelText } = render(<Overlay fields={[textField('name', 150), textField('city', 100)]} writes={writes} />);
    const control = getByLabelText('name') as HTMLInputElement;
    control.focus();
    fireEvent.change(control, { target: { value: 'Typed then saved' } });
    expect(writes.made).toEqual([]);

    let settled: boolean | null = null;
    const settling = settleFormEdits().then((wrote) => (settled = wrote));
    expect(writes.made).toEqual([['name', 'Typed then saved']]);
    expect(document.activeElement).toBe(control);
    await flush();
    expect(settled).toBe(null);
    writes.answer.shift()?.();
    await settling;
    expect(settled).toBe(true);
    expect(writes.answered).toEqual([['name', 'Typed then saved']]);
    // Settled again, nothing is written twice.
    expect(await settleFormEdits()).toBe(false);
    expect(writes.made).toHaveLength(1);
  });

  test('with no field focused and no write pending, the settling writes nothing', async () => {
    const writes: Writes = { made: [], answered: [], answer: [] };
    render(<Overlay fields={[textField('name', 150)]} writes={writes} />);
    expect(await settleFormEdits()).toBe(false);
    expect(writes.made).toEqual([]);
  });

  test('Tab in the only field to fill writes its text, and the focus stays in it', () => {
    const writes: Writes = { made: [], answered: [], answer: [] };
    const { getByLabelText } = render(<Overlay fields={[textField('only', 150)]} writes={writes} />);
    const control = getByLabelText('only') as HTMLInputElement;
    control.focus();
    fireEvent.change(control, { target: { value: 'Filled after certify' } });
    fireEvent.keyDown(control, { key: 'Tab' });
    expect(writes.made).toEqual([['only', 'Filled after certify']]);
    expect(document.activeElement).toBe(control);
    writes.answer.splice(0).forEach((a) => a());
  });
});
