// In-place text editing: which target is selected and edited, the draft and
// its formatting, and the commit that turns them into text-edit commands of
// the core, all in one undo step.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { cancelCommitMeasurement, markCommitStart, markMutationAck } from '../../app/perfTiming';
import { createAppError, publishAppError, reportFallback } from '../../engine/errors';
import { t } from '../../i18n';
import type { TextParagraph } from '../text/structure';
import { targetRawText, targetReadingText, targetSpans } from '../text/targeting';
import { clearPageSelection } from '../text/TextLayer';
import { buildRejection, editability, EDITABILITY_LABELS, supportClass, SUPPORT_EXPLANATIONS, type TextMutationRejection } from './editability';
import { TextMutationClient, withEditGroup, type FontRefusal } from './textMutationClient';
import { emptyList } from '../../app/emptyState';

export type Rgb = [number, number, number];

export interface FormatState {
  isBold: boolean;
  isItalic: boolean;
  isUnderline: boolean;
  isStrikethrough: boolean;
}

export interface RangeFormat {
  start: number;
  end: number;
  formatting: Record<string, unknown>;
}

const NO_FORMAT: FormatState = { isBold: false, isItalic: false, isUnderline: false, isStrikethrough: false };
export const ALLOWED_FORMAT_COMMANDS = ['foreColor', 'fontSize', 'bold', 'italic', 'underline', 'strikeThrough'];

export function notifyTextEdit(message: string): void {
  publishAppError(
    createAppError({
      severity: 'error',
      title: t('errors.textEditFailed'),
      message,
      source: 'text_edit',
      taxonomy: 'native_runtime_failure.fs_permission',
      code: 'PERMISSION_DENIED',
      recoverable: true,
    }),
  );
}

