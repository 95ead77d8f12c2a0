// The text-edit commands of the core, behind calls that never throw: a
// rejected command becomes a failure with code "internal-error".
import { invokeCommand } from '../../engine/bridge';
import { describeError } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import type { Rect } from '../../engine/types';

export type Outcome<T> = { ok: true; value: T } | { ok: false; code: string; message: string };

export interface TextReplaceResult {
  replaced: boolean;
  reason?: string | null;
  detail?: string | null;
  occurrence_index?: number | null;
  occurrence_count?: number | null;
  font_used?: string | null;
  font_substituted?: boolean | null;
  fit_applied?: string | null;
  signatures_present?: boolean | null;
  usage_rights_invalidated?: boolean | null;
  tags_affected?: boolean | null;
}

export interface FontRefusal {
  code: string;
  family?: string;
  characters?: string;
  fontId?: string;
  pageIndex?: number;
}

export interface ParagraphLineRequest {
  text: string;
  anchor: Rect;
}

const NEEDS_DESKTOP = 'E-ENV-DESKTOP-NATIVE-REQUIRED';
const anchorOf = (r: Rect) => ({ x: r.x, y: r.y, width: r.width, height: r.height });

async function call<T>(command: string, request: Record<string, unknown>): Promise<Outcome<T>> {
  try {
    return { ok: true, value: await invokeCommand<T>(command, { request }) };
  } catch (reason) {
    return { ok: false, code: 'internal-error', message: describeError(reason) };
  }
}

export const TextMutationClient = {
  async replaceTextSpan(pageIndex: number, originalText: string, replacementText: string, anchor: Rect, lines?: ParagraphLineRequest[]): Promise<Outcome<TextReplaceResult>> {
    if (!inNativeShell()) return { ok: true, value: { replaced: false, reason: 'desktop-native-runtime-required', detail: null } };
    if (lines && lines.length > 1) {
      return call('replace_text_paragraph', {
        page_index: pageIndex,
        lines: lines.map((l) => ({ text: l.text, anchor: anchorOf(l.anchor) })),
        replacement_text: replacementText,
      });
    }
    return call('replace_text_span', { page_index: pageIndex, original_text: originalText, replacement_text: replacementText, anchor: anchorOf(anchor) });
  },

  async formatTextSpan(pageIndex: number, originalText: string, fontSize: number | null, color: [number, number, number] | null): Promise<Outcome<{ formatted: boolean }>> {
    if (!inNativeShell()) return { ok: false, code: NEEDS_DESKTOP, message: 'Formatting needs the desktop app.' };
    return call('format_text_span', { page_index: pageIndex, original_text: originalText, font_size: fontSize, color });
  },

  async setTextRunStyle(pageIndex: number, originalText: string, bold: boolean | null, italic: boolean | null): Promise<Outcome<{ styled: boolean }>> {
    if (!inNativeShell()) return { ok: false, code: NEEDS_DESKTOP, message: 'Formatting needs the desktop app.' };
    return call('set_text_run_style', { page_index: pageIndex, original_text: originalText, bold, italic });
  },

  // Takes back the last undo step: an edit group whose later part was refused.
  async undoGroup(): Promise<void> {
    if (!inNativeShell()) return;
    await invokeCommand('undo_document').catch(() => undefined);
  },

  async setTextRunFont(pageIndex: number, originalText: string, fontId: string): Promise<Outcome<{ applied: boolean; refusal?: FontRefusal | null }>> {
    if (!inNativeShell()) return { ok: false, code: NEEDS_DESKTOP, message: 'Formatting needs the desktop app.' };
    return call('set_text_run_font', { page_index: pageIndex, original_text: originalText, font_id: fontId });
  },
};

// Runs an operation so that every command it sends forms one undo step; the
// group is closed in every case.
export async function withEditGroup<T>(label: string, operation: () => Promise<T>): Promise<T> {
  if (!inNativeShell()) return operation();
  await invokeCommand('begin_edit_group', { label }).catch(() => undefined);
  try {
    return await operation();
  } finally {
    await invokeCommand('end_edit_group').catch(() => undefined);
  }
}
