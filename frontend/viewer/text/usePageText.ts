// The text of the current page: its spans (repaired), the structure built
// from them, and the engine blocks that keep paragraphs apart once they come.
import { useEffect, useMemo, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { describeError, logToApp } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import type { PdfEngine, ViewerDocument } from '../../engine/types';
import { repairExtractedText } from './repair';
import { buildTextStructure, type EngineBlock, type PageSpan, type TextStructure } from './structure';

export function repairSpans(spans: PageSpan[]): PageSpan[] {
  return spans.map((s) => {
    const text = repairExtractedText(s.text);
    return text === s.text ? s : { ...s, text, rawText: s.text };
  });
}

export function engineBlocksFrom(answer: unknown): EngineBlock[] {
  const list = Array.isArray(answer) ? answer : Array.isArray((answer as { blocks?: unknown })?.blocks) ? (answer as { blocks: unknown[] }).blocks : [];
  return list.flatMap((b) => {
    const box = (b as { bbox?: unknown })?.bbox;
    return Array.isArray(box) && box.length === 4 && box.every((v) => typeof v === 'number') ? [{ bbox: box as EngineBlock['bbox'] }] : [];
  });
}

// Build times of the text layer's structure, read by the benchmark.
export const textLayerBuildTimes: number[] = [];

function timedBuild(spans: PageSpan[], pageIndex: number, blocks: EngineBlock[] | null): TextStructure {
  const started = performance.now();
  const structure = buildTextStructure(spans, pageIndex, blocks);
  textLayerBuildTimes.push(performance.now() - started);
  if (typeof window !== 'undefined') (window.__folivane_test__ ??= {}).textLayerBuildTimes = textLayerBuildTimes;
  if (textLayerBuildTimes.length > 2000) textLayerBuildTimes.splice(0, 1000);
  return structure;
}

const NO_SPANS: PageSpan[] = [];

export interface PageText {
  pageIndex: number;
  spans: PageSpan[];
  structure: TextStructure | null;
}

export function usePageText(engine: PdfEngine, document: ViewerDocument, pageIndex: number, revision: number): PageText {
  const [spans, setSpans] = useState<{ key: string; spans: PageSpan[] } | null>(null);
  const [blocks, setBlocks] = useState<{ key: string; blocks: EngineBlock[] } | null>(null);
  const key = `${document.id}:${pageIndex}:${revision}`;

  useEffect(() => {
    let stale = false;
    setSpans(null);
    setBlocks(null);
    window.getSelection?.()?.removeAllRanges();
    void engine.query.extractPageTextSpans(document, pageIndex).then((r) => {
      if (stale || !r.success) return;
      const repaired = repairSpans(r.value as PageSpan[]);
      setSpans({ key, spans: repaired });
      if (repaired.length === 0 || !inNativeShell()) return;
      invokeCommand('get_page_text_blocks', { pageIndex })
        .then((answer) => {
          if (!stale) setBlocks({ key, blocks: engineBlocksFrom(answer) });
        })
        .catch((reason) => void logToApp(`get_page_text_blocks p${pageIndex} failed, grouping without engine blocks: ${describeError(reason)}`));
    });
    return () => {
      stale = true;
    };
  }, [engine, document, pageIndex, key]); // eslint-disable-line react-hooks/exhaustive-deps

  const current = spans?.key === key ? spans.spans : null;
  const engineBlocks = blocks?.key === key ? blocks.blocks : null;
  const structure = useMemo(() => (current ? timedBuild(current, pageIndex, engineBlocks) : null), [current, engineBlocks, pageIndex]);
  // The same object until the text changes: the page layers are built from it.
  return useMemo(() => ({ pageIndex, spans: current ?? NO_SPANS, structure }), [pageIndex, current, structure]);
}