export function hexColor(hex: string): Rgb {
  const h = hex.replace(/^#/, '');
  const pair = (i: number) => {
    const v = parseInt(h.slice(i, i + 2), 16);
    return Number.isFinite(v) ? v / 255 : 0;
  };
  return [pair(0), pair(2), pair(4)];
}

export function refusalMessage(refusal: FontRefusal | null | undefined): string {
  const family = refusal?.family ?? '';
  switch (refusal?.code) {
    case 'embedding-not-permitted':
      return t('edit.typeface.refusedLicence', { family });
    case 'missing-glyphs':
      return t('edit.typeface.refusedGlyphs', { family, chars: refusal.characters ?? '' });
    case 'font-not-found':
      return t('edit.typeface.refusedGone');
    case 'text-not-found':
      return t('edit.typeface.refusedText');
    default:
      return t('edit.typeface.refusedUnusable', { family });
  }
}

export interface TextEditingOptions {
  documentId: string;
  pageIndex: number;
  mode: string;
  annotationToolActive: boolean;
  // A mode change asked for by a double click outside edit mode.
  requestEditMode(): void;
  // A commit changed the page: mark dirty and invalidate the page.
  onCommitted(pageIndex: number): void;
}

export interface TextEditing {
  selectedTextTarget: TextParagraph | null;
  editingTextTargetId: string | null;
  textDraft: string;
  draftFontSize: number | null;
  draftColor: Rgb | null;
  draftBold: boolean | null;
  draftItalic: boolean | null;
  draftFontId: string | null;
  formatState: FormatState;
  rangeFormats: RangeFormat[];
  busy: boolean;
  textMutationRejection: TextMutationRejection | null;
  caretPoint: { x: number; y: number } | null;
  editorRef: { current: HTMLElement | null };
  handleTextTargetSelect(target: TextParagraph | null): void;
  handleEditEntry(target: TextParagraph, pointer?: { x: number; y: number }): void;
  handleDraftCancel(): void;
  handleDraftCommit(text: string): Promise<void>;
  handleFormatCommand(command: string, value?: string): void;
  setDraftFontId(id: string | null): void;
  setTextDraft(text: string): void;
  dismissTextMutationRejection(): void;
}

export function useTextEditing(options: TextEditingOptions): TextEditing {
  const [selectedTextTarget, setSelected] = useState<TextParagraph | null>(null);
  const [editingTextTargetId, setEditingId] = useState<string | null>(null);
  const [textDraft, setTextDraft] = useState('');
  const [draftFontSize, setDraftFontSize] = useState<number | null>(null);
  const [draftColor, setDraftColor] = useState<Rgb | null>(null);
  const [draftBold, setDraftBold] = useState<boolean | null>(null);
  const [draftItalic, setDraftItalic] = useState<boolean | null>(null);
  const [draftFontId, setDraftFontId] = useState<string | null>(null);
  const [formatState, setFormatState] = useState<FormatState>(NO_FORMAT);
  const [rangeFormats, setRangeFormats] = useState<RangeFormat[]>([]);
  const [busy, setBusy] = useState(false);
  const [rejection, setRejection] = useState<TextMutationRejection | null>(null);
  const [caretPoint, setCaretPoint] = useState<{ x: number; y: number } | null>(null);
  const [pendingEntry, setPendingEntry] = useState<{ target: TextParagraph; pointer?: { x: number; y: number } } | null>(null);
  const editorRef = useRef<HTMLElement | null>(null);
  const committing = useRef(false);
  // Set when a commit must take back the part of its step that went through.
  const takeBack = useRef(false);
  const usageNoticeShown = useRef(false);
  const latest = useRef(options);
  latest.current = options;
  const state = useRef({ selectedTextTarget, draftFontSize, draftColor, draftBold, draftItalic, draftFontId, rangeFormats, textDraft });
  state.current = { selectedTextTarget, draftFontSize, draftColor, draftBold, draftItalic, draftFontId, rangeFormats, textDraft };

  const resetDrafts = useCallback(() => {
    setEditingId(null);
    setTextDraft('');
    setDraftFontSize(null);
    setDraftColor(null);
    setDraftBold(null);
    setDraftItalic(null);
    setDraftFontId(null);
    setRangeFormats(emptyList);
    setFormatState(NO_FORMAT);
    setCaretPoint(null);
  }, []);

  // Page, document or mode changed: nothing stays selected.
  useEffect(() => {
    setSelected(null);
    resetDrafts();
  }, [options.documentId, options.pageIndex, resetDrafts]);
  useEffect(() => {
    usageNoticeShown.current = false;
  }, [options.documentId]);
  useEffect(() => {
    if (options.mode !== 'edit') resetDrafts();
  }, [options.mode, resetDrafts]);

  const handleTextTargetSelect = useCallback(
    (target: TextParagraph | null) => {
      setSelected(target);
      resetDrafts();
    },
    [resetDrafts],
  );

  const enter = useCallback((target: TextParagraph, pointer?: { x: number; y: number }) => {
    setRejection(null);
    const { mode, annotationToolActive } = latest.current;
    const status = editability(target, mode, annotationToolActive);
    if (status !== 'editable') {
      notifyTextEdit(EDITABILITY_LABELS[status]);
      return;
    }
    const support = supportClass(target);
    if (!support.writable) {
      setSelected(target);
      notifyTextEdit(SUPPORT_EXPLANATIONS[support.reason]);
      return;
    }
    const first = targetSpans(target)[0];
    setSelected(target);
    setEditingId(target.id);
    setTextDraft(targetReadingText(target));
    setDraftFontSize(first?.fontSize ?? null);
    setDraftColor(first?.color ?? null);
    setDraftBold(first?.isBold ?? false);
    setDraftItalic(first?.isItalic ?? false);
    setDraftFontId(null);
    setRangeFormats([]);
    setFormatState({ ...NO_FORMAT, isBold: first?.isBold === true, isItalic: first?.isItalic === true });
    setCaretPoint(pointer ?? null);
  }, []);

  const handleEditEntry = useCallback(
    (target: TextParagraph, pointer?: { x: number; y: number }) => {
      if (latest.current.mode !== 'edit' && !latest.current.annotationToolActive) {
        setPendingEntry({ target, pointer });
        latest.current.requestEditMode();
        return;
      }
      enter(target, pointer);
    },
    [enter],
  );

  // The entry follows as soon as edit mode is on.
  useEffect(() => {
    if (pendingEntry && options.mode === 'edit') {
      setPendingEntry(null);
      enter(pendingEntry.target, pendingEntry.pointer);
    }
  }, [pendingEntry, options.mode, enter]);

  const handleDraftCancel = useCallback(() => resetDrafts(), [resetDrafts]);

  const handleFormatCommand = useCallback((command: string, value?: string) => {
    const editor = editorRef.current;
    if (!editor) return;
    if (!ALLOWED_FORMAT_COMMANDS.includes(command)) {
      notifyTextEdit('This formatting option cannot be saved reliably to the PDF in this version.');
      return;
    }
    editor.focus();
    const doc = editor.ownerDocument;
    try {
      // The web view's size command knows only the seven legacy sizes and
      // would show any point size as its largest: the editor shows the draft
      // size itself.
      if (command !== 'fontSize') doc.execCommand(command, false, value);
    } catch {
      // Only the visual feedback is lost.
    }
    const query = (c: string) => {
      try {
        return doc.queryCommandState(c);
      } catch {
        return false;
      }
    };
    const next: FormatState = { isBold: query('bold'), isItalic: query('italic'), isUnderline: query('underline'), isStrikethrough: query('strikeThrough') };
    setFormatState(next);
    const formatting: Record<string, unknown> = {};
    if (command === 'bold') {
      setDraftBold(next.isBold);
      formatting.bold = next.isBold;
    } else if (command === 'italic') {
      setDraftItalic(next.isItalic);
      formatting.italic = next.isItalic;
    } else if (command === 'fontSize') {
      const size = Number(value);
      if (Number.isFinite(size)) setDraftFontSize(size);
      formatting.fontSize = size;
    } else if (command === 'foreColor') {
      setDraftColor(hexColor(String(value ?? '')));
      formatting.color = value;
    } else formatting[command] = true;
    // The whole text selected is the run formatted, not a part of it.
    const range = selectedRange(editor);
    if (range && !(range.start === 0 && range.end >= (editor.textContent ?? '').length)) {
      setRangeFormats((list) => {
        const same = list.find((r) => r.start === range.start && r.end === range.end);
        if (same) return list.map((r) => (r === same ? { ...r, formatting: { ...r.formatting, ...formatting } } : r));
        return [...list, { ...range, formatting }];
      });
    }
  }, []);

  const handleDraftCommit = useCallback(
    async (newText: string) => {
      const s = state.current;
      const target = s.selectedTextTarget;
      if (!target || committing.current) return;
      const { pageIndex } = latest.current;
      const first = targetSpans(target)[0];
      const hasRanges = s.rangeFormats.length > 0;
      const textChanged = newText !== targetReadingText(target);
      const sizeChanged = !hasRanges && s.draftFontSize !== null && s.draftFontSize !== first?.fontSize;
      const colorChanged =
        !hasRanges && s.draftColor !== null && (!first?.color || s.draftColor.some((c, i) => Math.abs(c - (first.color as Rgb)[i]) >= 0.01));
      const boldChanged = !hasRanges && s.draftBold !== null && s.draftBold !== (first?.isBold === true);
      const italicChanged = !hasRanges && s.draftItalic !== null && s.draftItalic !== (first?.isItalic === true);
      const fontChanged = s.draftFontId !== null;
      if (!textChanged && !sizeChanged && !colorChanged && !boldChanged && !italicChanged && !fontChanged && !hasRanges) {
        resetDrafts();
        return;
      }
      const support = supportClass(target);
      if (!support.writable) {
        notifyTextEdit(SUPPORT_EXPLANATIONS[support.reason]);
        return;
      }
      if (textChanged && newText.trim() === '') {
        notifyTextEdit('The replacement text must not be empty. Use the redaction tool to remove content.');
        return;
      }
      committing.current = true;
      setBusy(true);
      markCommitStart(pageIndex);
      const raw = targetRawText(target);
      try {
        await withEditGroup('edit-text', async () => {
          let addressed = raw;
          let succeeded = false;
          if (textChanged) {
            const lines = target.lines.length > 1 ? target.lines.map((l) => ({ text: l.spans.map((x) => x.rawText ?? x.text).join(' '), anchor: l.rect })) : undefined;
            const answer = await TextMutationClient.replaceTextSpan(pageIndex, raw, newText, target.rect, lines);
            if (answer.ok && answer.value.replaced === true) {
              const value = answer.value;
              if (value.font_substituted === true) {
                reportFallback({
                  source: 'replace_text_span',
                  code: 'FONT_SUBSTITUTED',
                  title: t('textMutation.fallback.fontSubstitutedTitle'),
                  message: t('textMutation.fallback.fontSubstitutedMessage'),
                });
              }
              if (value.usage_rights_invalidated === true && !usageNoticeShown.current) {
                usageNoticeShown.current = true;
                reportFallback({
                  source: 'replace_text_span',
                  code: 'USAGE_RIGHTS_INVALIDATED',
                  taxonomy: 'validation_failure.signature_invalid',
                  title: t('fallbacks.usageRightsInvalidatedTitle'),
                  message: t('fallbacks.usageRightsInvalidatedMessage'),
                });
              }
              addressed = newText;
              succeeded = true;
            } else {
              const rejection = answer.ok
                ? buildRejection(answer.value.reason || 'text-not-found-in-content-stream', answer.value.detail, raw)
                : buildRejection('internal-error', answer.message, raw);
              setRejection(rejection);
              notifyTextEdit(rejection.explanation);
              return;
            }
          } else if (hasRanges) {
            // No command formats part of a text: nothing is sent.
            setSelected(null);
            resetDrafts();
            return;
          }
          // The change and its formatting are one step, applied whole or
          // not at all: a part refused after an earlier one went through
          // takes the whole step back.
          let refused: string | null = null;
          if (sizeChanged || colorChanged) {
            const r = await TextMutationClient.formatTextSpan(pageIndex, addressed, sizeChanged ? s.draftFontSize : null, colorChanged ? s.draftColor : null);
            if (!r.ok) refused = r.message;
            else if (!r.value.formatted) refused = 'Formatting could not be applied.';
            else succeeded = true;
          }
          // The typeface before the weight and slant: bold then means the
          // chosen family's bold face, not a standard face that the new
          // typeface would replace.
          if (refused === null && fontChanged && s.draftFontId !== null) {
            const r = await TextMutationClient.setTextRunFont(pageIndex, addressed, s.draftFontId);
            if (!r.ok) refused = r.message;
            else if (!r.value.applied) refused = refusalMessage(r.value.refusal);
            else succeeded = true;
          }
          if (refused === null && (boldChanged || italicChanged)) {
            const r = await TextMutationClient.setTextRunStyle(pageIndex, addressed, boldChanged ? s.draftBold : null, italicChanged ? s.draftItalic : null);
            if (!r.ok) refused = r.message;
            else if (!r.value.styled) refused = 'The style could not be applied.';
            else succeeded = true;
          }
          if (refused !== null) {
            if (succeeded) takeBack.current = true;
            notifyTextEdit(succeeded ? `${refused} Nothing was changed.` : refused);
            return;
          }
          if (succeeded) {
            markMutationAck(pageIndex);
            setRejection(null);
            latest.current.onCommitted(pageIndex);
            setSelected(null);
            resetDrafts();
            clearPageSelection();
          }
        });
        // The group is closed: its one step is the part that went through.
        if (takeBack.current) await TextMutationClient.undoGroup();
      } catch (thrown) {
        notifyTextEdit(thrown instanceof Error ? thrown.message : String(thrown));
        resetDrafts();
      } finally {
        takeBack.current = false;
        committing.current = false;
        setBusy(false);
        cancelCommitMeasurement();
      }
    },
    [resetDrafts],
  );

  const dismissTextMutationRejection = useCallback(() => setRejection(null), []);
  // One object per change, so that the page layers built from it re-render
  // only when the editing state does.
  return useMemo(
    () => ({
      selectedTextTarget,
      editingTextTargetId,
      textDraft,
      draftFontSize,
      draftColor,
      draftBold,
      draftItalic,
      draftFontId,
      formatState,
      rangeFormats,
      busy,
      textMutationRejection: rejection,
      caretPoint,
      editorRef,
      handleTextTargetSelect,
      handleEditEntry,
      handleDraftCancel,
      handleDraftCommit,
      handleFormatCommand,
      setDraftFontId,
      setTextDraft,
      dismissTextMutationRejection,
    }),
    [
      selectedTextTarget,
      editingTextTargetId,
      textDraft,
      draftFontSize,
      draftColor,
      draftBold,
      draftItalic,
      draftFontId,
      formatState,
      rangeFormats,
      busy,
      rejection,
      caretPoint,
      handleTextTargetSelect,
      handleEditEntry,
      handleDraftCancel,
      handleDraftCommit,
      handleFormatCommand,
      dismissTextMutationRejection,
    ],
  );
}

// The character range of the editor's selection, when part of its text is selected.
function selectedRange(editor: HTMLElement): { start: number; end: number } | null {
  const selection = editor.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  if (!editor.contains(range.startContainer)) return null;
  const before = editor.ownerDocument.createRange();
  before.selectNodeContents(editor);
  before.setEnd(range.startContainer, range.startOffset);
  const start = before.toString().length;
  return { start, end: start + range.toString().length };
}

