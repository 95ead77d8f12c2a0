// The "edit" panel: the text formatting of the block being edited inline
// (typeface, style buttons, size steps, colour swatches, all acting on mouse
// press without taking the focus from the editor), the buttons that arm a
// placement on the page, and the card of the selected annotation.
import { Bold, Italic, Minus, Plus, Strikethrough, Underline } from 'lucide-react';
import type { ReactNode } from 'react';
import { exists, useT } from '../../i18n';
import { isMovableType, parsePageImageId, swatchColour } from '../../viewer/annotations/annotationGeometry';
import { KeepFocusButton, KEEPS_TEXT_EDITOR, TypefaceSelect } from '../../viewer/edit/InlineTextEditor';
import { postShellToast } from '../toast';
import { STAMP_NAMES, type ArmedPlacement } from '../edit/usePlacement';

export const TEXT_SWATCHES = ['#141414', '#0a66ff', '#dc2626', '#16a34a', '#8a8f9c'] as const;
export const MIN_FONT_SIZE = 6;
export const MAX_FONT_SIZE = 72;

// A step down from 11.5 lands on 11 and up on 12: whole sizes either way,
// inside 6..72, and at least half a point away, so that a step is seen
// (8.97 goes up to 10, not to 9).
export function steppedFontSize(size: number, direction: 1 | -1): number {
  const next = direction < 0 ? Math.floor(size - 0.5) : Math.ceil(size + 0.5);
  return Math.max(MIN_FONT_SIZE, Math.min(MAX_FONT_SIZE, next));
}

// What the panel needs of the inline editor; absent while nothing is edited.
export interface TextFormatControls {
  fontSize: number | null;
  formatState: { isBold: boolean; isItalic: boolean; isUnderline: boolean; isStrikethrough: boolean };
  fontId: string | null;
  setFontId(id: string | null): void;
  format(command: string, value?: string): void;
}

export const ANNOTATION_SWATCHES = ['#141414', '#0a66ff', '#dc2626', '#16a34a', '#f5c400'] as const;

// The selected annotation as the card shows it.
export interface SelectedAnnotationCard {
  id: string;
  type: string;
  name?: string;
  pageIndex: number;
  contents?: string;
  author?: string;
}

// What the panel's "Add content" and "Selection" act on.
export interface EditContentControls {
  armed: ArmedPlacement | null;
  arm(placement: ArmedPlacement): ArmedPlacement | null;
  disarm(): void;
  stampName: string;
  setStampName(name: string): void;
  selected: SelectedAnnotationCard | null;
  recolour(color: [number, number, number]): void;
  editText(): void;
  replaceImage(): void;
  deleteSelected(): void;
}

// Image and signature stamps and redaction marks keep their own colours.
export function takesColour(a: { type: string; name?: string }): boolean {
  if (a.type === 'redaction') return false;
  return !(a.type === 'stamp' && (a.name === 'Image' || a.name === 'Signature'));
}

const isImageStamp = (a: { type: string; name?: string }) => a.type === 'stamp' && a.name === 'Image';

// The annotation's name when it has one, in the reader's language when it
// is one the application gives (stamps, images, signatures); else its type.
export function annotationLabel(t: (key: string) => string, a: { type: string; name?: string }): string {
  const name = a.name?.trim();
  if (name) {
    if ((STAMP_NAMES as readonly string[]).includes(name)) return t(`editorV3.stamps.${name}`);
    if (name === 'Image' || name === 'Signature') return t(`editorV3.annotationNames.${name}`);
    return name;
  }
  const key = `editorV3.annotationTypes.${a.type}`;
  return t(exists(key) ? key : 'editorV3.annotationTypes.unknown');
}

const ARM_TOASTS = { text: 'editorV3.edit.clickToPlaceTextBox', image: 'editorV3.edit.clickToPlaceImage', stamp: 'editorV3.edit.clickToPlaceStamp' } as const;
const MODE_TITLES = { text: 'editorV3.edit.placementModeTextBox', image: 'editorV3.edit.placementModeImage', stamp: 'editorV3.edit.placementModeStamp' } as const;
const MODE_HINTS = { text: 'editorV3.edit.clickAnywhereTextBox', image: 'editorV3.edit.clickAnywhereImage', stamp: 'editorV3.edit.clickToPlaceStamp' } as const;

