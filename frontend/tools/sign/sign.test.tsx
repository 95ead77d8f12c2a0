import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { answerDiskChange, DISK_CHANGED } from '../../app/save/testing/diskChange';
import { TaskBar, TaskQueueProvider } from '../tasks';
import { SHELL_TOAST_EVENT } from '../toast';
import { EsignPanel, type EsignPanelProps } from './EsignPanel';
import { InitialsDialog } from './InitialsDialog';
import { asSignatureEntries, entryDetail, padPoint, reasonKey, signedFileName, signingTimeText, spacedFingerprint, verdictOf } from './signatureFonts';
import { SignaturePad } from './SignaturePad';

let fake: FakeIpc | null = null;
let toasts: string[] = [];
const onToast = (e: Event) => toasts.push(String((e as CustomEvent).detail));
beforeEach(() => {
  toasts = [];
  window.addEventListener(SHELL_TOAST_EVENT, onToast);
});
afterEach(() => {
  window.removeEventListener(SHELL_TOAST_EVENT, onToast);
  cleanup();
  fake?.remove();
  fake = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const calls = (name: string) => fake!.calls.filter((c) => c.name === name);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const taskLabels = () => [...document.querySelectorAll('.task-label')].map((l) => l.textContent);

function panel(overrides: Partial<EsignPanelProps> = {}) {
  const props: EsignPanelProps = {
    isDesktop: true,
    documentId: 'd1',
    filePath: '/docs/A.PDF',
    contentRevision: 0,
    author: '',
    pendingSignature: null,
    setPendingSignature: vi.fn(),
    onDocumentSigned: vi.fn(),
    ...overrides,
  };
  const view = render(
    <TaskQueueProvider>
      <EsignPanel {...props} />
      <TaskBar />
    </TaskQueueProvider>,
  );
  const rerender = (next: Partial<EsignPanelProps>) => {
    Object.assign(props, next);
    view.rerender(
      <TaskQueueProvider>
        <EsignPanel {...props} />
        <TaskBar />
      </TaskQueueProvider>,
    );
  };
  return { props, rerender };
}

describe('signing model', () => {
  it.each([
    ['/docs/A.PDF', '/docs/A-signed.pdf'],
    ['/docs/report.pdf', '/docs/report-signed.pdf'],
    ['C:\\x\\Report.Pdf', 'C:\\x\\Report-signed.pdf'],
    ['/docs/notes', '/docs/notes-signed.pdf'],
    ['/docs/', '/docs/document-signed.pdf'],
    [null, 'signed.pdf'],
  ])('the signed copy of %s is proposed as %s', (path, name) => {
    expect(signedFileName(path)).toBe(name);
  });

  it.each([
    [50, 20, 200, 90, [100, 160 * (20 / 90)]],
    [10, 10, 0, 0, [10, 10]],
    [400, 180, 400, 180, [400, 160]],
  ])('pad point (%d, %d) shown %d × %d', (x, y, w, h, want) => {
    const [px, py] = padPoint(x, y, w, h);
    expect(px).toBeCloseTo(want[0] as number);
    expect(py).toBeCloseTo(want[1] as number);
  });

  it('the usage-rights line follows the history, a signature its status and time', () => {
    const [rights, sig] = asSignatureEntries([
      { field_name: 'UR3', signer: null, valid: true, status: 'Usage rights present', timestamp: null, usage_rights: true },
      { field_name: 'Sig1', signer: 'Test Signer', valid: true, status: 'Signature is valid', timestamp: '2026-12-28T10:00:00Z', usage_rights: false },
    ]);
    expect(entryDetail(rights, false, 'gone')).toBe('Usage rights present');
    expect(entryDetail(rights, true, 'gone')).toBe('gone');
    expect(entryDetail(sig, true, 'gone')).toBe('Signature is valid — 2026-12-28T10:00:00Z');
  });

  it.each([
    [{ intact: true, trusted: true, changed_after: false, status: 'valid' }, 'valid'],
    [{ intact: true, trusted: true, changed_after: true, status: 'unknown: valid, but the document was changed after signing' }, 'changed'],
    [{ intact: true, trusted: false, changed_after: false, status: "unknown: the signer's certificate could not be verified" }, 'untrusted'],
    [{ intact: true, trusted: false, changed_after: true, status: 'unknown: …; the document was changed after signing' }, 'untrustedChanged'],
    [{ intact: false, trusted: false, changed_after: false, status: 'invalid: byte range digest mismatch — document modified' }, 'invalid'],
    [{ intact: false, trusted: false, changed_after: false, status: 'unknown: unsupported SubFilter' }, 'unknown'],
    // A certification that permits the later changes, or forbids them.
    [{ intact: true, trusted: true, changed_after: true, later_changes: 'permitted', status: 'valid' }, 'permitted'],
    [{ intact: true, trusted: false, changed_after: true, later_changes: 'permitted', status: "unknown: the signer's certificate could not be verified" }, 'untrustedPermitted'],
    [{ intact: true, trusted: true, changed_after: true, later_changes: 'forbidden', status: 'invalid: the document was changed after certification …' }, 'invalid'],
    [{ intact: true, trusted: true, changed_after: true, later_changes: 'unchecked', status: 'unknown: valid, but the document was changed after signing' }, 'changed'],
  ])('an entry %j shows as %s', (fields, verdict) => {
    const [entry] = asSignatureEntries([{ field_name: 'S', signer: 'A', valid: false, timestamp: null, usage_rights: false, ...fields }]);
    expect(verdictOf(entry)).toBe(verdict);
  });

  it('a change the certification forbids is named as such, whatever else the status says', () => {
    const [entry] = asSignatureEntries([
      { field_name: 'S', intact: true, trusted: true, changed_after: true, later_changes: 'forbidden', status: 'invalid: the document was changed after certification in a way the certification does not permit (annotations; it permits form filling and signing)' },
    ]);
    expect(reasonKey(entry)).toBe('signature.reasonForbiddenChange');
  });

  it('the signing time in the calendar and zone asked for, the fingerprint in pairs', () => {
    const [entry] = asSignatureEntries([{ field_name: 'S', timestamp: 'D:20260301093000Z', signed_at: '2026-03-01T09:30:00Z', signer_sha256: 'ab01ff' }]);
    expect(signingTimeText(entry, 'en-GB', 'UTC')).toBe('1 March 2026 at 09:30');
    expect(signingTimeText(entry, 'de-DE', 'Europe/Berlin')).toBe('1. März 2026 um 10:30');
    expect(signingTimeText({ ...entry, signedAt: null }, 'en-GB')).toBe('D:20260301093000Z');
    expect(spacedFingerprint(entry.fingerprint ?? '')).toBe('AB:01:FF');
  });
});

describe('SignaturePad', () => {
  it('a tap is one stroke of one point, scaled to the pad; Clear empties it', () => {
    const onChange = vi.fn();
    const { rerender } = render(<SignaturePad strokes={[]} onChange={onChange} />);
    const canvas = screen.getByTestId('signature-pad');
    vi.spyOn(canvas, 'getBoundingClientRect').mockReturnValue({ left: 10, top: 5, width: 200, height: 90, right: 210, bottom: 95, x: 10, y: 5, toJSON: () => ({}) });
    expect(screen.getByText('Draw here with your mouse, trackpad, or stylus')).toBeTruthy();
    fireEvent.pointerDown(canvas, { clientX: 60, clientY: 50, pointerId: 1 });
    fireEvent.pointerUp(canvas, { pointerId: 1 });
    expect(onChange).toHaveBeenLastCalledWith([[[100, 80]]]);
    rerender(<SignaturePad strokes={[[[100, 80]]]} onChange={onChange} />);
    expect(screen.queryByText('Draw here with your mouse, trackpad, or stylus')).toBeNull();
    fireEvent.click(button('Clear'));
    expect(onChange).toHaveBeenLastCalledWith([]);
  });
});

describe('InitialsDialog', () => {
  it('takes at most four characters and needs initials and a name', () => {
    const onApply = vi.fn();
    let name = '';
    const view = render(<InitialsDialog name={name} onNameChange={(n) => (name = n)} onApply={onApply} onClose={vi.fn()} />);
    const field = screen.getByTestId('initials-text') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'ABCDEF' } });
    expect(field.value).toBe('ABCD');
    expect(button('Apply').disabled).toBe(true);
    view.rerender(<InitialsDialog name=" Ann Lee " onNameChange={vi.fn()} onApply={onApply} onClose={vi.fn()} />);
    fireEvent.click(button('Apply'));
    expect(onApply).toHaveBeenCalledWith({ type: 'initials', signerName: 'Ann Lee', content: 'ABCD', fontId: null, strokes: null });
  });
});

