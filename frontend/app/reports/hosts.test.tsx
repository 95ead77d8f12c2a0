import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, type FakeIpc } from '../../engine/testing/fakeIpc';
import { reportCrash } from '../crashChannel';
import { SettingsProvider } from '../SettingsContext';
import { STORAGE_KEYS } from '../storage';
import { CrashReporterHost } from './CrashReporterHost';
import {
  attachmentAllowed,
  buildFeedbackReport,
  MAX_SHARED_BYTES,
  offerFixedFeedback,
  REPORT_NUMBER,
  sendFeedback,
  takeFixedNoticeAfterUpdate,
  type FeedbackForm,
} from './feedback';
import { FeedbackHost, OPEN_FEEDBACK_EVENT } from './FeedbackHost';
import { overrideReportOrigin } from './reportService';
import { startStubService, type StubService } from './testing/stubService.mjs';

let stub: StubService;
let fake: FakeIpc;
beforeAll(async () => {
  stub = await startStubService();
  // The dialogs are chunks of their own; loaded once here, not inside a wait.
  await Promise.all([import('./CrashReportDialog'), import('./FeedbackDialog')]);
});
afterAll(() => stub.close());
beforeEach(() => {
  stub.requests.length = 0;
  overrideReportOrigin(stub.origin);
});
afterEach(() => {
  cleanup();
  fake?.remove();
  localStorage.clear();
  vi.restoreAllMocks();
});

const ENV = { app_version: '1.1.2', os: 'linux', os_version: '12', arch: 'x86_64' };

function mountCrashHost(children: React.ReactNode = null) {
  return render(
    <SettingsProvider>
      <CrashReporterHost />
      {children}
    </SettingsProvider>,
  );
}

describe('crash reports', () => {
  it('an uncaught error opens the dialog with the masked message; nothing is sent until Send', async () => {
    fake = installFakeIpc({ get_environment: () => ENV, session_reliability: () => ({ finished: 0, clean_quits: 0 }), take_pending_crashes: () => [] });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    mountCrashHost();
    await waitFor(() => expect(fake.calls.some((c) => c.name === 'take_pending_crashes')).toBe(true));
    // What the web view does with an error thrown in a handler: the window's error handler.
    const error = new Error('cannot read /home/Jane Doe/Taxes/2025.pdf for jane@example.org');
    act(() => {
      window.onerror!(error.message, 'folivane://localhost/app.js', 1, 1, error);
    });
    const dialog = await screen.findByTestId('crash-report-dialog');
    expect(within(dialog).getByTestId('crash-message').textContent).toBe('cannot read <path> for <email>');
    expect(stub.requests).toHaveLength(0);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send report' }));
    await screen.findByText('Sent. Thanks.');
    expect(stub.requests.map((r) => [r.method, r.path])).toEqual([['POST', '/v1/report']]);
    expect(stub.json(0).message).toBe('cannot read <path> for <email>');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.settings)!)).toMatchObject({ crashReportConsentAsked: true, crashReportAutoSend: false });
  });

  it('with automatic sending on, a crash is sent without a dialog', async () => {
    localStorage.setItem(STORAGE_KEYS.settings, JSON.stringify({ crashReportingEnabled: true, crashReportAutoSend: true }));
    fake = installFakeIpc({ get_environment: () => ENV, take_pending_crashes: () => [{ message: 'panicked at src/x.rs', stack: '' }], session_reliability: () => ({}) });
    mountCrashHost();
    await waitFor(() => expect(stub.requests).toHaveLength(1));
    expect(stub.json(0)).toMatchObject({ type: 'crash', message: 'panicked at src/x.rs', stack: null, app_version: '1.1.2' });
    expect(screen.queryByTestId('crash-report-dialog')).toBeNull();
  });

  it('a crash before the environment is known waits for it and is offered then', async () => {
    let answer: (v: unknown) => void = () => undefined;
    fake = installFakeIpc({ get_environment: () => new Promise((resolve) => (answer = resolve)), take_pending_crashes: () => [], session_reliability: () => ({}) });
    mountCrashHost();
    act(() => reportCrash({ message: 'early failure', stack: null, source: 'react' }));
    expect(screen.queryByTestId('crash-report-dialog')).toBeNull();
    await act(async () => answer(ENV));
    expect((await screen.findByTestId('crash-message')).textContent).toBe('early failure');
  });
});

const form = (overrides: Partial<FeedbackForm> = {}): FeedbackForm => ({
  area: 'other',
  tryingTo: '',
  whatHappened: 'It broke',
  expected: '',
  docType: null,
  pageCount: null,
  includeContext: true,
  shareDocument: false,
  documentSize: null,
  email: '',
  consentContact: false,
  consentFixed: false,
  ...overrides,
});
const env = { appVersion: '1.1.2', os: 'linux', osVersion: '12', arch: 'x86_64', locale: 'en' };