function AddContent({ content }: { content: EditContentControls }) {
  const t = useT();
  const arm = (placement: ArmedPlacement) => {
    const now = content.arm(placement);
    if (now) postShellToast(t(ARM_TOASTS[now.kind]));
  };
  const armed = content.armed;
  return (
    <>
      <div className="panel-section">{t('editorV3.edit.addContent')}</div>
      <div className="add-content">
        <button type="button" className="button ghost small" aria-pressed={armed?.kind === 'text'} onClick={() => arm({ kind: 'text' })}>
          {t('editorV3.edit.insertTextBox')}
        </button>
        <button type="button" className="button ghost small" aria-pressed={armed?.kind === 'image'} onClick={() => arm({ kind: 'image' })}>
          {t('editorV3.edit.placeImage')}
        </button>
        <label className="panel-select">
          <span>{t('editorV3.edit.stampLabel')}</span>
          <select data-testid="stamp-select" value={content.stampName} onChange={(e) => content.setStampName(e.target.value)}>
            {STAMP_NAMES.map((name) => (
              <option key={name} value={name}>
                {t(`editorV3.stamps.${name}`)}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className="button ghost small"
          aria-pressed={armed?.kind === 'stamp' && armed.name === content.stampName}
          onClick={() => arm({ kind: 'stamp', name: content.stampName })}
        >
          {t('editorV3.edit.placeStamp')}
        </button>
      </div>
      {armed && (
        <section className="status-card placement-card" data-testid="placement-card">
          <div className="card-head">{t(MODE_TITLES[armed.kind])}</div>
          <p className="card-hint">{t(MODE_HINTS[armed.kind])}</p>
          <button type="button" className="button ghost small" onClick={content.disarm}>
            {t('editorV3.common.cancel')}
          </button>
        </section>
      )}
    </>
  );
}

function SelectionCard({ content, selected }: { content: EditContentControls; selected: SelectedAnnotationCard }) {
  const t = useT();
  return (
    <>
      <div className="panel-section">{t('editorV3.edit.selection')}</div>
      <section className="status-card selection-card" data-testid="selection-card">
        <div className="card-head">{t('editorV3.edit.annotationOnPage', { type: annotationLabel(t, selected), page: selected.pageIndex + 1 })}</div>
        {(selected.contents ?? '').trim() !== '' && (
          <p className="card-comment" data-testid="selection-comment">
            {selected.author && <strong className="card-comment-author">{selected.author}</strong>}
            {selected.author && ' '}
            <span className="card-comment-text">{selected.contents}</span>
          </p>
        )}
        {isMovableType(selected.type) && <p className="card-hint">{t('editorV3.edit.moveHint')}</p>}
        {takesColour(selected) && (
          <>
            <div className="card-label">{t('editorV3.edit.annotationColor')}</div>
            <div className="format-row" data-testid="annotation-colours">
              {ANNOTATION_SWATCHES.map((color) => (
                <button
                  key={color}
                  type="button"
                  className="swatch"
                  style={{ background: color }}
                  aria-label={t('editorV3.edit.colorLabel', { color })}
                  title={color}
                  onClick={() => {
                    const rgb = swatchColour(color);
                    if (rgb) content.recolour(rgb);
                  }}
                />
              ))}
            </div>
          </>
        )}
        <div className="card-actions">
          {selected.type === 'freetext' && (
            <button type="button" className="button ghost small" onClick={content.editText}>
              {t('editorV3.edit.editTextBox')}
            </button>
          )}
          {isImageStamp(selected) && (
            <button type="button" className="button ghost small" onClick={content.replaceImage}>
              {t('editorV3.edit.replaceImage')}
            </button>
          )}
          {/* A picture of the page's own content is no annotation: the
              button says what goes. */}
          <button type="button" className="button ghost small danger" onClick={content.deleteSelected}>
            {t(parsePageImageId(selected.id) ? 'editorV3.edit.deleteImage' : 'editorV3.edit.deleteAnnotation')}
          </button>
        </div>
      </section>
    </>
  );
}

export function EditPanel({ text, content }: { text: TextFormatControls | null; content?: EditContentControls | null }) {
  const t = useT();
  const press = (label: string, onPress: () => void, icon: ReactNode, pressed?: boolean, disabled = false) => (
    <KeepFocusButton className="icon-button format-button" label={label} pressed={pressed} disabled={disabled} actOnPress onAct={onPress}>
      {icon}
    </KeepFocusButton>
  );
  const f = text?.formatState;
  const size = text?.fontSize ?? null;
  return (
    <div className="edit-panel" data-testid="edit-panel" {...{ [KEEPS_TEXT_EDITOR]: '' }}>
      <p className="panel-lede">{t('editorV3.edit.lede')}</p>
      <div className="panel-section">{t('editorV3.edit.formatText')}</div>
      {text && <TypefaceSelect value={text.fontId} onChange={text.setFontId} />}
      <div className="format-row">
        {press(t('edit.bold'), () => text?.format('bold'), <Bold size={15} aria-hidden />, f?.isBold, !text)}
        {press(t('edit.italic'), () => text?.format('italic'), <Italic size={15} aria-hidden />, f?.isItalic, !text)}
        {press(t('edit.underline'), () => text?.format('underline'), <Underline size={15} aria-hidden />, f?.isUnderline, !text)}
        {press(t('edit.strikethrough'), () => text?.format('strikeThrough'), <Strikethrough size={15} aria-hidden />, f?.isStrikethrough, !text)}
      </div>
      {text && size !== null && (
        <>
          <div className="panel-section">{t('edit.fontSize')}</div>
          <div className="format-row">
            {press(t('edit.smaller'), () => text.format('fontSize', String(steppedFontSize(size, -1))), <Minus size={15} aria-hidden />)}
            <span className="format-size" data-testid="edit-panel-size" dir="ltr">
              {Math.round(size)} pt
            </span>
            {press(t('edit.larger'), () => text.format('fontSize', String(steppedFontSize(size, 1))), <Plus size={15} aria-hidden />)}
          </div>
        </>
      )}
      <div className="panel-section">{t('editorV3.edit.color')}</div>
      <div className="format-row">
        {TEXT_SWATCHES.map((color) => (
          <KeepFocusButton
            key={color}
            className="swatch"
            style={{ background: color }}
            label={t('editorV3.edit.colorLabel', { color })}
            title={color}
            disabled={!text}
            actOnPress
            onAct={() => text?.format('foreColor', color)}
          />
        ))}
      </div>
      {content && <AddContent content={content} />}
      {content?.selected && <SelectionCard content={content} selected={content.selected} />}
    </div>
  );
}
