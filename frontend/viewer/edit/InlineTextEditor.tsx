// The editable box laid over the text being edited, the floating format bar,
// the typeface choice and the banner of a refused change.
import { Bold, Check, ClipboardPaste, Copy, Italic, Scissors, Strikethrough, Trash2, Underline, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { exists, useT } from '../../i18n';
import { cssFontFamily } from '../text/fontFamily';
import { systemFonts, type SystemFontFamily } from '../text/systemFonts';
import type { TextParagraph } from '../text/structure';
import { targetSpans } from '../text/targeting';
import type { TextMutationRejection } from './editability';
import type { TextEditing } from './useTextEditing';

// Reads the editor's text: non-breaking spaces become spaces, trailing line
// breaks go, and every line break with the blanks around it becomes one space.
export function editorText(visible: string): string {
  return visible.replace(/\u00a0/g, ' ').replace(/\n+$/, '').replace(/[ \t]*\n[ \t]*/g, ' ');
}

// Size and colour changed for the whole block show on the whole editor and
// in the format bar; a change to part of the text shows through the web
// view's own formatting.
function shownFontSize(editing: TextEditing, original: number | undefined): number {
  return (editing.rangeFormats.length === 0 ? editing.draftFontSize : null) ?? original ?? 12;
}

// Controls inside an element with this mark (the edit panel's format
// controls) do not end the inline edit when they take the focus.
export const KEEPS_TEXT_EDITOR = 'data-keeps-text-editor';

const rgbCss = (c?: [number, number, number]) => (c ? `rgb(${c.map((v) => Math.round(Math.max(0, Math.min(1, v)) * 255)).join(',')})` : undefined);

interface EditorProps {
  target: TextParagraph;
  editing: TextEditing;
  pageHeight: number;
  zoom: number;
  // The colour of the cover over the old text, once it is drawn.
  background?: string | null;
  onFocusInside(node: Node | null): boolean;
}

export function InlineTextEditor({ target, editing, pageHeight, zoom, background, onFocusInside }: EditorProps) {
  const t = useT();
  const box = useRef<HTMLDivElement | null>(null);
  const first = targetSpans(target)[0];
  const lines = Math.max(1, target.lines.length);
  const whole = editing.rangeFormats.length === 0;
  const fontSize = Math.max(10, (shownFontSize(editing, first?.fontSize) || 12) * zoom);
  const height = target.rect.height * zoom;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    editing.editorRef.current = el;
    el.textContent = editing.textDraft;
    el.focus();
    const selection = window.getSelection();
    if (!selection) return;
    const range = document.createRange();
    const caret = editing.caretPoint;
    const r = el.getBoundingClientRect();
    const docWithCaret = document as Document & { caretRangeFromPoint?(x: number, y: number): Range | null };
    const at = caret && caret.x >= r.left && caret.x <= r.right && caret.y >= r.top && caret.y <= r.bottom ? docWithCaret.caretRangeFromPoint?.(caret.x, caret.y) : null;
    if (at && el.contains(at.startContainer)) range.setStart(at.startContainer, at.startOffset);
    else {
      range.selectNodeContents(el);
      range.collapse(false);
    }
    selection.removeAllRanges();
    selection.addRange(range);
    return () => {
      if (editing.editorRef.current === el) editing.editorRef.current = null;
    };
  }, [target.id]); // eslint-disable-line react-hooks/exhaustive-deps

  const read = () => editorText(box.current?.innerText ?? box.current?.textContent ?? '');
  const commit = () => {
    const text = read();
    void editing.handleDraftCommit(text === '' ? editing.textDraft : text);
  };

  return (
    <div
      ref={box}
      role="textbox"
      aria-multiline={lines > 1}
      aria-label={t('textContext.editText')}
      // Its direction from its own text, not from the interface: an Arabic
      // line reads from the right with its full stop on the left in an
      // English window too.
      dir="auto"
      contentEditable
      suppressContentEditableWarning
      spellCheck={false}
      className="inline-text-editor"
      data-testid="inline-text-editor"
      style={{
        left: target.rect.x * zoom,
        top: (pageHeight - target.rect.y - target.rect.height) * zoom,
        // One line grows with its text, so its fill covers all of it;
        // several lines wrap inside the paragraph's width.
        ...(lines > 1 ? { width: Math.max(60, target.rect.width * zoom) } : { minWidth: Math.max(60, target.rect.width * zoom) }),
        background: background ?? undefined,
        minHeight: height,
        fontSize,
        lineHeight: height > 0 ? height / lines / fontSize : 1.2,
        fontFamily: cssFontFamily(first?.fontName),
        fontWeight: first?.isBold ? 700 : 400,
        fontStyle: first?.isItalic ? 'italic' : 'normal',
        color: rgbCss((whole ? editing.draftColor : null) ?? first?.color),
        whiteSpace: lines > 1 ? 'pre-wrap' : 'pre',
      }}
      onInput={() => editing.setTextDraft(read())}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          editing.handleDraftCancel();
        } else if (e.key === 'Enter') {
          e.preventDefault();
          commit();
        }
      }}
      onBlur={(e) => {
        if (onFocusInside(e.relatedTarget as Node | null)) return;
        commit();
      }}
    />
  );
}

