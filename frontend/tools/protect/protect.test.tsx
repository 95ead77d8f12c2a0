import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { TaskBar, TaskQueueProvider } from '../tasks';
import { ProtectPanel } from './ProtectPanel';
import { decryptForm, replacesOpenDocument } from './protectModel';
import { WatermarkPanel } from './WatermarkPanel';

let fake: FakeIpc | null = null;
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  vi.restoreAllMocks();
});

const withTasks = (node: React.ReactNode) =>
  render(
    <TaskQueueProvider>
      {node}
      <TaskBar />
    </TaskQueueProvider>,
  );
const taskLabels = () => [...document.querySelectorAll('.task-label')].map((l) => l.textContent);
const calls = (name: string) => fake!.calls.filter((c) => c.name === name);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

function protect(filePath: string | null = '/d/report.pdf', isDesktop = true) {
  const props = { onDocumentRefreshed: vi.fn(), onDocumentMutated: vi.fn(), onDocumentEdited: vi.fn() };
  withTasks(<ProtectPanel isDesktop={isDesktop} filePath={filePath} {...props} />);
  return props;
}
const removalState = async (state: string) =>
  waitFor(() => expect(screen.getByTestId('protect-panel').dataset.removalState).toBe(state));

describe('protect model', () => {
  it.each([
    ['ready', 'protect.removePasswordReady', false, [true, true]],
    ['not-protected', 'protect.removePasswordNotProtected', false, [false, false]],
    ['needs-owner-password', 'protect.removePasswordHelp', true, [false, true]],
    [null, 'protect.removePasswordHelp', true, [false, true]],
  ] as const)('state %s: %s, field %s, submit with "" and "o" %j', (state, helpKey, asks, submit) => {
    const form = decryptForm(state);
    expect([form.helpKey, form.asksPassword, [form.canSubmit(''), form.canSubmit('o')]]).toEqual([helpKey, asks, submit]);
  });

  it.each([
    ['/d/report.pdf', '/d/report.pdf', true],
    ['/d//./report.pdf', '/d/report.pdf', true],
    ['/d/x/../report.pdf', '/d/report.pdf', true],
    ['C:\\d\\report.pdf', 'C:/d/report.pdf', true],
    ['/d/report-protected.pdf', '/d/report.pdf', false],
    ['/d/report.pdf', null, false],
  ])('%s over %s replaces the open document: %s', (out, open, same) => expect(replacesOpenDocument(out, open)).toBe(same));
});

describe('protect panel', () => {
  it('writes a copy with an empty owner password, empties the fields and only refreshes the pages', async () => {
    fake = installFakeIpc({
      password_removal_state: () => 'not-protected',
      'plugin:dialog|save': () => '/d/report-protected.pdf',
      encrypt_pdf: () => null,
    });
    const props = protect();
    await removalState('not-protected');
    expect(button('Encrypt…').disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('User password'), { target: { value: 'u1' } });
    fireEvent.click(button('Encrypt…'));
    await waitFor(() => expect(taskLabels()).toContain('PDF encrypted'));
    expect(calls('plugin:dialog|save')[0].args).toEqual({ defaultPath: '/d/report-protected.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(calls('encrypt_pdf')[0].args).toEqual({
      userPassword: 'u1',
      ownerPassword: '',
      outputPath: '/d/report-protected.pdf',
      permissions: ['print', 'printHighQuality', 'modify', 'copy', 'annotate', 'fillForms', 'accessibility', 'assemble'],
    });
    expect((screen.getByPlaceholderText('User password') as HTMLInputElement).value).toBe('');
    expect(props.onDocumentRefreshed).toHaveBeenCalledTimes(1);
    expect(props.onDocumentMutated).not.toHaveBeenCalled();
    expect(props.onDocumentEdited).not.toHaveBeenCalled();
  });

  it('refuses the open document as the copy, and reports a failed encryption as the task error', async () => {
    let target = '/d/./report.pdf';
    fake = installFakeIpc({
      password_removal_state: () => 'not-protected',
      'plugin:dialog|save': () => target,
      encrypt_pdf: () => reject('Failed to write encrypted PDF: no space'),
    });
    protect();
    fireEvent.change(screen.getByPlaceholderText('User password'), { target: { value: 'u' } });
    fireEvent.click(button('Encrypt…'));
    await screen.findByText('Choose another file: the protected copy cannot replace the open document.');
    expect(calls('encrypt_pdf')).toEqual([]);
    expect(taskLabels()).toEqual([]);
    target = '/d/copy.pdf';
    fireEvent.click(button('Encrypt…'));
    await waitFor(() => expect(taskLabels()).toContain('Encryption failed'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByPlaceholderText('User password') as HTMLInputElement).value).toBe('u');
  });

  it('a cancelled dialog sends nothing; without a file path the copy is "protected.pdf"', async () => {
    fake = installFakeIpc({ password_removal_state: () => 'not-protected', 'plugin:dialog|save': () => null });
    protect(null);
    fireEvent.change(screen.getByPlaceholderText('User password'), { target: { value: 'u' } });
    fireEvent.click(button('Encrypt…'));
    await waitFor(() => expect(calls('plugin:dialog|save').length).toBe(1));
    expect(calls('plugin:dialog|save')[0].args.defaultPath).toBe('protected.pdf');
    await waitFor(() => expect(button('Encrypt…').disabled).toBe(false));
    expect(calls('encrypt_pdf')).toEqual([]);
  });

  it('"ready" decrypts without a password, marks the document edited and asks the state again', async () => {
    const states = ['ready', 'not-protected'];
    fake = installFakeIpc({ password_removal_state: () => states.shift(), decrypt_pdf: () => null });
    const props = protect();
    await removalState('ready');
    expect(screen.getByText(/You opened this file with the owner password/)).toBeTruthy();
    expect(screen.queryByLabelText('Owner (permissions) password')).toBeNull();
    fireEvent.click(button('Decrypt'));
    await waitFor(() => expect(taskLabels()).toContain('PDF decrypted'));
    expect(calls('decrypt_pdf')[0].args).toEqual({});
    expect(props.onDocumentMutated).toHaveBeenCalled();
    expect(props.onDocumentEdited).toHaveBeenCalled();
    await removalState('not-protected');
    expect(calls('password_removal_state').length).toBe(2);
    expect(button('Decrypt').disabled).toBe(true);
  });

  it('"needs-owner-password" asks for the owner password; a wrong one fails and the state is asked again', async () => {
    fake = installFakeIpc({
      password_removal_state: () => 'needs-owner-password',
      decrypt_pdf: () => reject('password-incorrect: that password does not open this PDF.'),
    });
    const props = protect();
    await removalState('needs-owner-password');
    expect(button('Decrypt').disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Owner (permissions) password'), { target: { value: 'nope' } });
    fireEvent.click(button('Decrypt'));
    await waitFor(() => expect(taskLabels()).toContain('Decryption failed'));
    expect(calls('decrypt_pdf')[0].args).toEqual({ password: 'nope' });
    await waitFor(() => expect(calls('password_removal_state').length).toBe(2));
    expect(props.onDocumentMutated).not.toHaveBeenCalled();
  });

  it('a failed state query is written to the console and counts as unknown', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fake = installFakeIpc({ password_removal_state: () => reject('no document') });
    protect();
    await waitFor(() => expect(error).toHaveBeenCalledWith('password_removal_state failed:', 'no document'));
    expect(screen.getByTestId('protect-panel').dataset.removalState).toBe('unknown');
    expect(screen.getByLabelText('Owner (permissions) password')).toBeTruthy();
  });

  it('outside the desktop runtime every button stays disabled and nothing is asked', () => {
    fake = installFakeIpc();
    protect('/d/report.pdf', false);
    fireEvent.change(screen.getByPlaceholderText('User password'), { target: { value: 'u' } });
    fireEvent.change(screen.getByLabelText('Owner (permissions) password'), { target: { value: 'o' } });
    expect([button('Encrypt…').disabled, button('Decrypt').disabled]).toEqual([true, true]);
    expect(fake.calls.filter((c) => c.name === 'password_removal_state')).toEqual([]);
  });
});

