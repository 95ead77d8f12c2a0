import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { useDocumentLoader } from './useDocumentLoader';

const doc = (id: string, pages: number, title: string) =>
  ({ id, pages: Array.from({ length: pages }, (_v, index) => ({ index })), metadata: { title }, isModified: false }) as unknown as ViewerDocument;

const engine = {
  document: {
    loadDocument: async () => ({ success: true, value: doc('doc_1', 3, 'First') }),
    closeDocument: async () => ({ success: true, value: undefined }),
  },
} as unknown as PdfEngine;

describe('useDocumentLoader', () => {
  it('keeps metadata and page count with the document; a page count update marks the document dirty', async () => {
    const { result } = renderHook(() => useDocumentLoader(engine));
    await act(async () => void (await result.current.loadDocument('/tmp/first.pdf')));
    expect([result.current.pageCount, result.current.metadata?.title, result.current.isDirty]).toEqual([3, 'First', false]);

    act(() => result.current.updatePageCount(5));
    expect([result.current.pageCount, result.current.isDirty]).toEqual([5, true]);

    act(() => result.current.replaceDocument(doc('doc_2', 7, 'Second'), false));
    expect([result.current.pageCount, result.current.metadata?.title, result.current.isDirty]).toEqual([7, 'Second', false]);

    act(() => result.current.closeDocument());
    expect([result.current.document, result.current.pageCount, result.current.metadata]).toEqual([null, 0, null]);
  });
});
