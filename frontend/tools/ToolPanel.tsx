// The panel column: one tool at a time. The tools panel lists every tool and
// the document's comments, fields, attachments and layers.
import { ArrowLeft, Download, Trash2, X } from 'lucide-react';
import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useFirstPageSettled } from '../app/perfTiming';
import { useT } from '../i18n';
import { EXPORT_COMMANDS, PANEL_COMMANDS, useAvailability, type Availability } from './featureCommands';
import { convertHint } from './export/exportFormats';
import { PANELS, type Mode, type PanelId } from './shellModel';
import { gridTarget, type Cell } from './rovingFocus';

export interface AttachmentEntry {
  name: string;
  size?: number;
}

export interface LayerEntry {
  id: string | number;
  name: string;
  visible: boolean;
}

export interface CommentEntry {
  id: string;
  pageIndex: number;
  type?: string;
  contents?: string;
  author?: string;
}

export const ATTACHMENTS_SHOWN = 4;

interface Props {
  panel: PanelId;
  isDesktop: boolean;
  comments: CommentEntry[];
  fieldCount: number;
  attachments: AttachmentEntry[];
  layers: LayerEntry[];
  onOpenPanel(panel: PanelId): void;
  onClose(): void;
  onMode(mode: Mode): void;
  onRedactTool(): void;
  onAddAttachment(): void;
  onSaveAttachment(name: string): void;
  onRemoveAttachment(name: string): void;
  onManageLayers(): void;
  onNavigateComment(direction: 1 | -1): void;
  // Shows the comment's page and selects it.
  onOpenComment?(comment: CommentEntry): void;
  onEditComment(comment: CommentEntry): void;
  onDeleteComment(comment: CommentEntry): void;
  onResolveAll(): void;
  onFlatten?(): void;
  flattening?: boolean;
  children?: ReactNode;
}

// The comments, one row each of three buttons (open, edit, delete), are one
// Tab stop as a grid: with every button a stop, a document of a few hundred
// comments took three Tabs for each to get past the list.
function CommentList({ comments, onOpen, onEdit, onDelete }: { comments: CommentEntry[]; onOpen?(c: CommentEntry): void; onEdit(c: CommentEntry): void; onDelete(c: CommentEntry): void }) {
  const t = useT();
  const list = useRef<HTMLUListElement | null>(null);
  const [focused, setFocused] = useState<Cell | null>(null);
  // A deleted comment's row is gone with its focus: the stop stays in the
  // same place, on the row that took its room.
  const stop = focused ? { row: Math.min(focused.row, comments.length - 1), col: focused.col } : { row: 0, col: 0 };
  const onKey = (e: KeyboardEvent<HTMLUListElement>) => {
    const from = cellOf(e.target);
    const el = list.current;
    if (!from || !el) return;
    const rtl = el.closest('[dir]')?.getAttribute('dir') === 'rtl';
    const perView = Math.floor((el.clientHeight * comments.length) / Math.max(1, el.scrollHeight));
    const to = gridTarget(e, from, comments.length, COMMENT_CELLS, perView, rtl);
    if (!to) return;
    e.preventDefault();
    el.querySelector<HTMLElement>(`[data-cell="${to.row}:${to.col}"]`)?.focus();
  };
  const cell = (row: number, col: number) => ({ 'data-cell': `${row}:${col}`, tabIndex: row === stop.row && col === stop.col ? 0 : -1 });
  return (
    <ul className="card-list" role="grid" aria-label={t('editorV3.tools.comments', { count: comments.length })} ref={list} onKeyDown={onKey} onFocus={(e) => setFocused(cellOf(e.target) ?? focused)}>
      {comments.map((c, row) => (
        <li key={c.id} role="row" data-comment-id={c.id}>
          <span role="gridcell" className="card-cell card-cell-main">
            <button
              type="button"
              className="card-entry card-entry-button"
              title={c.author ? `${c.author}: ${c.contents ?? ''}` : c.contents ?? ''}
              onClick={() => onOpen?.(c)}
              {...cell(row, 0)}
            >
              {t('editorV3.thumbnails.pageAlt', { page: c.pageIndex + 1 })}
              {c.author ? ` · ${c.author}` : ''}
              {c.contents ? `: ${c.contents}` : ''}
            </button>
          </span>
          <span role="gridcell" className="card-cell">
            <button type="button" className="icon-button small" aria-label={t('review.editCommentAriaLabel')} onClick={() => onEdit(c)} {...cell(row, 1)}>
              ✎
            </button>
          </span>
          <span role="gridcell" className="card-cell">
            <button type="button" className="icon-button small" aria-label={t('review.deleteComment')} onClick={() => onDelete(c)} {...cell(row, 2)}>
              <Trash2 size={14} aria-hidden />
            </button>
          </span>
        </li>
      ))}
    </ul>
  );
}

