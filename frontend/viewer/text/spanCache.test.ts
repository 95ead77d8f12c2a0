import { beforeEach, describe, expect, test, vi } from 'vitest';

const asked: string[] = [];
let answers: Record<number, unknown> = {};
vi.mock('../../engine/bridge', () => ({
  invokeCommand: vi.fn(async (command: string, args: { pageIndex: number }) => {
    asked.push(`${command}:${args.pageIndex}`);
    return answers[args.pageIndex];
  }),
}));
vi.mock('../../engine/NativePdfEngine', () => ({ rendersInCore: () => true }));
vi.mock('../../engine/ipc', () => ({ bridgeToken: () => null }));
vi.mock('../../engine/errors', () => ({ logToApp: async () => undefined }));

const { cachedPageSpans, pageCharacters } = await import('./spanCache');
import type { PdfEngine, ViewerDocument } from '../../engine/types';

const engine = {} as PdfEngine;
const doc = { id: 'doc_1_a', pages: [] } as unknown as ViewerDocument;
const span = (text: string) => ({ text, x: 0, y: 0, width: 10, height: 10, charBounds: [] });

describe('the scan counts a page in the core without keeping its spans', () => {
  beforeEach(() => {
    asked.length = 0;
    answers = { 0: [span('Hello'), span('world!')], 1: [], 2: { not: 'a list' } };
  });

  test('counts the characters of every span, and reads the page again next time', async () => {
    expect(await pageCharacters(engine, doc, 0, 0)).toBe(11);
    expect(await pageCharacters(engine, doc, 0, 0)).toBe(11);
    expect(asked).toEqual(['get_page_text_spans:0', 'get_page_text_spans:0']);
    expect(await pageCharacters(engine, doc, 1, 0)).toBe(0);
  });

  test('a malformed answer fails the read (the scan counts it as none)', async () => {
    await expect(pageCharacters(engine, doc, 2, 0)).rejects.toThrow();
  });

  test('a page search has kept is counted from what it kept', async () => {
    await cachedPageSpans(engine, doc, 0, 7);
    asked.length = 0;
    expect(await pageCharacters(engine, doc, 0, 7)).toBe(11);
    expect(asked).toEqual([]);
  });
});
