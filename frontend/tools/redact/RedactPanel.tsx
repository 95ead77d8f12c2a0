// The "redact" panel: marks dragged or selected on the page wait here as
// drafts until they are applied for good after one question; a search
// redacts every occurrence of a text after its own question, and the
// document's identifying metadata can be stripped.
import { ShieldAlert } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { confirmYes } from '../../engine/bindings/dialog';
import { describeError } from '../../engine/errors';
import { useT } from '../../i18n';
import { useTaskQueueContext } from '../tasks';
import { postShellToast } from '../toast';
import { searchButtonText } from './redactModel';

// What the panel needs of the open document.
export interface RedactControls {
  // The redaction marks not yet applied.
  draftCount: number;
  // Grows whenever the page content changed: the count is made again.
  contentRevision: number;
  // The occurrences of a query on every page, counted as the core will.
  countMatches(query: string): Promise<number>;
  // After the core changed the page content: the marks read again, the
  // document marked edited and every page drawn again.
  contentChanged(): void;
  // Marks the document edited (metadata only: the pages stay as drawn).
  documentEdited(): void;
  // "Back to tools": the tool off, the tools list shown.
  backToTools(): void;
}

// A typed query is counted once typing pauses this long.
const COUNT_AFTER_MS = 250;

interface SearchAnswer {
  matches_found?: unknown;
}

export function RedactPanel({ isDesktop, controls }: { isDesktop: boolean; controls: RedactControls }) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const [query, setQuery] = useState('');
  const [count, setCount] = useState<number | null>(0);
  const [searching, setSearching] = useState(false);
  const [applying, setApplying] = useState(false);
  const [stripping, setStripping] = useState(false);
  // Beside the state, so a second press in the same tick is ignored.
  const busy = useRef({ search: false, apply: false, strip: false });
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const latest = useRef(controls);
  latest.current = controls;

  // The count follows the query and the content; an answer for an older
  // query is dropped.
  const trimmed = query.trim();
  const revision = controls.contentRevision;
  const generation = useRef(0);
  useEffect(() => {
    const own = ++generation.current;
    if (trimmed === '') {
      setCount(0);
      return;
    }
    setCount(null);
    const timer = setTimeout(() => {
      void latest.current
        .countMatches(trimmed)
        .catch(() => 0)
        .then((n) => {
          if (mounted.current && generation.current === own) setCount(n);
        });
    }, COUNT_AFTER_MS);
    return () => clearTimeout(timer);
  }, [trimmed, revision]);

  const searchAndRedact = async () => {
    const text = query.trim();
    if (text === '' || busy.current.search || !count) return;
    busy.current.search = true;
    setSearching(true);
    try {
      const message = count === 1 ? t('editorV3.redact.confirmSearchOne', { query: text }) : t('editorV3.redact.confirmSearch', { count, query: text });
      if (!(await confirmYes(message, { title: t('editorV3.redact.confirmSearchTitle'), kind: 'warning' }))) return;
      try {
        const answer = await invokeCommand<SearchAnswer>('redact_search', { query: text });
        const found = typeof answer?.matches_found === 'number' ? answer.matches_found : 0;
        latest.current.contentChanged();
        if (found > 0) {
          postShellToast(t('editorV3.toasts.redactSearchDone', { count: found }));
          if (mounted.current) setQuery('');
        } else postShellToast(t('editorV3.toasts.noRedactMatches'));
      } catch (reason) {
        postShellToast(t('editorV3.toasts.redactSearchFailed', { message: describeError(reason) }));
      }
    } finally {
      busy.current.search = false;
      if (mounted.current) setSearching(false);
    }
  };

  const apply = async () => {
    const drafts = latest.current.draftCount;
    if (busy.current.apply || drafts === 0) return;
    busy.current.apply = true;
    setApplying(true);
    try {
      const message = t('editorV3.toasts.applyRedactConfirm', { count: drafts });
      if (!(await confirmYes(message, { title: t('editorV3.toasts.applyRedactTitle'), kind: 'warning' }))) return;
      const id = `apply-redactions-${Date.now()}`;
      tasks.push({ id, label: t('tasks.applyRedactRunning'), progress: null, status: 'running' });
      try {
        await invokeCommand('apply_redactions');
        latest.current.contentChanged();
        tasks.update(id, { status: 'done', label: t('tasks.applyRedactDone') });
        postShellToast(t('editorV3.toasts.redactionsApplied'));
      } catch (reason) {
        const failure = t('editorV3.toasts.redactFailed', { message: describeError(reason) });
        tasks.update(id, { status: 'error', label: failure });
        postShellToast(failure);
      }
    } finally {
      busy.current.apply = false;
      if (mounted.current) setApplying(false);
    }
  };

  const stripMetadata = async () => {
    if (busy.current.strip) return;
    busy.current.strip = true;
    setStripping(true);
    try {
      await invokeCommand('redact_metadata');
      latest.current.documentEdited();
      postShellToast(t('tasks.redactMetadataDone'));
    } catch {
      postShellToast(t('tasks.redactMetadataFailed'));
    } finally {
      busy.current.strip = false;
      if (mounted.current) setStripping(false);
    }
  };

  const drafts = controls.draftCount;
  const searchDisabled = !isDesktop || searching || trimmed === '' || count === null || count === 0;

  return (
    <div className="doc-panel redact-panel" data-testid="redact-panel">
      <p className="panel-lede">{t('editorV3.redact.lede')}</p>

      <section className="status-card redact-mode" data-testid="redact-mode">
        <div className="card-head">
          <ShieldAlert size={16} aria-hidden /> {t('editorV3.redact.modeActive')}
        </div>
        <p className="card-line redact-warning">{t('editorV3.redact.dragHint')}</p>
      </section>

      <div className="panel-section">{t('editorV3.redact.searchAndRedact')}</div>
      <section className="status-card" data-testid="redact-search">
        <label className="field">
          <input
            type="text"
            aria-label={t('editorV3.redact.searchAndRedact')}
            placeholder={t('editorV3.redact.searchPlaceholder')}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !searchDisabled) void searchAndRedact();
            }}
          />
        </label>
        <button type="button" className="button primary" data-testid="redact-search-button" disabled={searchDisabled} onClick={() => void searchAndRedact()}>
          {searchButtonText(t, searching, count)}
        </button>
      </section>

      {drafts > 0 ? (
        <section className="status-card" data-testid="redact-drafts">
          <div className="card-head">{t('editorV3.redact.draftRedactions', { count: drafts })}</div>
          <button type="button" className="button primary danger" data-testid="redact-apply" disabled={!isDesktop || applying} onClick={() => void apply()}>
            {applying ? t('editorV3.redact.applying') : t('editorV3.redact.applyPermanently')}
          </button>
        </section>
      ) : (
        <p className="status-card card-line" data-testid="redact-no-drafts">
          {t('editorV3.redact.noActiveMarkings')}
        </p>
      )}

      <div className="panel-section">{t('protect.redactMetadataTitle')}</div>
      <section className="status-card" data-testid="redact-metadata">
        <p className="card-line">{t('protect.redactMetadataDesc')}</p>
        <button type="button" className="button" disabled={!isDesktop || stripping} onClick={() => void stripMetadata()}>
          {t('protect.redactMetadataBtn')}
        </button>
      </section>

      <button type="button" className="button redact-back" onClick={() => controls.backToTools()}>
        {t('editorV3.redact.backToTools')}
      </button>
    </div>
  );
}