interface KeepFocusButtonProps {
  label: string;
  onAct(): void;
  className: string;
  pressed?: boolean;
  disabled?: boolean;
  // Act on the mouse press itself (the edit panel) instead of on the click.
  actOnPress?: boolean;
  title?: string;
  style?: CSSProperties;
  children?: ReactNode;
}

// A button that never takes the focus from the text being edited, so the
// editor's blur does not commit half-way through formatting.
export function KeepFocusButton({ label, onAct, className, pressed, disabled = false, actOnPress = false, title, style, children }: KeepFocusButtonProps) {
  return (
    <button
      type="button"
      className={className}
      style={style}
      title={title ?? label}
      aria-label={label}
      aria-pressed={pressed}
      disabled={disabled}
      onMouseDown={(e) => {
        e.preventDefault();
        if (actOnPress && !disabled) onAct();
      }}
      onClick={actOnPress ? undefined : onAct}
      onKeyDown={
        actOnPress
          ? (e) => {
              // The keyboard still reaches the control.
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                if (!disabled) onAct();
              }
            }
          : undefined
      }
    >
      {children}
    </button>
  );
}

// A tooltip from the catalogue, or the given text where it has no entry.
function tip(t: (k: string) => string, key: string, fallback: string): string {
  return exists(key) ? t(key) : fallback;
}

interface PillProps {
  target: TextParagraph;
  editing: TextEditing;
  pageHeight: number;
  zoom: number;
  pageBox: { width: number; height: number };
  pillRef: { current: HTMLDivElement | null };
}

export const PILL_WIDTH = 450;
export const PILL_HEIGHT = 40;
// The room kept between the bar and the page's edges.
const PILL_MARGIN = 8;
// The narrowest bar: one button and the bar's padding.
const PILL_MIN_WIDTH = 44;

// Where the format bar stands over the page (`area`, whose edges clip it):
// centred above the text being edited, else below it, and never past the
// page's sides. On a page narrower than the bar (a small page, or any page
// zoomed out far enough) it takes the page's width and its buttons wrap
// onto further rows: `height` is the bar's height as laid out.
export function pillPosition(target: { left: number; top: number; width: number; height: number }, area: { width: number; height: number }, height = PILL_HEIGHT) {
  const width = Math.max(PILL_MIN_WIDTH, Math.min(PILL_WIDTH, area.width - 2 * PILL_MARGIN));
  const above = target.top - 12 - height;
  const top = above >= 0 ? above : target.top + target.height + 12;
  const centred = target.left + target.width / 2 - width / 2;
  const left = Math.max(PILL_MARGIN, Math.min(centred, area.width - width - PILL_MARGIN));
  return { left, top, width };
}

