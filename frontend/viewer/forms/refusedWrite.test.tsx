// A write the core refuses: the control shows what the field holds again,
// not the text the file never got, and the user is told why (the command's
// failure notice).
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { subscribeCommandFailures, type AppError } from '../../engine/errors';
import { acroFormField, acroWidget } from '../testing/formFields';
import { AcroFormOverlay } from './AcroFormOverlay';
import { useAcroFormFill } from './useAcroFormFill';

const REFUSAL = "Could not fill field 'twin': form field 'twin' is read-only";

// Two fields named "twin", the first read-only; the core refuses every fill.
const model = [
  acroFormField({ name: 'twin', value: 'locked', readOnly: true, widgets: [acroWidget([10, 60, 110, 80])] }),
  acroFormField({ name: 'twin', value: 'stored', widgets: [acroWidget([10, 30, 110, 50])] }),
];
const asked: string[] = [];

beforeEach(() => {
  asked.length = 0;
  window.__FOLIVANE_IPC__ = {
    transport: 'scheme',
    listen: () => Promise.resolve(() => undefined),
    invoke: (name: string) => {
      asked.push(name);
      if (name === 'get_form_model') return Promise.resolve(model);
      if (name === 'set_form_value') return Promise.reject(REFUSAL);
      return Promise.resolve(null);
    },
  };
});
afterEach(() => {
  cleanup();
  delete window.__FOLIVANE_IPC__;
});

function Form() {
  const fill = useAcroFormFill({ documentId: 'd', enabled: true, revision: 0, onEdited: () => undefined, goToPage: () => undefined });
  return <AcroFormOverlay fill={fill} pageIndex={0} pageHeight={200} zoom={1} highlight={false} />;
}

const values = () => screen.getAllByLabelText('twin').map((c) => (c as HTMLInputElement).value);

test('a refused fill shows the stored value again and tells the refusal', async () => {
  const told: AppError[] = [];
  const stop = subscribeCommandFailures((e) => told.push(e));
  try {
    render(<Form />);
    await waitFor(() => expect(values()).toEqual(['locked', 'stored']));
    const second = screen.getAllByLabelText('twin')[1];
    fireEvent.focus(second);
    fireEvent.change(second, { target: { value: 'typed' } });
    fireEvent.blur(second);
    await waitFor(() => expect(asked).toContain('set_form_value'));
    await waitFor(() => expect(values()).toEqual(['locked', 'stored']));
    expect(told.map((e) => e.title)).toEqual([REFUSAL]);
  } finally {
    stop();
  }
});