describe('EsignPanel', () => {
  const choose = async () => {
    fireEvent.click(screen.getByTestId('choose-certificate'));
    await waitFor(() => expect(screen.getByTestId('choose-certificate').textContent).toBe('id.p12'));
    fireEvent.change(screen.getByTestId('certificate-password'), { target: { value: 'pw' } });
  };

  it('signs a copy, takes it as the document and checks it; the password is gone', async () => {
    fake = installFakeIpc({
      'plugin:dialog|open': () => '/ids/id.p12',
      'plugin:dialog|save': () => '/docs/A-signed.pdf',
      check_signing_certificate: () => ({ signer: 'Test Signer' }),
      sign_pdf: () => null,
      verify_signatures: () => [{ field_name: 'Signature1', signer: 'Test Signer', valid: true, status: 'Signature is valid', timestamp: null, usage_rights: false }],
    });
    const { props } = panel();
    expect(button('Sign and save a copy').disabled).toBe(true);
    await choose();
    expect(calls('plugin:dialog|open')[0].args).toEqual({ title: 'Choose certificate', multiple: false, filters: [{ name: 'PKCS#12', extensions: ['p12', 'pfx'] }] });
    fireEvent.change(screen.getByTestId('sign-reason'), { target: { value: 'Approval' } });
    fireEvent.click(button('Sign and save a copy'));
    await waitFor(() => expect(taskLabels()).toContain('Document signed'));
    expect(calls('check_signing_certificate')[0].args).toEqual({ certPath: '/ids/id.p12', password: 'pw' });
    expect(calls('plugin:dialog|save')[0].args).toEqual({ title: 'Sign and save a copy', defaultPath: '/docs/A-signed.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(calls('sign_pdf')[0].args).toEqual({ certPath: '/ids/id.p12', password: 'pw', reason: 'Approval', outputPath: '/docs/A-signed.pdf' });
    expect(props.onDocumentSigned).toHaveBeenCalledWith('/docs/A-signed.pdf');
    expect(toasts).toContain('Signed copy saved as A-signed.pdf');
    expect((screen.getByTestId('certificate-password') as HTMLInputElement).value).toBe('');
    await waitFor(() => expect(screen.getAllByTestId('signature-entry').length).toBe(1), { timeout: 2000 });
    expect(screen.getByText('Test Signer')).toBeTruthy();
    expect(calls('verify_signatures').length).toBe(1);
  });

  it('a refusal is toasted once without the password, and the field is emptied', async () => {
    fake = installFakeIpc({
      'plugin:dialog|open': () => '/ids/id.p12',
      'plugin:dialog|save': () => '/docs/A-signed.pdf',
      check_signing_certificate: () => ({ signer: 'Test Signer' }),
      sign_pdf: () => reject('Failed to sign PDF: the document is certified and allows no changes'),
    });
    const { props } = panel();
    await choose();
    fireEvent.click(button('Sign and save a copy'));
    await waitFor(() => expect(taskLabels()).toContain('Signing failed'));
    expect(toasts).toEqual(['Failed to sign PDF: the document is certified and allows no changes']);
    expect(toasts.join(' ')).not.toContain('pw');
    expect(props.onDocumentSigned).not.toHaveBeenCalled();
    expect((screen.getByTestId('certificate-password') as HTMLInputElement).value).toBe('');
  });

  it('signing over the open file another program changed asks as Save does: Cancel writes nothing, Overwrite signs', async () => {
    const { asked, stop } = answerDiskChange('cancel', 'overwrite');
    try {
      fake = installFakeIpc({
        'plugin:dialog|open': () => '/ids/id.p12',
        'plugin:dialog|save': () => '/docs/A.PDF',
        check_signing_certificate: () => ({ signer: 'Test Signer' }),
        sign_pdf: (args: { overwriteChanged?: boolean }) => (args.overwriteChanged ? null : reject(DISK_CHANGED)),
        verify_signatures: () => [],
      });
      const { props } = panel();
      await choose();
      fireEvent.click(button('Sign and save a copy'));
      await waitFor(() => expect(asked).toEqual([{ saveAs: false }]));
      await waitFor(() => expect(button('Sign and save a copy').disabled).toBe(true));
      expect(taskLabels()).toEqual([]);
      expect(toasts).toEqual([]);
      expect(props.onDocumentSigned).not.toHaveBeenCalled();

      fireEvent.change(screen.getByTestId('certificate-password'), { target: { value: 'pw' } });
      fireEvent.click(button('Sign and save a copy'));
      await waitFor(() => expect(taskLabels()).toContain('Document signed'));
      expect(calls('sign_pdf').map((c) => c.args)).toEqual([
        { certPath: '/ids/id.p12', password: 'pw', reason: '', outputPath: '/docs/A.PDF' },
        { certPath: '/ids/id.p12', password: 'pw', reason: '', outputPath: '/docs/A.PDF' },
        { certPath: '/ids/id.p12', password: 'pw', reason: '', outputPath: '/docs/A.PDF', overwriteChanged: true },
      ]);
      expect(props.onDocumentSigned).toHaveBeenCalledWith('/docs/A.PDF');
    } finally {
      stop();
    }
  });

  it('a damaged file asks before its repaired copy is signed; declined, nothing more is written', async () => {
    const damaged = 'This file is damaged; it has to be saved repaired before it can be signed.';
    for (const agree of [true, false]) {
      fake = installFakeIpc({
        'plugin:dialog|open': () => '/ids/id.p12',
        'plugin:dialog|save': () => '/docs/A-signed.pdf',
        check_signing_certificate: () => ({ signer: 'Test Signer' }),
        sign_pdf: (args: { repair?: boolean }) => (args.repair ? null : reject(damaged)),
        verify_signatures: () => [],
      });
      const { props } = panel();
      await choose();
      fireEvent.click(button('Sign and save a copy'));
      const question = await screen.findByRole('dialog', { name: 'Damaged file' });
      expect(screen.getByTestId('repair-question').textContent).toContain('saves a repaired copy');
      expect(calls('sign_pdf').length).toBe(1);
      fireEvent.click(button(agree ? 'Repair and sign' : 'Cancel'));
      if (agree) {
        await waitFor(() => expect(taskLabels()).toContain('Document signed'));
        expect(calls('sign_pdf')[1].args).toEqual({ certPath: '/ids/id.p12', password: 'pw', reason: '', outputPath: '/docs/A-signed.pdf', repair: true });
        expect(props.onDocumentSigned).toHaveBeenCalledWith('/docs/A-signed.pdf');
      } else {
        await waitFor(() => expect(taskLabels()).toContain('Signing failed'));
        expect(calls('sign_pdf').length).toBe(1);
        expect(toasts).toEqual([damaged]);
        expect(props.onDocumentSigned).not.toHaveBeenCalled();
      }
      expect(question.isConnected).toBe(false);
      cleanup();
      fake.remove();
      toasts = [];
    }
  });

  it.each([
    ['Failed to load PKCS#12 certificate: PKCS#12 load error: MAC verification failed (wrong password?)', 'The password does not open this certificate file: check it and type it again.'],
    [
      'Failed to load PKCS#12 certificate: PKCS#12 load error: error:0688010A:asn1 encoding routines::nested asn1 error',
      'This certificate file is damaged or the password is wrong: choose the file again or ask for a new copy.',
    ],
  ])('a certificate the password does not open is told in words before any file is chosen (%s)', async (refusal, words) => {
    fake = installFakeIpc({
      'plugin:dialog|open': () => '/ids/id.p12',
      'plugin:dialog|save': () => '/docs/A-signed.pdf',
      check_signing_certificate: () => reject(refusal),
    });
    panel();
    await choose();
    fireEvent.click(button('Sign and save a copy'));
    await waitFor(() => expect(toasts).toEqual([words]));
    expect(calls('plugin:dialog|save')).toEqual([]);
    expect(calls('sign_pdf')).toEqual([]);
  });

  it('Enter in the password field signs as the button does, and does nothing while the button is unavailable', async () => {
    fake = installFakeIpc({
      'plugin:dialog|open': () => '/ids/id.p12',
      'plugin:dialog|save': () => '/docs/A-signed.pdf',
      check_signing_certificate: () => ({ signer: 'Test Signer' }),
      sign_pdf: () => null,
      verify_signatures: () => [],
    });
    const { props } = panel();
    const password = () => screen.getByTestId('certificate-password');
    // No certificate chosen yet: the button is disabled, and so is Enter.
    fireEvent.change(password(), { target: { value: 'pw' } });
    fireEvent.keyDown(password(), { key: 'Enter' });
    await act(async () => await new Promise((r) => setTimeout(r, 0)));
    expect(calls('check_signing_certificate')).toEqual([]);
    await choose();
    // A key that is not Enter signs nothing.
    fireEvent.keyDown(password(), { key: 'a' });
    await act(async () => await new Promise((r) => setTimeout(r, 0)));
    expect(calls('check_signing_certificate')).toEqual([]);
    fireEvent.keyDown(password(), { key: 'Enter' });
    await waitFor(() => expect(taskLabels()).toContain('Document signed'));
    expect(calls('sign_pdf')[0].args).toEqual({ certPath: '/ids/id.p12', password: 'pw', reason: '', outputPath: '/docs/A-signed.pdf' });
    expect(props.onDocumentSigned).toHaveBeenCalledWith('/docs/A-signed.pdf');
  });

  it('another document empties the password', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/ids/id.p12' });
    const { rerender } = panel();
    await choose();
    rerender({ documentId: 'd2' });
    expect((screen.getByTestId('certificate-password') as HTMLInputElement).value).toBe('');
  });

  it('after a check, a burst of changes checks once, 500 ms after the last', async () => {
    fake = installFakeIpc({ verify_signatures: () => [] });
    const { rerender } = panel();
    fireEvent.click(button('Check signatures'));
    await screen.findByText('This document carries no signatures.');
    expect(calls('verify_signatures').length).toBe(1);
    vi.useFakeTimers();
    for (let r = 1; r <= 5; r++) {
      rerender({ contentRevision: r });
      await act(async () => {
        vi.advanceTimersByTime(200);
      });
    }
    expect(calls('verify_signatures').length).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(320);
    });
    expect(calls('verify_signatures').length).toBe(2);
  });

  it('an answer for an older revision is dropped and the newer one checked', async () => {
    let release: (v: unknown) => void = () => undefined;
    const answers = [
      new Promise((r) => (release = r)),
      [{ field_name: 'Sig2', signer: 'Second', valid: false, status: 'Signature is invalid', timestamp: null, usage_rights: false }],
    ];
    fake = installFakeIpc({ verify_signatures: () => answers.shift() });
    const { rerender } = panel();
    fireEvent.click(button('Check signatures'));
    rerender({ contentRevision: 1 });
    release([{ field_name: 'Sig1', signer: 'First', valid: true, status: 'ok', timestamp: null, usage_rights: false }]);
    await screen.findByText('Second', undefined, { timeout: 2000 });
    expect(screen.queryByText('First')).toBeNull();
    expect(screen.getByTestId('signature-entry').dataset.valid).toBe('false');
  });

  it('outside the desktop runtime both buttons say so and stay disabled', () => {
    panel({ isDesktop: false });
    expect(screen.getAllByRole('button', { name: 'Available in the desktop app' }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});
