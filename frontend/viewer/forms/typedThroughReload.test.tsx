// A field typed in while the form model is read again (every page redrawn
// after the form's scripts were allowed and run) keeps what was typed, and
// leaving it writes the text.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { acroFormField, acroWidget } from '../testing/formFields';
import { AcroFormOverlay } from './AcroFormOverlay';
import { useAcroFormFill } from './useAcroFormFill';

const core = vi.hoisted(() => ({
  model: [] as unknown[],
  loads: [] as Array<(model: unknown) => void>,
  writes: [] as unknown[],
}));
vi.mock('../../engine/bridge', () => ({
  invokeCommand: vi.fn((command: string, args: { request: unknown }) => {
    if (command === 'get_form_model') return new Promise((resolve) => core.loads.push(resolve));
    core.writes.push(args.request);
    return Promise.resolve({ updated: [], failed: [], fieldsChanged: 1 });
  }),
}));

afterEach(cleanup);
beforeEach(() => {
  core.model = [acroFormField({ name: 'a', value: '', widgets: [acroWidget([10, 60, 110, 80])] }), acroFormField({ name: 'b', value: 'kept', widgets: [acroWidget([10, 30, 110, 50])] })];
  core.loads = [];
  core.writes = [];
});

function Form({ documentId, revision }: { documentId: string; revision: number }) {
  const fill = useAcroFormFill({ documentId, enabled: true, revision, onEdited: () => undefined, goToPage: () => undefined });
  return <AcroFormOverlay fill={fill} pageIndex={0} pageHeight={200} zoom={1} highlight={false} />;
}

const control = (name: string) => screen.getByLabelText(name) as HTMLInputElement;

test('text typed while the model is read again stays shown and is written when the field is left', async () => {
  const { rerender } = render(<Form documentId="d" revision={0} />);
  await waitFor(() => expect(core.loads).toHaveLength(1));
  await act(async () => core.loads.shift()!(core.model));
  await waitFor(() => expect(control('b').value).toBe('kept'));

  fireEvent.focus(control('a'));
  fireEvent.change(control('a'), { target: { value: '2' } });
  // The run's redraw reads the model again; it answers before the field is left.
  rerender(<Form documentId="d" revision={1} />);
  await waitFor(() => expect(core.loads).toHaveLength(1));
  await act(async () => core.loads.shift()!(core.model));
  expect(control('a').value).toBe('2');
  expect(control('b').value).toBe('kept');

  fireEvent.blur(control('a'));
  await waitFor(() => expect(core.writes).toEqual([{ kind: 'text', name: 'a', value: '2' }]));
});

test('another document read in shows its own values, nothing typed in the one before', async () => {
  const { rerender } = render(<Form documentId="d" revision={0} />);
  await waitFor(() => expect(core.loads).toHaveLength(1));
  await act(async () => core.loads.shift()!(core.model));
  fireEvent.focus(control('a'));
  fireEvent.change(control('a'), { target: { value: 'typed' } });
  rerender(<Form documentId="e" revision={0} />);
  await waitFor(() => expect(core.loads).toHaveLength(1));
  await act(async () => core.loads.shift()!(core.model));
  await waitFor(() => expect(control('a').value).toBe(''));
});
