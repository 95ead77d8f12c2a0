import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { STORAGE_KEYS } from '../storage';
import { buildCrashReport, sendCrashReport } from './crashReports';
import { reliabilityLine, type ReportEnvironment } from './environment';
import { overrideReportOrigin } from './reportService';
import { scrubOptional, scrubText } from './scrub';
import { deleteAllSentCrashReports, deleteAllSentFeedbackReports, readSentCrashReports, readSentFeedbackReports } from './sentStore';
import { startStubService, type StubService } from './testing/stubService.mjs';

const ENV: ReportEnvironment = { appVersion: '1.1.2', os: 'linux', osVersion: '12', arch: 'x86_64', locale: 'en' };
const HEX64 = 'ab'.repeat(32);

describe('scrubText', () => {
  it.each([
    ['open failed: /home/jane/Documents/tax return.pdf', 'open failed: <path> <file>'],
    ['open failed: /home/Jane Doe/report.pdf here', 'open failed: <path> here'],
    ['/Users/José María/x', '<path>'],
    ['path /srv/dönermann/Über/plan.txt gone', 'path <path> gone'],
    ['C:\\Users\\jane\\scan.pdf) failed', '<path>) failed'],
    ['could not read résumé.PDF today', 'could not read <file> today'],
    ['mail jane.doe+x@example.org now', 'mail <email> now'],
    [`digest ${HEX64} end`, 'digest <redacted> end'],
    [`hex 0x${'f'.repeat(32)} end`, 'hex <redacted> end'],
    ['token QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaA== end', 'token <redacted> end'],
    ['TypeError: x is undefined', 'TypeError: x is undefined'],
    ['a.pdfx stays, so does /single', 'a.pdfx stays, so does /single'],
  ])('%s', (input, masked) => {
    expect(scrubText(input)).toBe(masked);
  });

  it('treats missing values', () => {
    expect(scrubText(undefined)).toBe('');
    expect(scrubOptional('')).toBeNull();
    expect(scrubOptional(null)).toBeNull();
    expect(scrubOptional('at /a/b.js')).toBe('at <path>');
  });
});

describe('crash reports against the stub service', () => {
  let stub: StubService;
  beforeAll(async () => {
    stub = await startStubService();
  });
  afterAll(() => stub.close());
  beforeEach(() => {
    stub.requests.length = 0;
    localStorage.clear();
    overrideReportOrigin(stub.origin);
  });

  it('masks personal data and sends an empty stack as null', async () => {
    const report = buildCrashReport(
      { message: `Failed: /home/ann/secret/plan.pdf by ann@example.com, plan.docx, ${HEX64}`, stack: '' },
      ENV,
      { finished: 10, cleanQuits: 9, crashFreePercent: 90 },
    );
    const result = await sendCrashReport(report);
    expect(result.ok).toBe(true);
    expect(stub.requests).toHaveLength(1);
    expect(stub.requests[0].method).toBe('POST');
    expect(stub.requests[0].path).toBe('/v1/report');
    expect(stub.requests[0].headers['content-type']).toBe('application/json');
    const body = stub.json(0);
    expect(body.message).toBe('Failed: <path> by <email>, <file>, <redacted>\n\nsessions: 10 finished, 9 ended cleanly (90% crash-free)');
    expect(body.stack).toBeNull();
    expect(Object.keys(body)).toEqual(['type', 'app_version', 'os', 'os_version', 'locale', 'message', 'stack', 'client_ts']);
    expect(readSentCrashReports().map((r) => r.id)).toEqual([(result as { id: string }).id]);
  });

  it.each([
    [[400], 1, 'rejected (400)'],
    [[429], 1, 'rejected (429)'],
    [[503, 503], 2, 'server error (503)'],
    [[503, 201], 2, null],
  ])('answers %j: %i requests, failure %s', async (statuses, requests, failure) => {
    stub.answerNext(...statuses.map((status) => ({ status, body: { id: 'r1', delete_token: 't1' } })));
    const result = await sendCrashReport(buildCrashReport({ message: 'boom' }, ENV, null));
    expect(stub.requests).toHaveLength(requests);
    expect(result.ok ? null : result.failure).toBe(failure);
  });

  it('without a configured service sends nothing and fails', async () => {
    overrideReportOrigin(null);
    const result = await sendCrashReport(buildCrashReport({ message: 'boom' }, ENV, null));
    expect(result.ok).toBe(false);
    expect(stub.requests).toHaveLength(0);
  });

  it('forgets crash records of 90 days and more, and deletes with the tokens', async () => {
    const day = 86_400_000;
    const now = Date.now();
    localStorage.setItem(
      STORAGE_KEYS.crashSent,
      JSON.stringify([
        { id: 'old', deleteToken: 'a', sentAt: new Date(now - 91 * day).toISOString() },
        { id: 'keep', deleteToken: 'b', sentAt: new Date(now - 89 * day).toISOString() },
        { id: 'odd', deleteToken: 'c', sentAt: 'not a date' },
        { id: 7, deleteToken: 'd', sentAt: '' },
        'junk',
      ]),
    );
    expect(readSentCrashReports(now).map((r) => r.id)).toEqual(['keep', 'odd']);
    stub.answerNext({ status: 204 }, { status: 500 });
    expect(await deleteAllSentCrashReports()).toEqual({ removed: 1, failed: 1 });
    expect(stub.requests.map((r) => [r.method, r.path, r.headers['x-delete-token']])).toEqual([
      ['DELETE', '/v1/report/keep', 'b'],
      ['DELETE', '/v1/report/odd', 'c'],
    ]);
    expect(readSentCrashReports(now).map((r) => r.id)).toEqual(['odd']);
  });

  it('deletes sent feedback, 404 counting as deleted', async () => {
    localStorage.setItem(
      STORAGE_KEYS.feedbackSent,
      JSON.stringify([
        { id: 'FB-AAAAAAAA', deleteToken: 'x', sentAt: '2020-01-01T00:00:00Z' },
        { id: 'FB-BBBBBBBB', deleteToken: 'y', sentAt: '2020-01-01T00:00:00Z' },
      ]),
    );
    stub.answerNext({ status: 404 }, { status: 204 });
    expect(await deleteAllSentFeedbackReports()).toEqual({ removed: 2, failed: 0 });
    expect(stub.requests.map((r) => r.path)).toEqual(['/v1/feedback/FB-AAAAAAAA', '/v1/feedback/FB-BBBBBBBB']);
    expect(readSentFeedbackReports()).toEqual([]);
  });

  it('the reliability line needs finished sessions and a percentage', () => {
    expect(reliabilityLine(null)).toBeNull();
    expect(reliabilityLine({ finished: 0, cleanQuits: 0, crashFreePercent: 100 })).toBeNull();
    expect(reliabilityLine({ finished: 3, cleanQuits: 3, crashFreePercent: null })).toBeNull();
  });
});