describe('watermark panel', () => {
  it('sends the trimmed text at the lowest opacity step and marks the document edited', async () => {
    fake = installFakeIpc({ add_watermark: () => ({ pages: [] }) });
    const mutated = vi.fn();
    const edited = vi.fn();
    withTasks(<WatermarkPanel isDesktop onDocumentMutated={mutated} onDocumentEdited={edited} />);
    expect(screen.getByTestId('watermark-opacity').textContent).toBe('Opacity: 30%');
    // The text field is named by a label on screen, as the panel's other fields are.
    const field = screen.getByRole('textbox');
    expect(field.closest('label')?.textContent).toBe('Watermark text');
    expect(field.getAttribute('aria-label')).toBeNull();
    fireEvent.change(screen.getByLabelText('Watermark text'), { target: { value: '   ' } });
    expect(button('Apply watermark').disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Watermark text'), { target: { value: '  CONFIDENTIAL ' } });
    fireEvent.change(screen.getByRole('slider'), { target: { value: '5' } });
    expect(screen.getByTestId('watermark-opacity').textContent).toBe('Opacity: 5%');
    fireEvent.click(button('Apply watermark'));
    await waitFor(() => expect(taskLabels()).toContain('Watermark added'));
    expect(calls('add_watermark')[0].args).toEqual({ text: 'CONFIDENTIAL', opacity: 0.05, overContent: false });
    // Over the page content when the user asks.
    fireEvent.click(screen.getByTestId('watermark-over-content'));
    fireEvent.click(button('Apply watermark'));
    await waitFor(() => expect(calls('add_watermark')).toHaveLength(2));
    expect(calls('add_watermark')[1].args).toMatchObject({ overContent: true });
    await waitFor(() => expect([mutated.mock.calls.length, edited.mock.calls.length]).toEqual([2, 2]));
    const slider = screen.getByRole('slider') as HTMLInputElement;
    expect([slider.min, slider.max, slider.step]).toEqual(['5', '100', '5']);
  });

  it('a failure is the task error and changes nothing', async () => {
    fake = installFakeIpc({ add_watermark: () => reject('No document open') });
    const mutated = vi.fn();
    withTasks(<WatermarkPanel isDesktop onDocumentMutated={mutated} onDocumentEdited={vi.fn()} />);
    fireEvent.change(screen.getByLabelText('Watermark text'), { target: { value: 'DRAFT' } });
    fireEvent.click(button('Apply watermark'));
    await waitFor(() => expect(taskLabels()).toContain('Watermark failed'));
    expect(mutated).not.toHaveBeenCalled();
  });
});
