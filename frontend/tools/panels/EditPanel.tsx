// The "edit" panel's text formatting: the typeface, the four style buttons,
// the size steps and the colour swatches, all acting on the text being edited
// inline, on mouse press and without taking the focus from the editor.
import { Bold, Italic, Minus, Plus, Strikethrough, Underline } from 'lucide-react';
import type { ReactNode } from 'react';
import { useT } from '../../i18n';
import { KeepFocusButton, KEEPS_TEXT_EDITOR, TypefaceSelect } from '../../viewer/edit/InlineTextEditor';

export const TEXT_SWATCHES = ['#141414', '#0a66ff', '#dc2626', '#16a34a', '#8a8f9c'] as const;
export const MIN_FONT_SIZE = 6;
export const MAX_FONT_SIZE = 72;

// A step down from 11.5 lands on 11 and up on 12: whole sizes either way,
// inside 6..72.
export function steppedFontSize(size: number, direction: 1 | -1): number {
  const next = direction < 0 ? Math.ceil(size) - 1 : Math.floor(size) + 1;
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

export function EditPanel({ text }: { text: TextFormatControls | null }) {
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
    </div>
  );
}