const COMMENT_CELLS = 3;

// The grid cell of the button that holds (or is) the element.
function cellOf(target: EventTarget | null): Cell | null {
  const at = target instanceof Element ? target.closest('[data-cell]')?.getAttribute('data-cell') : null;
  const [row, col] = at ? at.split(':').map(Number) : [NaN, NaN];
  return Number.isInteger(row) && Number.isInteger(col) ? { row, col } : null;
}

function ToolRow({ title, sub, onClick, availability }: { title: string; sub?: string; onClick(): void; availability?: Availability }) {
  return (
    <button type="button" className="tool-row" {...availability} onClick={onClick}>
      <span className="tool-row-title">{title}</span>
      {sub && <span className="tool-row-sub">{sub}</span>}
    </button>
  );
}

function ToolsPanelBody(props: Props) {
  const t = useT();
  const { attachments, layers, comments } = props;
  const more = attachments.length - ATTACHMENTS_SHOWN;
  const availability = useAvailability();
  const of = (panel: PanelId) => availability(PANEL_COMMANDS[panel]);
  return (
    <div className="tools-panel">
      <p className="panel-lede">{t('editorV3.tools.lede')}</p>
      <div className="panel-section">{t('editorV3.tools.maybeUseful')}</div>
      <ToolRow title={t('editorV3.tools.compress')} sub={t('editorV3.tools.compressSub')} availability={of('compress')} onClick={() => props.onOpenPanel('compress')} />
      <div className="panel-section">{t('editorV3.tools.pages')}</div>
      <ToolRow title={t('editorV3.tools.organize')} sub={t('editorV3.tools.organizeSub')} onClick={() => props.onMode('organize')} />
      <ToolRow title={t('editorV3.tools.split')} sub={t('editorV3.tools.splitSub')} availability={of('split')} onClick={() => props.onOpenPanel('split')} />
      <ToolRow title={t('editorV3.tools.merge')} sub={t('editorV3.tools.mergeSub')} availability={of('merge')} onClick={() => props.onOpenPanel('merge')} />
      <div className="panel-section">{t('editorV3.tools.contentSecurity')}</div>
      <ToolRow
        title={t('editorV3.tools.redact')}
        sub={t('editorV3.tools.redactSub')}
        availability={of('redact')}
        onClick={() => {
          props.onOpenPanel('redact');
          props.onRedactTool();
        }}
      />
      <ToolRow title={t('editorV3.tools.protect')} sub={t('editorV3.tools.protectSub')} availability={of('protect')} onClick={() => props.onOpenPanel('protect')} />
      <ToolRow title={t('editorV3.tools.watermark')} sub={t('editorV3.tools.watermarkSub')} availability={of('watermark')} onClick={() => props.onOpenPanel('watermark')} />
      <ToolRow title={t('editorV3.tools.convert')} sub={convertHint((f) => !availability(EXPORT_COMMANDS[f]).disabled, t('editorV3.tools.convertSub'))} onClick={() => props.onMode('convert')} />
      <div className="panel-section">{t('editorV3.tools.archiveAndData')}</div>
      <ToolRow title={t('toolbar.pdfa')} sub={t('editorV3.tools.pdfaSub')} availability={of('pdfa')} onClick={() => props.onOpenPanel('pdfa')} />
      <ToolRow title={t('toolbar.invoice')} sub={t('editorV3.tools.invoiceSub')} availability={of('invoice')} onClick={() => props.onOpenPanel('invoice')} />
      <ToolRow title={t('toolbar.metadata')} sub={t('editorV3.tools.metadataSub')} availability={of('metadata')} onClick={() => props.onOpenPanel('metadata')} />

      <div className="panel-section">{t('editorV3.tools.documentStatus')}</div>
      <section className="status-card" data-testid="comments-card">
        <div className="card-head">{t('editorV3.tools.comments', { count: comments.length })}</div>
        {comments.length > 0 && (
          <>
            <div className="card-actions">
              <button type="button" className="button ghost small" onClick={() => props.onNavigateComment(-1)}>
                {t('editorV3.common.previous')}
              </button>
              <button type="button" className="button ghost small" onClick={() => props.onNavigateComment(1)}>
                {t('editorV3.common.next')}
              </button>
              <button type="button" className="button ghost small" onClick={props.onResolveAll}>
                {t('editorV3.tools.resolveAll')}
              </button>
            </div>
            <CommentList comments={comments} onOpen={props.onOpenComment} onEdit={props.onEditComment} onDelete={props.onDeleteComment} />
          </>
        )}
      </section>
      {props.fieldCount > 0 && (
        <section className="status-card" data-testid="fields-card">
          <div className="card-head">{t('editorV3.tools.fields', { count: props.fieldCount })}</div>
          <button type="button" className="button ghost small" title={t('editorV3.tools.flattenFormTitle')} disabled={props.flattening} onClick={props.onFlatten}>
            {t('editorV3.tools.flattenForm')}
          </button>
        </section>
      )}
      <section className="status-card" data-testid="attachments-card">
        <div className="card-head">
          {t('editorV3.tools.attachments', { count: attachments.length })}
          {props.isDesktop && (
            <button type="button" className="button ghost small" onClick={props.onAddAttachment}>
              {t('editorV3.tools.addAttachment')}
            </button>
          )}
        </div>
        <ul className="card-list">
          {attachments.slice(0, ATTACHMENTS_SHOWN).map((a) => (
            <li key={a.name} data-attachment={a.name}>
              <span className="card-entry" title={a.name}>
                {a.name}
              </span>
              <button type="button" className="icon-button small" aria-label={t('editorV3.tools.saveAttachment')} onClick={() => props.onSaveAttachment(a.name)}>
                <Download size={14} aria-hidden />
              </button>
              <button type="button" className="icon-button small" aria-label={t('editorV3.tools.removeAttachment')} onClick={() => props.onRemoveAttachment(a.name)}>
                <Trash2 size={14} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
        {more > 0 && <div className="card-more">{t('editorV3.tools.moreAttachments', { count: more })}</div>}
      </section>
      {layers.length > 0 && (
        <section className="status-card" data-testid="layers-card">
          <div className="card-head">{t('editorV3.tools.layers', { count: layers.length })}</div>
          <button type="button" className="button ghost small" onClick={props.onManageLayers}>
            {t('editorV3.tools.manageLayers')}
          </button>
        </section>
      )}
    </div>
  );
}

export function ToolPanel(props: Props) {
  const t = useT();
  // The tools come once the opening document's first page is painted; the
  // panel keeps its width meanwhile, so the page is fitted as it will stay.
  const settled = useFirstPageSettled();
  const { panel } = props;
  return (
    <aside className="tool-panel" data-testid="tool-panel" data-panel={panel}>
      <div className="panel-head">
        {panel !== 'tools' && (
          <button type="button" className="icon-button" aria-label={t('editorV3.common.backToTools')} title={t('editorV3.common.backToTools')} onClick={() => props.onOpenPanel('tools')}>
            <ArrowLeft size={16} className="mirror-rtl" aria-hidden />
          </button>
        )}
        <h2 className="panel-title">{t(PANELS[panel].titleKey)}</h2>
        <button type="button" className="icon-button" aria-label={t('editorV3.common.closePanel')} title={t('editorV3.common.closePanel')} onClick={props.onClose}>
          <X size={16} aria-hidden />
        </button>
      </div>
      <div className="panel-body">
        {panel === 'tools' ? (
          settled && <ToolsPanelBody {...props} />
        ) : (
          props.children ?? (
            <button type="button" className="button ghost" onClick={() => props.onOpenPanel('tools')}>
              {t('editorV3.common.backToTools')}
            </button>
          )
        )}
      </div>
    </aside>
  );
}
