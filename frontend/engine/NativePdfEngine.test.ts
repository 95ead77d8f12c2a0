import { afterEach, describe, expect, it } from 'vitest';
import { subscribeCommandFailures, type AppError } from './errors';
import { NativePdfEngine } from './NativePdfEngine';
import { registerPasswordPrompt } from './passwordPrompt';
import { installFakeIpc, reject, type FakeIpc } from './testing/fakeIpc';
import type { ViewerDocument } from './types';

let fake: FakeIpc | null = null;
afterEach(() => fake?.remove());

const info = (pages = 2, extra: Record<string, unknown> = {}) => ({
  page_count: pages,
  pages: Array.from({ length: pages }, (_, index) => ({ index, width_pt: 612, height_pt: 792 })),
  title: 'T',
  author: null,
  access: { encrypted: false, read_only: false },
  xfa_detected: false,
  xfa_notice: null,
  ...extra,
});

async function engine(): Promise<NativePdfEngine> {
  const e = new NativePdfEngine();
  expect((await e.initialize()).success).toBe(true);
  return e;
}

function notices(): { list: AppError[]; stop: () => void } {
  const list: AppError[] = [];
  return { list, stop: subscribeCommandFailures((n) => list.push(n)) };
}

describe('opening', () => {
  it('asks again after a wrong password and opens with the right one', async () => {
    fake = installFakeIpc({
      open_pdf: (a) => {
        if (a.password === undefined) reject({ code: 'open.encrypted_needs_password', detail: 'password-required' });
        if (a.password !== 'right') reject({ code: 'open.wrong_password', detail: 'password-incorrect' });
        return info(3);
      },
    });
    const asked: { fileName: string; retry: boolean }[] = [];
    const answers = ['wrong', 'right'];
    const unregister = registerPasswordPrompt(async (request) => {
      asked.push(request);
      return answers.shift() ?? null;
    });
    const watch = notices();
    try {
      const result = await (await engine()).document.loadDocument('/x/secret.pdf');
      expect(result.success && result.value.pages.length).toBe(3);
      expect(asked).toEqual([
        { fileName: 'secret.pdf', retry: false },
        { fileName: 'secret.pdf', retry: true },
      ]);
      expect(fake.calls.filter((c) => c.name === 'open_pdf').map((c) => c.args.password)).toEqual([undefined, 'wrong', 'right']);
      expect(watch.list).toEqual([]);
    } finally {
      unregister();
      watch.stop();
    }
  });

  it('answers "cancelled" when the prompt is dismissed, and the open error without a prompt', async () => {
    fake = installFakeIpc({ open_pdf: () => reject({ code: 'open.encrypted_needs_password', detail: 'needs one' }) });
    const e = await engine();
    const unregister = registerPasswordPrompt(async () => null);
    expect(await e.document.loadDocument('/x/a.pdf')).toEqual({
      success: false,
      error: { code: 'cancelled', message: 'Opening was cancelled at the password prompt' },
    });
    unregister();
    expect(await e.document.loadDocument('/x/a.pdf')).toEqual({
      success: false,
      error: {
        code: 'internal-error',
        message: 'open.encrypted_needs_password',
        openFailure: { code: 'open.encrypted_needs_password', detail: 'needs one' },
      },
    });
  });

  it('turns an unknown open code into open.unknown and warns about read-only documents', async () => {
    fake = installFakeIpc({ open_pdf: () => reject({ code: 'open.quantum', detail: 'odd' }) });
    const e = await engine();
    const failed = await e.document.loadDocument('/x/a.pdf');
    expect(!failed.success && failed.error.openFailure).toEqual({ code: 'open.unknown', detail: 'open.quantum: odd' });

    fake.handlers.open_pdf = () => info(1, { access: { encrypted: true, read_only: true } });
    const watch = notices();
    const opened = await e.document.loadDocument('/x/a.pdf');
    watch.stop();
    expect(opened.success).toBe(true);
    expect(watch.list.map((n) => [n.code, n.severity, n.title])).toEqual([['DOCUMENT_READ_ONLY', 'warning', 'Opened read-only']]);
  });

  it('tells once, at the open, that a damaged file was repaired', async () => {
    fake = installFakeIpc({ open_pdf: () => info(1, { repaired: true }) });
    const e = await engine();
    const watch = notices();
    expect((await e.document.loadDocument('/x/a.pdf')).success).toBe(true);
    fake.handlers.open_pdf = () => info(1);
    expect((await e.document.loadDocument('/x/b.pdf')).success).toBe(true);
    watch.stop();
    expect(watch.list.map((n) => [n.code, n.severity, n.title])).toEqual([['DOCUMENT_REPAIRED', 'info', 'Damaged file repaired']]);
  });

  it('refuses bytes and needs the bridge', async () => {
    fake = installFakeIpc({});
    const e = await engine();
    expect(await e.document.loadDocument(new Uint8Array(4))).toEqual({
      success: false,
      error: { code: 'not-implemented', message: 'loadDocument from binary data not supported' },
    });
    fake.remove();
    const bare = new NativePdfEngine();
    expect((await bare.initialize()).success).toBe(false);
  });
});

