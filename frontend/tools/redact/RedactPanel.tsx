// The "redact" panel: marks dragged or selected on the page wait here as
// drafts until they are applied for good after one question; a search shows
// every match the core finds as a mark on its page and in a list, each of
// which can be unticked, and redacts the ticked ones after its own question;
// and the document's identifying metadata can be stripped after a question
// that says what goes.
import { ShieldAlert } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { confirmYes } from '../../engine/bindings/dialog';
import { phrase, useT } from '../../i18n';
import { REDACTED_COPY, useAvailability } from '../featureCommands';
import { useTaskQueueContext } from '../tasks';
import { postShellToast } from '../toast';
import { searchButtonText, type RedactionMatch, type SearchOptions } from './redactModel';
import { isRovingPress, rovingTarget } from '../rovingFocus';

// What the panel needs of the open document.
export interface RedactControls {
  // The redaction marks not yet applied.
  draftCount: number;
  // Grows whenever the page content changed: the matches are found again.
  contentRevision: number;
  // The matches of a query as the core's search redaction takes them.
  findMatches(query: string, options: SearchOptions): Promise<RedactionMatch[]>;
  // The matches shown as marks on their pages (none: no marks), with which
  // of them are ticked.
  showMatches(matches: readonly RedactionMatch[], ticked: readonly boolean[]): void;
  // After the core changed the page content: the marks read again, the
  // document marked edited and every page drawn again.
  contentChanged(): void;
  // Marks the document edited (metadata only: the pages stay as drawn).
  documentEdited(): void;
  // "Back to tools": the tool off, the tools list shown.
  backToTools(): void;
  // The redacted document written as a new file the user names (the name
  // suggested with "-redacted"), which then becomes the open document: the
  // chosen path, or null when the user cancelled.
  saveRedactedCopy(): Promise<string | null>;
  // The redacted document written over the file it was opened from.
  saveOverOriginal(): Promise<boolean>;
  // The open file's name, for the question before overwriting it.
  fileName: string;
}

// A typed query is counted once typing pauses this long.
const COUNT_AFTER_MS = 250;

interface SearchAnswer {
  matches_found?: unknown;
  // Pages left as they were because their own redaction refused.
  pages_refused?: { page: number; reason: string }[];
}

