import { afterEach, describe, expect, it } from 'vitest';
import { invokeCommand } from './bridge';
import { subscribeCommandFailures, type AppError } from './errors';
import { installFakeIpc, type FakeIpc } from './testing/fakeIpc';

let fake: FakeIpc | null = null;
afterEach(() => fake?.remove());

describe('a read that fails', () => {
  it('is a notice, unless the document changed while it was on the way; a failed change always is', async () => {
    let answerDelete: () => void = () => undefined;
    fake = installFakeIpc({
      get_page_text_spans: () => Promise.reject('page 2 out of range (document has 2 pages)'),
      delete_pages: () => new Promise<null>((resolve) => (answerDelete = () => resolve(null))),
      rotate_pages: () => Promise.reject('rotation failed'),
    });
    const notices: AppError[] = [];
    const stop = subscribeCommandFailures((n) => notices.push(n));
    try {
      await expect(invokeCommand('get_page_text_spans', { pageIndex: 2 })).rejects.toBeDefined();
      expect(notices.map((n) => n.source)).toEqual(['get_page_text_spans']);

      // Sent before the deletion, answered while it is under way.
      notices.length = 0;
      const before = invokeCommand('get_page_text_spans', { pageIndex: 2 });
      const deleting = invokeCommand('delete_pages', { pages: [1] });
      await expect(before).rejects.toBeDefined();
      // Sent while the deletion is under way.
      await expect(invokeCommand('get_page_text_spans', { pageIndex: 2 })).rejects.toBeDefined();
      answerDelete();
      await deleting;
      expect(notices).toEqual([]);

      // With no change on the way, told again; a change that fails is told.
      await expect(invokeCommand('get_page_text_spans', { pageIndex: 2 })).rejects.toBeDefined();
      await expect(invokeCommand('rotate_pages', { pages: [0] })).rejects.toBeDefined();
      expect(notices.map((n) => n.source)).toEqual(['get_page_text_spans', 'rotate_pages']);
    } finally {
      stop();
    }
  });

  it('for a document closed while it was on its way is dropped quietly; an action with no document open is told', async () => {
    fake = installFakeIpc({
      list_attachments: () => Promise.reject('No PDF file open'),
      get_form_model: () => Promise.reject('No PDF file open'),
      save_pdf: () => Promise.reject('No PDF file open'),
      frontend_log: () => null,
    });
    const notices: AppError[] = [];
    const stop = subscribeCommandFailures((n) => notices.push(n));
    try {
      await expect(invokeCommand('list_attachments')).rejects.toBe('No PDF file open');
      await expect(invokeCommand('get_form_model')).rejects.toBe('No PDF file open');
      expect(notices).toEqual([]);
      // The log keeps a line of each, but none a failure.
      const logged = () => fake!.calls.filter((c) => c.name === 'frontend_log').map((c) => String(c.args.message));
      expect(logged()).toHaveLength(2);
      expect(logged().filter((line) => /failed|Error/.test(line))).toEqual([]);

      await expect(invokeCommand('save_pdf', { path: '/tmp/out.pdf' })).rejects.toBe('No PDF file open');
      expect(notices.map((n) => n.source)).toEqual(['save_pdf']);
    } finally {
      stop();
    }
  });
});