describe('operations checked before any command', () => {
  async function opened(): Promise<{ e: NativePdfEngine; doc: ViewerDocument }> {
    fake = installFakeIpc({ open_pdf: () => info(3), reorder_pages: () => info(3), set_form_value: () => null });
    const e = await engine();
    const r = await e.document.loadDocument('/x/a.pdf');
    if (!r.success) throw new Error('open failed');
    return { e, doc: r.value };
  }

  it('refuses a new order with an index equal to the page count', async () => {
    const { e, doc } = await opened();
    const before = fake!.calls.length;
    expect(await e.transform.reorderPages(doc, [0, 3, 1])).toEqual({
      success: false,
      error: { code: 'page-not-found', message: 'Invalid page index in new order' },
    });
    expect(fake!.calls.length).toBe(before);
    expect((await e.transform.reorderPages(doc, [2, 1, 0])).success).toBe(true);
    expect(fake!.calls.at(-1)).toEqual({ name: 'reorder_pages', args: { newOrder: [2, 1, 0] } });
  });

  it('writes a known form field and refuses an unknown one without a command', async () => {
    const { e, doc } = await opened();
    const withField = { ...doc, formFields: [{ id: 'f', name: 'Colours', type: 'list', pageIndex: 0, value: null }] };
    expect((await e.form.setFormFieldValue(withField, 'nope', 'x')).success).toBe(false);
    expect(fake!.calls.some((c) => c.name === 'set_form_value')).toBe(false);
    await e.form.setFormFieldValue(withField, 'f', 'Red');
    expect(fake!.calls.at(-1)).toEqual({ name: 'set_form_value', args: { request: { kind: 'choice', name: 'Colours', value: 'Red' } } });
  });
});

describe('rendering', () => {
  it('renders raw pages and thumbnails quietly', async () => {
    fake = installFakeIpc({ render_page_raw: () => reject('render failed: boom'), render_thumbnail: () => reject('thumb failed') });
    const e = await engine();
    const watch = notices();
    const doc = { pages: [] } as unknown as ViewerDocument;
    expect(await e.render.renderPageRaw(doc, 0, 1)).toEqual({ success: false, error: { code: 'internal-error', message: 'render failed: boom' } });
    expect(watch.list).toEqual([]);
    // The thumbnail list tells its failures (once for both forms of the picture).
    expect((await e.render.getThumbnail(doc, 0, 1, 1)).success).toBe(false);
    expect(watch.list).toEqual([]);
    expect((await e.render.getThumbnail(doc, -1, 1, 1)).success).toBe(false);
    expect(await e.render.renderPage(doc, 0, 100, 100)).toMatchObject({ success: false, error: { code: 'page-not-found' } });
    watch.stop();
  });
});

