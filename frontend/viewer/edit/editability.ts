// What may be edited in place, and how a refusal of the core is explained.
import { isolatedInInterface, t } from '../../i18n';
import type { TextParagraph } from '../text/structure';
import { targetSpans, targetText } from '../text/targeting';

export type Editability = 'annotation-tool-active' | 'protected-mode' | 'empty-target' | 'ocr-read-only' | 'unsupported-structure' | 'editable';

export const EDITABILITY_LABELS: Record<Editability, string> = {
  'annotation-tool-active': 'Deactivate the annotation tool to edit text',
  'protected-mode': 'Switch to edit mode to edit text',
  'empty-target': 'Empty text block — nothing to edit',
  'ocr-read-only': 'OCR text is selectable but not yet editable',
  'unsupported-structure': 'Complex text structure — inline editing not available',
  editable: 'Edit text',
};

export function editability(target: TextParagraph, mode: string, annotationToolActive: boolean): Editability {
  if (annotationToolActive) return 'annotation-tool-active';
  if (mode !== 'edit') return 'protected-mode';
  if (targetText(target).trim() === '') return 'empty-target';
  if (target.source === 'ocr') return 'ocr-read-only';
  if (targetSpans(target).length > 50) return 'unsupported-structure';
  return 'editable';
}

export type SupportClass =
  | { writable: true; kind: 'multi-line-digital' | 'single-span-digital' }
  | { writable: false; kind: 'unknown-source' | 'empty-content' | 'non_writable_digital_text'; reason: 'unknown-source' | 'empty-content' | 'multi-span-unsupported' };

export function supportClass(target: TextParagraph): SupportClass {
  if (target.source !== 'digital') return { writable: false, kind: 'unknown-source', reason: 'unknown-source' };
  if (targetSpans(target).length === 0) return { writable: false, kind: 'empty-content', reason: 'empty-content' };
  if (target.lines.some((l) => l.spans.length !== 1)) return { writable: false, kind: 'non_writable_digital_text', reason: 'multi-span-unsupported' };
  return { writable: true, kind: target.lines.length > 1 ? 'multi-line-digital' : 'single-span-digital' };
}

export const SUPPORT_EXPLANATIONS: Record<'unknown-source' | 'empty-content' | 'multi-span-unsupported', string> = {
  'multi-span-unsupported': 'This line of text has several segments with different fonts or styles. Only single text segments are editable for now.',
  'empty-content': 'This text block has no content and cannot be edited.',
  'unknown-source': 'The origin of this text could not be determined. Editing is disabled to avoid damaging the PDF.',
};

export const KNOWN_REJECTIONS = [
  'replacement-too-long',
  'text-not-found-in-content-stream',
  'no-content-stream',
  'empty-original-text',
  'page-not-found',
  'encoding-not-supported',
  'font-encoding-unsafe',
  'glyph-risk-detected',
  'document-signed',
  'permissions-denied',
  'tagged-text-conflict',
  'unsupported-container',
  'mixed-style-span',
  'internal-error',
] as const;

const ACTIONABLE = new Set(['replacement-too-long', 'glyph-risk-detected', 'internal-error', 'mixed-style-span']);

export interface TextMutationRejection {
  code: string;
  detail: string | null;
  originalText: string;
  tooltip: string;
  explanation: string;
  actionable: boolean;
}

export function buildRejection(code: string, detail: string | null | undefined, originalText: string): TextMutationRejection {
  const known = (KNOWN_REJECTIONS as readonly string[]).includes(code);
  const textCode = known ? code : 'internal-error';
  const shownDetail = detail && detail.trim() !== '' ? detail : known ? null : code;
  let explanation = t(`textMutation.rejection.${textCode}.explanation`);
  // The engine's reason is English, laid out apart from the sentence around it.
  if (shownDetail && shownDetail.trim() !== '') explanation += ` ${t('textMutation.rejection.bannerDetail', { detail: isolatedInInterface(shownDetail) })}`;
  return {
    code,
    detail: shownDetail,
    originalText,
    tooltip: t(`textMutation.rejection.${textCode}.tooltip`),
    explanation,
    actionable: ACTIONABLE.has(textCode),
  };
}