describe('feedback', () => {
  it('opens from the open-error screen with area "open-view"; an empty "What happened?" blocks sending', async () => {
    fake = installFakeIpc({ get_environment: () => ENV, session_reliability: () => ({}), feedback_document_info: () => null });
    render(<FeedbackHost />);
    act(() => {
      window.dispatchEvent(new CustomEvent(OPEN_FEEDBACK_EVENT, { detail: { action: 'open', code: 'open.not_pdf' } }));
    });
    const dialog = await screen.findByTestId('feedback-dialog');
    expect((within(dialog).getByTestId('feedback-area') as HTMLSelectElement).value).toBe('open-view');
    expect(dialog.textContent).toContain('You can tell us about the problem you just ran into.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Tell us what happened, so we know where to look.');
    expect(stub.requests).toHaveLength(0);

    // With both consent boxes off a malformed address still sends, without contact.
    fireEvent.change(within(dialog).getByLabelText('What happened?'), { target: { value: 'The file at /home/ann/x.pdf did not open' } });
    fireEvent.change(within(dialog).getByLabelText('Email address'), { target: { value: 'not-an-address' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send' }));
    const number = await screen.findByTestId('feedback-number');
    expect(number.textContent).toMatch(REPORT_NUMBER);
    const body = stub.json(0);
    expect(body).toMatchObject({ source: 'app', area: 'open-view', what_happened: 'The file at <path> did not open', contact: null, attachment: null });
    expect(body.context).toMatchObject({ app_version: '1.1.2', error_code: 'open.not_pdf', error_action: 'open' });
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.feedbackSent)!)[0].id).toBe(number.textContent);
  });

  it('a consent box needs a valid address', async () => {
    fake = installFakeIpc({ get_environment: () => ENV, session_reliability: () => ({}), feedback_document_info: () => null });
    render(<FeedbackHost />);
    act(() => fake.emit('menu-event', 'help_improve'));
    const dialog = await screen.findByTestId('feedback-dialog');
    fireEvent.change(within(dialog).getByLabelText('What happened?'), { target: { value: 'x' } });
    fireEvent.change(within(dialog).getByLabelText('Email address'), { target: { value: 'a@b' } });
    fireEvent.click(within(dialog).getByLabelText('Email me when this is fixed.'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('This does not look like an email address.');
    expect(stub.requests).toHaveLength(0);
  });

  it('shares the document after confirmation and uploads exactly its bytes', async () => {
    const bytes = new Uint8Array(5000).map((_, i) => (i * 7) % 251);
    fake = installFakeIpc({
      get_environment: () => ENV,
      session_reliability: () => ({}),
      feedback_document_info: () => ({ name: 'scan.pdf', size: bytes.length, shareable: true }),
      feedback_document_bytes: () => bytes,
    });
    render(<FeedbackHost />);
    act(() => fake.emit('menu-event', 'help_improve'));
    let dialog = await screen.findByTestId('feedback-dialog');
    fireEvent.click(within(dialog).getByTestId('feedback-share'));
    dialog = await screen.findByTestId('feedback-dialog');
    expect(dialog.textContent).toContain('scan.pdf (5 KB)');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Share this document' }));
    dialog = await screen.findByTestId('feedback-dialog');
    fireEvent.change(within(dialog).getByLabelText('What happened?'), { target: { value: 'wrong colours' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send' }));
    await screen.findByTestId('feedback-number');
    expect(stub.requests.map((r) => r.method)).toEqual(['POST', 'PUT']);
    expect(stub.json(0).attachment).toEqual({ consent: true, consent_text_version: 'fb-attach-1', size: 5000 });
    const put = stub.requests[1];
    expect(put.path).toMatch(/^\/v1\/feedback\/FB-[0-9A-Z]{8}\/attachment$/);
    expect(put.headers['content-type']).toBe('application/octet-stream');
    expect(put.headers['x-upload-token']).toMatch(/^up-/);
    expect([...new Uint8Array(put.body)]).toEqual([...bytes]);
  });

  it.each([
    [MAX_SHARED_BYTES, true],
    [MAX_SHARED_BYTES + 1, false],
    [0, false],
    [null, false],
  ])('a document of %s bytes may be attached: %s', (size, allowed) => {
    expect(attachmentAllowed(size)).toBe(allowed);
    expect(buildFeedbackReport(form({ shareDocument: true, documentSize: size }), env, { action: null, errorCode: null }, null).attachment !== null).toBe(allowed);
  });

  it.each([
    [[200, 200], false, 'server', 2],
    [[200, 201], true, null, 2],
    [[503, 503], false, 'server', 2],
    [[429], false, 'rate-limited', 1],
    [[400], false, 'rejected', 1],
  ])('answers %j: success %s, failure %s, %i requests', async (statuses, ok, reason, count) => {
    stub.answerNext(...statuses.map((status) => ({ status, body: { id: 'FB-23456789', delete_token: 'd' } })));
    const result = await sendFeedback(buildFeedbackReport(form(), env, { action: null, errorCode: null }, null));
    expect(result.ok).toBe(ok);
    expect(result.ok ? null : result.reason).toBe(reason);
    expect(stub.requests).toHaveLength(count);
  });

  it('a release naming a report twice gives one id, and the notice after the update shows once', () => {
    localStorage.setItem(
      STORAGE_KEYS.feedbackSent,
      JSON.stringify([
        { id: 'FB-ABCDEFGH', deleteToken: 'a', sentAt: '2026-01-01T00:00:00Z' },
        { id: 'FB-23456789', deleteToken: 'b', sentAt: '2026-01-01T00:00:00Z', fixedNoticeShownFor: '1.2.0' },
      ]),
    );
    const seen = vi.fn();
    window.addEventListener('folivane:fixed-feedback', seen);
    const offered = offerFixedFeedback('1.2.0', { fixed_feedback: ['FB-ABCDEFGH', 'FB-ABCDEFGH', 'FB-23456789', 'FB-IIIIIIII', 7] });
    window.removeEventListener('folivane:fixed-feedback', seen);
    expect(offered).toEqual({ version: '1.2.0', ids: ['FB-ABCDEFGH'] });
    expect(seen).toHaveBeenCalledTimes(1);
    expect(takeFixedNoticeAfterUpdate('1.1.9')).toBeNull();
    expect(takeFixedNoticeAfterUpdate('1.2.0')).toEqual({ version: '1.2.0', ids: ['FB-ABCDEFGH'] });
    expect(takeFixedNoticeAfterUpdate('1.2.0')).toBeNull();
    expect(offerFixedFeedback('1.2.0', { fixed_feedback: ['FB-ABCDEFGH'] })).toBeNull();
  });
});