describe('page reads name their document', () => {
  it("sends the document's session with every read and drops a closed tab's without a notice", async () => {
    const gone = () => reject('session-gone: no open document with session id 4');
    fake = installFakeIpc({
      render_page: gone,
      render_page_raw: gone,
      render_thumbnail: gone,
      render_thumbnail_raw: gone,
      get_page_text_spans: gone,
      extract_page_text: gone,
      get_annotations: gone,
      get_outline: gone,
    });
    const e = await engine();
    const watch = notices();
    const doc = { id: 'd', backendSession: 4, pages: [{ index: 0, size: { width: 100, height: 100 } }] } as unknown as ViewerDocument;
    const reads = [
      e.render.renderPage(doc, 0, 100),
      e.render.renderPageRaw(doc, 0, 1),
      e.render.getThumbnail(doc, 0),
      e.render.getThumbnailRaw(doc, 0),
      e.query.extractPageTextSpans(doc, 0),
      e.query.extractTextFromPages(doc, [0]),
      e.query.extractAllText(doc),
      e.annotation.loadAnnotations(doc, null),
      e.document.getOutline(doc),
    ];
    for (const read of await Promise.all(reads)) expect(read.success).toBe(false);
    expect(fake.calls).toHaveLength(reads.length);
    for (const call of fake.calls) expect(call.args.sessionId, call.name).toBe(4);
    expect(watch.list).toEqual([]);
    watch.stop();
  });
});

describe('answers decoded from the core', () => {
  it('maps the outline tree, the PDF/A report and a flattened XFA form', async () => {
    fake = installFakeIpc({
      open_pdf: () => info(2, { title: 'Form', xfa_detected: true, xfa_notice: 'XFA', active_content: { has_xfa: true, flags: ['xfa'] } }),
      // A heading 120 pt down its page, one that keeps the reader's place, one from an answer without places.
      get_outline: () => [
        { title: 'A', page_index: 0, top: 120, children: [{ title: 'A.1', page_index: null, top: null, children: [] }] },
        { title: 'B', page_index: 1, children: [] },
      ],
      validate_pdfa: () => ({
        compliant: false,
        conformance_level: null,
        error_count: 1,
        warning_count: 1,
        issues: [
          { rule: '6.2.1', severity: 'error', message: 'no output intent', location: null },
          { rule: '6.7.3', severity: 'warning', message: 'metadata mismatch', location: 'page 1' },
        ],
      }),
      flatten_xfa: () => info(5, { title: null, author: 'Bo', xfa_detected: false, xfa_notice: null }),
    });
    const e = await engine();
    const opened = await e.document.loadDocument('/x/form.pdf');
    if (!opened.success) throw new Error('open failed');
    const doc = opened.value;
    expect(doc.activeContent).toMatchObject({ hasXfa: true, flags: ['xfa'] });

    expect(await e.document.getOutline(doc)).toEqual({
      success: true,
      value: [
        { title: 'A', pageIndex: 0, top: 120, children: [{ title: 'A.1', pageIndex: null, top: null, children: [] }] },
        { title: 'B', pageIndex: 1, top: 0, children: [] },
      ],
    });
    expect(fake.calls.at(-1)).toEqual({ name: 'get_outline', args: { documentId: doc.id } });

    const report = await e.validation.validatePdfA(doc);
    expect(report.success && report.value).toMatchObject({
      isValid: false,
      complianceLevel: 'unknown',
      errors: [
        { code: '6.2.1', description: 'no output intent', severity: 'error', location: null },
        { code: '6.7.3', description: 'metadata mismatch', severity: 'warning', location: 'page 1' },
      ],
      warnings: [{ code: '6.7.3', description: 'metadata mismatch', location: 'page 1' }],
    });

    const flat = await e.transform.flattenXfa(doc, true);
    expect(fake.calls.at(-1)).toEqual({ name: 'flatten_xfa', args: { acceptTextLoss: true } });
    expect(flat.success && flat.value.kind === 'converted' && flat.value.document).toMatchObject({
      id: doc.id,
      isModified: true,
      xfaDetected: false,
      xfaNotice: null,
      activeContent: undefined,
      metadata: { title: 'Form', author: 'Bo' },
    });
    expect(flat.success && flat.value.kind === 'converted' && flat.value.document.pages.length).toBe(5);
  });
});