export function RedactPanel({ isDesktop, controls }: { isDesktop: boolean; controls: RedactControls }) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const copyChoice = useAvailability()(REDACTED_COPY);
  const [query, setQuery] = useState('');
  // What the last search left unredacted, in words: a toast alone is gone
  // in seconds, and a reader who missed it would take every match for
  // removed. It stays in the panel until the next search is typed.
  const [pagesKept, setPagesKept] = useState<string | null>(null);
  // Shown below the search, often under the panel's fold: brought into view.
  const keptNotice = useRef<HTMLParagraphElement | null>(null);
  useEffect(() => {
    if (pagesKept) keptNotice.current?.scrollIntoView?.({ block: 'nearest' });
  }, [pagesKept]);
  // Match case off and whole words on, as users expect of a search.
  const [matchCase, setMatchCase] = useState(false);
  const [wholeWords, setWholeWords] = useState(true);
  // The matches of the query (none while they are being found) and which
  // of them the user leaves ticked.
  const [matches, setMatches] = useState<RedactionMatch[] | null>([]);
  const [ticked, setTicked] = useState<boolean[]>([]);
  // The matches are one Tab stop (a search for a common word found
  // hundreds, each its own stop): the arrows go among them, Space ticks.
  const matchList = useRef<HTMLUListElement | null>(null);
  const [focusedMatch, setFocusedMatch] = useState(0);
  const matchStop = Math.min(focusedMatch, Math.max(0, (matches?.length ?? 0) - 1));
  const onMatchKey = (e: KeyboardEvent<HTMLUListElement>) => {
    const el = matchList.current;
    const at = e.target instanceof Element ? e.target.closest('[data-match]')?.getAttribute('data-match') : null;
    if (!el || !matches || at === null || at === undefined || !isRovingPress(e)) return;
    const perView = Math.floor((el.clientHeight * matches.length) / Math.max(1, el.scrollHeight));
    const to = rovingTarget(e.key, Number(at), matches.length, perView);
    if (to === null) return;
    e.preventDefault();
    el.querySelector<HTMLElement>(`[data-match="${to}"]`)?.focus();
  };
  const [searching, setSearching] = useState(false);
  const [applying, setApplying] = useState(false);
  const [stripping, setStripping] = useState(false);
  // Set once a redaction went through in this panel and until it is saved:
  // the save offered first is a redacted copy, the original kept.
  const [unsavedRedaction, setUnsavedRedaction] = useState(false);
  const [saving, setSaving] = useState(false);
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

  // The matches follow the query, the options and the content; an answer
  // for an older query is dropped. Every match starts ticked.
  const trimmed = query.trim();
  const revision = controls.contentRevision;
  const generation = useRef(0);
  // The marks on the pages are handed over with the list they show, in the
  // same update: marks that followed the list in an effect of their own were
  // drawn a task later, and a match just unticked still looked ticked on its
  // page beside the list that said otherwise.
  const showList = useCallback((list: RedactionMatch[] | null, on: boolean[]) => {
    setMatches(list);
    setTicked(on);
    latest.current.showMatches(list ?? [], on);
  }, []);
  useEffect(() => {
    const own = ++generation.current;
    if (trimmed === '') {
      showList([], []);
      return;
    }
    showList(null, []);
    const timer = setTimeout(() => {
      void latest.current
        .findMatches(trimmed, { matchCase, wholeWords })
        .catch(() => [] as RedactionMatch[])
        .then((found) => {
          if (!mounted.current || generation.current !== own) return;
          showList(found, found.map(() => true));
        });
    }, COUNT_AFTER_MS);
    return () => clearTimeout(timer);
  }, [trimmed, revision, matchCase, wholeWords, showList]);
  // The marks go with the panel.
  useEffect(() => () => latest.current.showMatches([], []), []);

  const total = matches?.length ?? null;
  const count = matches === null ? null : ticked.filter(Boolean).length;

  const searchAndRedact = async () => {
    const text = query.trim();
    if (text === '' || busy.current.search || !count || !matches) return;
    busy.current.search = true;
    setSearching(true);
    try {
      const message =
        count < (total ?? 0)
          ? t('editorV3.redact.confirmSearchSome', { count, total, query: text })
          : count === 1
            ? t('editorV3.redact.confirmSearchOne', { query: text })
            : t('editorV3.redact.confirmSearch', { count, query: text });
      if (!(await confirmYes(message, { title: t('editorV3.redact.confirmSearchTitle'), kind: 'warning' }))) return;
      try {
        // The matches are named by their place in the list the core gave:
        // the count asked about is the count redacted.
        const only = count < matches.length ? ticked.flatMap((on, i) => (on ? [i] : [])) : undefined;
        const answer = await invokeCommand<SearchAnswer>('redact_search', { query: text, matchCase, wholeWords, ...(only ? { only } : {}) });
        const found = typeof answer?.matches_found === 'number' ? answer.matches_found : 0;
        latest.current.contentChanged();
        if (found > 0) {
          if (mounted.current) setUnsavedRedaction(true);
          // Pages whose redaction refused keep their matches: said with the
          // count, never left out of it.
          const refused = Array.isArray(answer?.pages_refused) ? answer.pages_refused : [];
          const kept =
            refused.length > 0
              ? t('editorV3.toasts.redactSearchDoneSomePagesKept', {
                  count: found,
                  pages: refused.map((r) => r.page).join(', '),
                  reason: refused[0].reason,
                })
              : null;
          postShellToast(kept ?? t('editorV3.toasts.redactSearchDone', { count: found }));
          if (mounted.current) {
            setQuery('');
            setPagesKept(kept);
          }
        } else postShellToast(t('editorV3.toasts.noRedactMatches'));
      } catch {
        // Why is told once, in the notice of the failed command; this says
        // what failed, as the tasks of the other tools do.
        postShellToast(t('tasks.searchRedactFailed'));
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
      tasks.push({ id, label: phrase('tasks.applyRedactRunning'), progress: null, status: 'running' });
      try {
        await invokeCommand('apply_redactions');
        latest.current.contentChanged();
        if (mounted.current) setUnsavedRedaction(true);
        tasks.update(id, { status: 'done', label: phrase('tasks.applyRedactDone') });
        postShellToast(t('editorV3.toasts.redactionsApplied'));
      } catch {
        // The task says what failed and the notice why: no toast repeats it.
        tasks.update(id, { status: 'error', label: phrase('tasks.applyRedactFailed') });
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
      if (!(await confirmYes(t('protect.redactMetadataConfirm'), { title: t('protect.redactMetadataBtn'), kind: 'warning' }))) return;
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

  const saveCopy = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const path = await latest.current.saveRedactedCopy();
      if (path === null) return;
      if (mounted.current) setUnsavedRedaction(false);
      postShellToast(t('editorV3.redact.savedRedactedCopy', { name: path.split(/[/\\]/).pop() ?? path }));
    } catch {
      // Why is told once, in the notice of the failed save or dialog; this
      // says what failed.
      postShellToast(t('tasks.saveFailed'));
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const overwrite = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const message = t('editorV3.redact.confirmOverwrite', { name: latest.current.fileName });
      if (!(await confirmYes(message, { title: t('editorV3.redact.overwriteOriginal'), kind: 'warning' }))) return;
      if ((await latest.current.saveOverOriginal()) && mounted.current) setUnsavedRedaction(false);
    } finally {
      if (mounted.current) setSaving(false);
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

      {unsavedRedaction && (
        <section className="status-card" data-testid="redact-save">
          <div className="card-head">{t('editorV3.redact.saveRedactedTitle')}</div>
          <p className="card-line">{t('editorV3.redact.saveRedactedHint')}</p>
          <button
            type="button"
            className="button primary"
            data-testid="redact-save-copy"
            title={copyChoice.title}
            data-unavailable={copyChoice['data-unavailable']}
            disabled={!isDesktop || saving || copyChoice.disabled}
            onClick={() => void saveCopy()}
          >
            {t('editorV3.redact.saveRedactedCopy')}
          </button>
          <button type="button" className="button" data-testid="redact-save-over" disabled={!isDesktop || saving} onClick={() => void overwrite()}>
            {t('editorV3.redact.overwriteOriginal')}
          </button>
        </section>
      )}

      <div className="panel-section">{t('editorV3.redact.searchAndRedact')}</div>
      <section className="status-card" data-testid="redact-search">
        <label className="field">
          <input
            type="text"
            aria-label={t('editorV3.redact.searchAndRedact')}
            placeholder={t('editorV3.redact.searchPlaceholder')}
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setPagesKept(null);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !searchDisabled) void searchAndRedact();
            }}
          />
        </label>
        <div className="redact-options">
          <label>
            <input type="checkbox" checked={matchCase} onChange={(e) => setMatchCase(e.target.checked)} />
            {t('editorV3.redact.matchCase')}
          </label>
          <label>
            <input type="checkbox" checked={wholeWords} onChange={(e) => setWholeWords(e.target.checked)} />
            {t('editorV3.redact.wholeWords')}
          </label>
        </div>
        {matches && matches.length > 0 && (
          <>
            <p className="card-line" data-testid="redact-match-count">
              {t('editorV3.redact.matchesFound', { count: matches.length })}
            </p>
            <ul
              className="redact-matches"
              data-testid="redact-matches"
              ref={matchList}
              onKeyDown={onMatchKey}
              onFocus={(e) => {
                const at = e.target.getAttribute('data-match');
                if (at !== null) setFocusedMatch(Number(at));
              }}
            >
              {matches.map((m, i) => (
                <li key={i} className="redact-match" data-testid="redact-match">
                  <input
                    type="checkbox"
                    data-match={i}
                    tabIndex={i === matchStop ? 0 : -1}
                    checked={ticked[i] ?? true}
                    aria-label={`${t('editorV3.redact.pii.where', { page: m.pageIndex + 1 })}: ${m.text}`}
                    onChange={(e) => showList(matches, ticked.map((on, k) => (k === i ? e.target.checked : on)))}
                  />
                  <span className="redact-match-where">{t('editorV3.redact.pii.where', { page: m.pageIndex + 1 })}</span>
                  {/* The page's own line, in the direction of its own text: laid right
                      to left, an English line's full stop moved to its start. */}
                  <span className="redact-match-context" dir="auto">
                    {m.before}
                    <mark>{m.text}</mark>
                    {m.after}
                  </span>
                </li>
              ))}
            </ul>
          </>
        )}
        <button type="button" className="button primary" data-testid="redact-search-button" disabled={searchDisabled} onClick={() => void searchAndRedact()}>
          {searchButtonText(t, searching, count, total)}
        </button>
        {pagesKept && (
          <p ref={keptNotice} className="card-line redact-pages-kept" role="alert" dir="auto" data-testid="redact-pages-kept">
            {pagesKept}
          </p>
        )}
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