export function TextFormatPill({ target, editing, pageHeight, zoom, pageBox, pillRef }: PillProps) {
  const t = useT();
  const first = targetSpans(target)[0];
  // The bar's height as laid out (more than one row on a narrow page),
  // taken before it is painted, so that it stands clear of the text.
  const [height, setHeight] = useState(PILL_HEIGHT);
  useLayoutEffect(() => {
    const laid = pillRef.current?.offsetHeight ?? 0;
    if (laid > 0 && laid !== height) setHeight(laid);
  });
  const place = pillPosition(
    { left: target.rect.x * zoom, top: (pageHeight - target.rect.y - target.rect.height) * zoom, width: target.rect.width * zoom, height: target.rect.height * zoom },
    pageBox,
    height,
  );
  const run = (command: string) => () => {
    editing.editorRef.current?.focus();
    document.execCommand(command);
  };
  const paste = async () => {
    const editor = editing.editorRef.current;
    editor?.focus();
    try {
      const text = await navigator.clipboard.readText();
      document.execCommand('insertText', false, text);
    } catch {
      document.execCommand('paste');
    }
    if (editor) editing.setTextDraft(editorText(editor.innerText));
  };
  const button = (label: string, pressed: boolean | undefined, onClick: () => void, icon: ReactNode, disabled = false) => (
    <KeepFocusButton className="pill-button" label={label} pressed={pressed} disabled={disabled} onAct={onClick}>
      {icon}
    </KeepFocusButton>
  );
  const f = editing.formatState;
  return (
    <div ref={pillRef} className="text-format-pill" data-testid="text-format-pill" role="toolbar" style={{ left: place.left, top: place.top, width: place.width, minHeight: PILL_HEIGHT }}>
      {button(tip(t, 'toolbar.bold', 'Vetgedrukt'), f.isBold, () => editing.handleFormatCommand('bold'), <Bold size={15} aria-hidden />)}
      {button(tip(t, 'toolbar.italic', 'Cursief'), f.isItalic, () => editing.handleFormatCommand('italic'), <Italic size={15} aria-hidden />)}
      {button(tip(t, 'toolbar.underline', 'Onderstreept'), f.isUnderline, () => editing.handleFormatCommand('underline'), <Underline size={15} aria-hidden />)}
      {button(tip(t, 'toolbar.strikethrough', 'Doorgehaald'), f.isStrikethrough, () => editing.handleFormatCommand('strikeThrough'), <Strikethrough size={15} aria-hidden />)}
      <span className="pill-sep" aria-hidden />
      {button(tip(t, 'toolbar.cut', 'Knippen'), undefined, run('cut'), <Scissors size={15} aria-hidden />)}
      {button(tip(t, 'toolbar.copy', 'Kopiëren'), undefined, run('copy'), <Copy size={15} aria-hidden />)}
      {button(tip(t, 'toolbar.paste', 'Plakken'), undefined, () => void paste(), <ClipboardPaste size={15} aria-hidden />, typeof navigator === 'undefined' || !navigator.clipboard)}
      <KeepFocusButton className="pill-button pill-text" label={tip(t, 'toolbar.selectAll', 'Alles Selecteren')} onAct={run('selectAll')}>
        {tip(t, 'toolbar.all', 'ALL')}
      </KeepFocusButton>
      {button(tip(t, 'toolbar.delete', 'Wissen'), undefined, run('delete'), <Trash2 size={15} aria-hidden />)}
      <span className="pill-sep" aria-hidden />
      <span className="pill-size" dir="ltr">{Math.round(shownFontSize(editing, first?.fontSize))} pt</span>
      <span className="pill-sep" aria-hidden />
      {button(tip(t, 'common.cancel', 'Cancel'), undefined, editing.handleDraftCancel, <X size={15} aria-hidden />)}
      {button(
        tip(t, 'common.save', 'Save'),
        undefined,
        () => {
          const editor = editing.editorRef.current;
          void editing.handleDraftCommit(editor ? editorText(editor.innerText) || editing.textDraft : editing.textDraft);
        },
        <Check size={15} aria-hidden />,
      )}
    </div>
  );
}

export function TypefaceSelect({ value, onChange, selectRef }: { value: string | null; onChange(id: string | null): void; selectRef?: { current: HTMLSelectElement | null } }) {
  const t = useT();
  const [families, setFamilies] = useState<SystemFontFamily[] | null>(null);
  useEffect(() => {
    let gone = false;
    systemFonts().then(
      (list) => !gone && setFamilies(list),
      () => !gone && setFamilies(null),
    );
    return () => {
      gone = true;
    };
  }, []);
  return (
    <label className="typeface-select">
      <span>{t('edit.typeface.label')}</span>
      <select
        ref={(el) => {
          if (selectRef) selectRef.current = el;
        }}
        data-testid="typeface-select"
        disabled={families === null}
        value={value ?? ''}
        onChange={(e) => onChange(e.target.value === '' ? null : e.target.value)}
      >
        <option value="">{t('edit.typeface.default')}</option>
        {(families ?? []).map((family) => (
          <optgroup key={family.family} label={family.family}>
            {family.faces.map((face) => {
              const why = face.embeddable ? undefined : t('edit.typeface.noEmbed', { family: family.family });
              return (
                // The family in the label too: a closed select shows only the
                // chosen option, and "Regular" alone says nothing.
                <option key={face.id} value={face.id} disabled={!face.embeddable} title={why}>
                  {face.embeddable ? `${family.family} ${face.style}` : `${family.family} ${face.style} (${why})`}
                </option>
              );
            })}
          </optgroup>
        ))}
      </select>
    </label>
  );
}

export function RejectionBanner({ rejection, onDismiss }: { rejection: TextMutationRejection; onDismiss(): void }) {
  const t = useT();
  return (
    <div className="text-rejection-banner" role="status" data-testid="text-rejection-banner">
      <strong>{t('textMutation.rejection.bannerTitle')}</strong>
      <span className="rejection-tooltip">{rejection.tooltip}</span>
      <span className="rejection-explanation">{rejection.explanation}</span>
      <code className="rejection-code">{rejection.code}</code>
      <button type="button" className="button ghost small" onClick={onDismiss}>
        {t('textMutation.rejection.bannerDismiss')}
      </button>
    </div>
  );
}
