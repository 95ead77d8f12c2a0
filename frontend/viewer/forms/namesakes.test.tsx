// Distinct fields that share a name (a form whose pages were copied in with
// their fields): each control shows what its own field holds, typing in one
// leaves the others as they are, and once the core has written the value
// into the others of the name (those of the same kind, not read-only) each
// shows what it now holds.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { acroFormField, acroWidget } from '../testing/formFields';
import { AcroFormOverlay } from './AcroFormOverlay';
import { acroFieldKeys, type AcroFormField } from './acroForm';
import { useAcroFormFill } from './useAcroFormFill';

const core = vi.hoisted(() => ({
  model: [] as unknown[],
  writes: [] as Array<{ request: unknown; answer(report: unknown): void }>,
}));
vi.mock('../../engine/bridge', () => ({
  invokeCommand: vi.fn((command: string, args: { request: unknown }) => {
    if (command === 'get_form_model') return Promise.resolve(core.model);
    return new Promise((resolve) => core.writes.push({ request: args.request, answer: resolve }));
  }),
}));

afterEach(cleanup);

const text = (value: string, rect: [number, number, number, number], over: Partial<AcroFormField> = {}) =>
  acroFormField({ name: 'Text Box 1', value, widgets: [acroWidget(rect)], ...over });
const radio = (value: string, y: number) =>
  acroFormField({
    name: 'r1',
    value,
    kind: { type: 'radioGroup', options: ['1', '2'] },
    widgets: [acroWidget([10, y, 20, y + 10], { onState: '1' }), acroWidget([30, y, 40, y + 10], { onState: '2' })],
  });
// Three fields named "Text Box 1" on one page, the last read-only, and two
// radio groups named "r1".
const model = () => [
  text('first', [10, 60, 110, 80]),
  text('second', [10, 30, 110, 50]),
  text('kept', [10, 0, 110, 20], { readOnly: true }),
  radio('1', 100),
  radio('2', 120),
];

function Form({ onPagesChanged }: { onPagesChanged(pages: number[]): void }) {
  const fill = useAcroFormFill({ documentId: 'd', enabled: true, revision: 0, onEdited: () => undefined, onPagesChanged, goToPage: () => undefined });
  return <AcroFormOverlay fill={fill} pageIndex={0} pageHeight={200} zoom={1} highlight={false} />;
}

beforeEach(() => {
  core.model = model();
  core.writes = [];
});

const values = () => screen.getAllByLabelText('Text Box 1').map((c) => (c as HTMLInputElement).value);
const radios = () => screen.getAllByRole('radio').map((r) => (r as HTMLInputElement).checked);

test('the keys: a name once, then the name with its place among its namesakes', () => {
  expect(acroFieldKeys(model())).toEqual(['Text Box 1', 'Text Box 1\u001f1', 'Text Box 1\u001f2', 'r1', 'r1\u001f1']);
});

test('fields of one name show their own values, apart while typed in, and what the core wrote once written', async () => {
  const onPagesChanged = vi.fn();
  render(<Form onPagesChanged={onPagesChanged} />);
  await waitFor(() => expect(values()).toEqual(['first', 'second', 'kept']));
  expect(radios()).toEqual([true, false, false, true]);

  const second = screen.getAllByLabelText('Text Box 1')[1];
  fireEvent.focus(second);
  fireEvent.change(second, { target: { value: 'Typed' } });
  expect(values()).toEqual(['first', 'Typed', 'kept']);
  fireEvent.blur(second);
  await waitFor(() => expect(core.writes).toHaveLength(1));
  expect(core.writes[0].request).toEqual({ kind: 'text', name: 'Text Box 1', value: 'Typed' });

  // The core wrote both fields of the kind that are not read-only.
  core.model = model().map((f, i) => (i < 2 ? { ...f, value: 'Typed' } : f));
  await act(async () => core.writes[0].answer({ updated: [], failed: [], fieldsChanged: 2 }));
  await waitFor(() => expect(values()).toEqual(['Typed', 'Typed', 'kept']));
  expect(onPagesChanged).toHaveBeenCalledWith([0]);

  // A button of the second group changes that group alone.
  fireEvent.click(screen.getAllByRole('radio')[2]);
  await waitFor(() => expect(core.writes).toHaveLength(2));
  expect(radios()).toEqual([true, false, true, false]);
});

test('a value typed into a namesake before the core wrote the first one in is kept, shown and written', async () => {
  render(<Form onPagesChanged={() => undefined} />);
  await waitFor(() => expect(values()).toEqual(['first', 'second', 'kept']));
  const [first, second] = screen.getAllByLabelText('Text Box 1');
  fireEvent.focus(first);
  fireEvent.change(first, { target: { value: 'Typed' } });
  fireEvent.blur(first);
  await waitFor(() => expect(core.writes).toHaveLength(1));
  // The next field of the name is typed in and left while the first write
  // is still unanswered: its own write waits behind it.
  fireEvent.focus(second);
  fireEvent.change(second, { target: { value: 'Mine' } });
  fireEvent.blur(second);

  // The first write's answer reads back what the core had then: both
  // "Typed". The second field keeps showing what was typed into it.
  core.model = model().map((f, i) => (i < 2 ? { ...f, value: 'Typed' } : f));
  await act(async () => core.writes[0].answer({ updated: [], failed: [], fieldsChanged: 2 }));
  await waitFor(() => expect(core.writes).toHaveLength(2));
  expect(values()).toEqual(['Typed', 'Mine', 'kept']);
  expect(core.writes[1].request).toEqual({ kind: 'text', name: 'Text Box 1', value: 'Mine' });

  core.model = model().map((f, i) => (i < 2 ? { ...f, value: 'Mine' } : f));
  await act(async () => core.writes[1].answer({ updated: [], failed: [], fieldsChanged: 2 }));
  await waitFor(() => expect(values()).toEqual(['Mine', 'Mine', 'kept']));
});
