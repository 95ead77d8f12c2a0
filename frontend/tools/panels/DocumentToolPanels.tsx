// The "compress", "metadata", "pdfa" and "invoice" panels: each drives one or
// two commands of the core and shows what came back.
import { CheckCircle2, Loader2, XCircle } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { writeOverOwnFile } from '../../app/save/diskChangeQuestion';
import { invokeCommand } from '../../engine/bridge';
import { describeError } from '../../engine/errors';
import { save as saveDialog } from '../../engine/bindings/dialog';
import { exists, isolatedInInterface, leftToRightInInterface, phrase, say, t, useT } from '../../i18n';
import { useTaskQueueContext } from '../tasks';
import { useAvailability } from '../featureCommands';
import { postShellToast } from '../toast';
import type { PanelId } from '../shellModel';
import {
  asConversionWarnings,
  asIssues,
  compressionSize,
  derivedFileName,
  fileNameOf,
  groupIssues,
  GROUPS_PER_STEP,
  growthKb,
  ISSUES_SHOWN,
  metadataValue,
  num,
  reportSize,
  type CodedPart,
  type Issue,
  type IssueGroup,
} from './panelModel';

const PDF_FILTER = [{ name: 'PDF', extensions: ['pdf'] }];
export const PROGRESS_RESET_MS = 350;

// The chosen path, null when the user cancelled; a dialog that could not
// open rejects, so that the caller can say why nothing happened.
async function askSavePathOrFail(options: { title?: string; defaultPath?: string }): Promise<string | null> {
  const path = await saveDialog({ ...options, filters: PDF_FILTER });
  return typeof path === 'string' && path !== '' ? path : null;
}

// ---------------------------------------------------------------- compress

export interface CompressPanelProps {
  isDesktop: boolean;
  filePath: string | null;
  onOpenPanel(id: PanelId): void;
  onDocumentMutated(): void;
}

const ALREADY_COMPACT = /^document-already-compact: (\d+) bytes larger/;

export function CompressPanel({ isDesktop, filePath, onOpenPanel, onDocumentMutated }: CompressPanelProps) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const [progress, setProgress] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (resetTimer.current && clearTimeout(resetTimer.current)), []);

  const compress = async (mode: 'copy' | 'replace') => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setProgress(10);
    setError(null);
    try {
      // Compress and replace writes over the open document's own file.
      let outputPath: string | null;
      try {
        outputPath =
          mode === 'replace' && filePath
            ? filePath
            : await askSavePathOrFail({
                title: t('editorV3.toasts.saveCompressedPdf'),
                defaultPath: derivedFileName(filePath, '-compressed', 'compressed.pdf'),
              });
      } catch (reason) {
        // Not a cancel: the button was pressed and nothing was written,
        // which the panel says rather than doing nothing at all.
        setError(describeError(reason));
        return;
      }
      if (!outputPath) return;
      const id = `compress-${Date.now()}`;
      const running = () => tasks.push({ id, label: phrase('editorV3.toasts.compressingPdf'), progress: null, status: 'running' });
      running();
      setProgress(55);
      try {
        // Replacing the document's own file asks as Save does about another
        // program's change; cancelled, nothing was written.
        let result: Record<string, unknown> | undefined;
        const args = { outputPath, replaceOpen: mode === 'replace' };
        const compressOnce = async (overwriteChanged: boolean) => {
          result = await invokeCommand<Record<string, unknown>>('compress_pdf', overwriteChanged ? { ...args, overwriteChanged } : args);
        };
        // While it asks nothing runs: neither the task nor the panel's progress shows.
        const asking = () => {
          tasks.dismiss(id);
          setBusy(false);
          setProgress(0);
        };
        const resumed = () => {
          running();
          setBusy(true);
          setProgress(55);
        };
        if (!(await writeOverOwnFile(compressOnce, { asking, resumed }))) return;
        setProgress(100);
        tasks.update(id, { status: 'done', label: phrase('editorV3.toasts.pdfCompressedTask', { count: num(result?.streams_compressed) }) });
        const before = compressionSize(num(result?.bytes_before));
        const after = compressionSize(num(result?.bytes_after));
        postShellToast(
          mode === 'replace'
            ? t('editorV3.toasts.pdfCompressedToast', { before, after })
            : t('editorV3.toasts.compressedCopyToast', { name: fileNameOf(outputPath), before, after }),
        );
        onOpenPanel('tools');
        if (mode === 'replace') onDocumentMutated();
      } catch (reason) {
        const larger = ALREADY_COMPACT.exec(describeError(reason));
        if (larger) {
          // Not a failure: nothing was written and the document is as it was.
          setProgress(100);
          const label = phrase('editorV3.toasts.alreadyCompact', { size: growthKb(Number(larger[1])) });
          tasks.update(id, { status: 'done', label });
          postShellToast(say(label));
          return;
        }
        // Why is told once, in the notice of the failed command; the task
        // says what failed, as the other tools' tasks do.
        tasks.update(id, { status: 'error', label: phrase('tasks.compressFailed') });
      }
    } finally {
      running.current = false;
      setBusy(false);
      if (resetTimer.current) clearTimeout(resetTimer.current);
      resetTimer.current = setTimeout(() => setProgress(0), PROGRESS_RESET_MS);
    }
  };

  return (
    <div className="doc-panel" data-testid="compress-panel" data-progress={progress}>
      <p className="panel-lede">{t('editorV3.compress.lede')}</p>
      <div className="panel-section">{t('editorV3.compress.section')}</div>
      <section className="status-card">
        <div className="card-head">{t('editorV3.compress.nativeOptimization')}</div>
        <div className="card-line">{t('editorV3.compress.localViaNative')}</div>
      </section>
      {busy ? (
        <div className="panel-busy" role="status">
          <span>{t('editorV3.compress.compressingImages')}</span>
          <span className="progress-bar" aria-hidden>
            <span style={{ width: `${progress}%` }} />
          </span>
          <span>{t('editorV3.compress.percentComplete', { percent: progress })}</span>
        </div>
      ) : (
        <>
          <button type="button" className="button primary" disabled={!isDesktop} onClick={() => void compress('copy')}>
            {isDesktop ? t('editorV3.compress.saveCopy') : t('editorV3.compress.desktopOnly')}
          </button>
          {isDesktop && (
            <>
              <button type="button" className="button ghost" onClick={() => void compress('replace')}>
                {t('editorV3.compress.replaceOpen')}
              </button>
              <p className="panel-note">{t('editorV3.compress.replaceNote')}</p>
            </>
          )}
        </>
      )}
      {error !== null && (
        <p className="panel-error" role="alert">
          {error}
        </p>
      )}
      <button type="button" className="button ghost panel-foot" onClick={() => onOpenPanel('tools')}>
        {t('editorV3.compress.backToTools')}
      </button>
    </div>
  );
}

// ---------------------------------------------------------------- metadata

export interface MetadataPanelProps {
  isDesktop: boolean;
  onDocumentMutated(): void;
  onDocumentEdited(): void;
}

export function MetadataPanel({ isDesktop, onDocumentMutated, onDocumentEdited }: MetadataPanelProps) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const [title, setTitle] = useState('');
  const [author, setAuthor] = useState('');
  const [saving, setSaving] = useState(false);

  const saveProperties = async () => {
    setSaving(true);
    const id = `metadata-${Date.now()}`;
    tasks.push({ id, label: phrase('tasks.metadataRunning'), progress: null, status: 'running' });
    try {
      await invokeCommand('set_metadata', { title: metadataValue(title), author: metadataValue(author) });
      tasks.update(id, { status: 'done', label: phrase('tasks.metadataDone') });
      onDocumentMutated();
      onDocumentEdited();
    } catch {
      tasks.update(id, { status: 'error', label: phrase('tasks.metadataFailed') });
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="doc-panel" data-testid="metadata-panel">
      <p className="panel-lede">{t('editorV3.metadata.lede')}</p>
      <div className="panel-section">{t('editorV3.metadata.section')}</div>
      <label className="field">
        <span>{t('editorV3.metadata.title')}</span>
        <input type="text" value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="field">
        <span>{t('editorV3.metadata.author')}</span>
        <input type="text" value={author} onChange={(e) => setAuthor(e.target.value)} />
      </label>
      <button
        type="button"
        className="button primary"
        disabled={!isDesktop || saving || (title.trim() === '' && author.trim() === '')}
        onClick={() => void saveProperties()}
      >
        {isDesktop ? t('editorV3.metadata.apply') : t('editorV3.metadata.desktopOnly')}
      </button>
    </div>
  );
}

// ---------------------------------------------------------------- pdfa

export const PDFA_LEVELS = [
  { id: '1b', label: 'PDF/A-1b' },
  { id: '2b', label: 'PDF/A-2b' },
  { id: '2u', label: 'PDF/A-2u' },
  { id: '3b', label: 'PDF/A-3b' },
] as const;

interface Validation {
  compliant: boolean;
  conformance_level?: string | null;
  error_count: number;
  warning_count: number;
  issues: Issue[];
}

function asValidation(raw: unknown): Validation | null {
  if (!raw || typeof raw !== 'object') return null;
  const v = raw as Record<string, unknown>;
  return {
    compliant: v.compliant === true,
    conformance_level: typeof v.conformance_level === 'string' ? v.conformance_level : null,
    error_count: num(v.error_count),
    warning_count: num(v.warning_count),
    issues: asIssues(v.issues, 'pdfaFindings'),
  };
}

// Findings by kind, for the PDF/A check, the conversion's warnings and the
// invoice check alike: a fault repeated on every link of a manual is one line
// with its count and where it is, and "N more" opens the next kinds a step at
// a time. A finding without a rule (a conversion warning) is its message alone.
export function IssueGroups({ issues, testId }: { issues: readonly Issue[]; testId: string }) {
  const t = useT();
  const groups = useMemo(() => groupIssues(issues), [issues]);
  const [shown, setShown] = useState(ISSUES_SHOWN);
  const list = useRef<HTMLUListElement>(null);
  const revealedFrom = useRef<number | null>(null);
  // New findings start folded again. Reset while rendering, not in an effect:
  // an effect's reset still pending when "N more" is pressed would undo it.
  const [shownFor, setShownFor] = useState(groups);
  if (shownFor !== groups) {
    setShownFor(groups);
    setShown(ISSUES_SHOWN);
  }
  // Keyboard users land on the first kind just opened, not on the page's top
  // when the button goes with the last step. Moved in the commit that shows
  // the new kinds, so no later effect or paint finds the focus left behind.
  useLayoutEffect(() => {
    const from = revealedFrom.current;
    if (from === null) return;
    revealedFrom.current = null;
    list.current?.querySelectorAll<HTMLElement>(':scope > li')[from]?.focus();
  }, [shown]);
  if (groups.length === 0) return null;
  const more = groups.length - shown;
  return (
    <>
      <ul className="card-list issues" ref={list} data-testid={testId}>
        {groups.slice(0, shown).map((group) => (
          <li key={`${group.rule}\u0000${group.message}`} tabIndex={-1}>
            {/* A finding the catalogue words is in the interface's language
                and direction; the core's English ones quote names ('/AP',
                'x:y') and are laid out in their own, also in a mirrored window. */}
            <span dir={findingWords(group) === null ? 'auto' : undefined}>
              {group.rule !== '' && (
                <>
                  <b>{group.rule}</b> —{' '}
                </>
              )}
              {findingWords(group) ?? group.message}
              {group.count > 1 && (
                <>
                  {' '}
                  <span className="issue-count">{t('editorV3.pdfa.issueTimes', { count: group.count })}</span>
                </>
              )}
            </span>
            {group.places.length > 0 && <IssuePlaces group={group} />}
          </li>
        ))}
      </ul>
      {more > 0 && (
        <button
          type="button"
          className="card-more card-more-button"
          onClick={() => {
            revealedFrom.current = shown;
            setShown((n) => n + GROUPS_PER_STEP);
          }}
        >
          {t('editorV3.pdfa.moreIssues', { count: more })}
        </button>
      )}
    </>
  );
}

// Where a kind of finding is: each place in the interface's words when the
// core sent its parts, in the interface's direction when every shown place
// is; the core's English otherwise, laid out in its own.
function IssuePlaces({ group }: { group: IssueGroup }) {
  const t = useT();
  const worded = group.places.map((place, i) => placeWords(group.placeParts[i]) ?? place);
  const all = group.places.every((_place, i) => placeWords(group.placeParts[i]) !== null);
  return (
    <span className="issue-places" dir={all ? undefined : 'auto'}>
      {worded.join(', ')}
      {group.placeCount > group.places.length && `, ${t('editorV3.pdfa.moreIssues', { count: group.placeCount - group.places.length })}`}
    </span>
  );
}

// A place's parts in the interface's words ("page 3", "XObject Fm0"), one
// after the other; null when a part has no words in the catalogue.
export function placeWords(parts: readonly CodedPart[] | undefined): string | null {
  if (!parts || parts.length === 0) return null;
  const words: string[] = [];
  for (const part of parts) {
    const text = findingWords(part);
    if (text === null) return null;
    words.push(text);
  }
  return words.join(' ');
}

// The words of a finding in the interface's language, or null when the core
// sent it without a code the catalogue knows. The values are names and
// numbers out of the document: each is isolated, so that a name such as
// "/F1" keeps its slash in a right-to-left sentence.
export function findingWords(group: Pick<IssueGroup, 'textKey' | 'params'>): string | null {
  if (!group.textKey || !exists(group.textKey)) return null;
  const params = group.params ?? {};
  const values: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(params)) values[name] = isolatedInInterface(value);
  // The count chooses the plural form and is a number for that.
  if (params.count !== undefined && /^\d+$/.test(params.count)) values.count = Number(params.count);
  // A value that is a coded text itself ("reason" beside "reason_code": why
  // a step gave up, where a font came from) is worded too, from the same
  // values; the English one stays where the catalogue has no words for it.
  // The last first: a value's own values come after it (a refusal's source).
  for (const [name, code] of Object.entries(params).reverse()) {
    const target = name.slice(0, -'_code'.length);
    const key = `pdfaValues.${code}`;
    if (name.endsWith('_code') && target in params && /^[a-z0-9-]+$/.test(code) && exists(key)) values[target] = t(key, values);
  }
  return t(group.textKey, values);
}

function Mark({ ok }: { ok: boolean }) {
  return ok ? <CheckCircle2 size={16} className="mark-ok" aria-hidden /> : <XCircle size={16} className="mark-bad" aria-hidden />;
}

// A check's errors and warnings, each counted in words ("1 error, 3
// warnings"), for "Does not conform: {{errors}}, {{warnings}}" and the like.
function errorsAndWarnings(errors: unknown, warnings: unknown) {
  return { errors: phrase('common.errorCount', { count: num(errors) }), warnings: phrase('common.warningCount', { count: num(warnings) }) };
}

export function ValidationCard({ validation, level }: { validation: Validation; level: string }) {
  const t = useT();
  return (
    <section className="status-card" data-testid="pdfa-validation">
      <div className="card-head marked">
        <Mark ok={validation.compliant} />
        {validation.compliant
          ? t('editorV3.pdfa.compliant', { level: validation.conformance_level ?? level })
          : say(phrase('editorV3.pdfa.notCompliant', errorsAndWarnings(validation.error_count, validation.warning_count)))}
      </div>
      <IssueGroups issues={validation.issues} testId="pdfa-issue-groups" />
    </section>
  );
}

// The lines of the conversion card before its warnings, in order, each only
// when it applies.
export function conversionLines(result: Record<string, unknown>, t: (key: string, values?: Record<string, unknown>) => string): string[] {
  const report = (result.report ?? {}) as Record<string, unknown>;
  const lines: string[] = [];
  if (typeof result.output_path === 'string' && result.output_path) lines.push(t('editorV3.pdfa.report.written', { path: leftToRightInInterface(result.output_path) }));
  if (typeof result.output_bytes === 'number' && typeof result.input_bytes === 'number') {
    lines.push(
      t('editorV3.pdfa.report.size', {
        out: reportSize(result.output_bytes),
        in: reportSize(result.input_bytes),
        ratio: num(result.size_ratio).toFixed(2),
        seconds: (num(result.elapsed_ms) / 1000).toFixed(1),
      }),
    );
  }
  if (typeof report.page_count === 'number') lines.push(t('editorV3.pdfa.report.pages', { count: report.page_count }));
  if (typeof report.fonts_embedded === 'number' || typeof report.fonts_non_embedded === 'number')
    // The noun goes with the fonts found ("1 of 1 unembedded font").
    lines.push(
      t('editorV3.pdfa.report.fontsEmbedded', { embedded: num(report.fonts_embedded), found: num(report.fonts_non_embedded), count: num(report.fonts_non_embedded) }),
    );
  const failed = Array.isArray(report.fonts_failed) ? report.fonts_failed.map(String) : [];
  if (failed.length > 0) lines.push(t('editorV3.pdfa.report.fontsFailed', { fonts: failed.slice(0, 3).join(', ') }));
  const removed = num(report.js_actions_removed) + num(report.embedded_files_removed) + num(report.file_attachment_annotations_removed) + num(report.long_string_fixes);
  if (removed > 0) lines.push(t('editorV3.pdfa.report.removed', { count: removed }));
  if (num(report.programs_subsetted) > 0)
    lines.push(t('editorV3.pdfa.report.subset', { count: num(report.programs_subsetted), bytes: Math.round(num(report.subset_bytes_saved) / 1024) }));
  if (report.output_intent_added === true) lines.push(t('editorV3.pdfa.report.outputIntent'));
  return lines;
}

// The conversion's warnings, as findings without a rule: shown by kind as the
// check's findings are, after the lines above and before "not changed".
export function conversionWarnings(result: Record<string, unknown>): Issue[] {
  return asConversionWarnings((result.report ?? {}) as Record<string, unknown>);
}

const VALIDATE_PDFA = ['validate_pdfa'];
// The panel's error line says why a check or a conversion failed: not also
// a notice in the corner.
const TOLD_IN_PANEL = { toldByCaller: true };
const CONVERT_TO_PDFA = ['convert_to_pdfa'];

export function PdfaPanel({ isDesktop, filePath = null }: { isDesktop: boolean; filePath?: string | null }) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const [level, setLevel] = useState<string>('2b');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [validation, setValidation] = useState<Validation | null>(null);
  const [conversion, setConversion] = useState<Record<string, unknown> | null>(null);
  // Once per report: a new list each render would close what "N more" opened.
  const warnings = useMemo(() => (conversion ? conversionWarnings(conversion) : []), [conversion]);
  const availability = useAvailability();
  const validateAvailability = availability(VALIDATE_PDFA);
  const convertAvailability = availability(CONVERT_TO_PDFA);

  const check = async () => {
    setBusy(true);
    setError(null);
    // The verdict shown is always the latest check's: an older one beside a
    // new failure would read as its answer.
    setValidation(null);
    setConversion(null);
    try {
      setValidation(asValidation(await invokeCommand('validate_pdfa', {}, TOLD_IN_PANEL)));
    } catch (reason) {
      setError(describeError(reason));
    } finally {
      setBusy(false);
    }
  };

  const convert = async () => {
    setBusy(true);
    try {
      // "report.pdf" proposes "report-pdfa.pdf" beside it, as the
      // compression proposes "report-compressed.pdf".
      let outputPath: string | null;
      try {
        outputPath = await askSavePathOrFail({ defaultPath: derivedFileName(filePath, '-pdfa', 'pdfa.pdf') });
      } catch (reason) {
        // Not a cancel: the button was pressed and nothing was written,
        // which the error line says, as for a failed conversion; the
        // earlier report is not this press's.
        setValidation(null);
        setConversion(null);
        setError(describeError(reason));
        return;
      }
      if (!outputPath) return;
      setError(null);
      // The earlier verdict and report are of another run: while this one
      // works, and after it fails, they would pass for its result.
      setValidation(null);
      setConversion(null);
      const id = `pdfa-${Date.now()}`;
      tasks.push({ id, label: phrase('tasks.pdfaRunning'), progress: null, status: 'running' });
      try {
        const result = await invokeCommand<Record<string, unknown>>('convert_to_pdfa', { level, outputPath }, TOLD_IN_PANEL);
        const verdict = asValidation(result?.validation);
        setValidation(verdict);
        setConversion(result && typeof result === 'object' ? result : {});
        // A copy that keeps what the level forbids (transparency at 1b) is
        // written but is no PDF/A: the task says so in the verdict's words,
        // not "PDF/A written" beside a card that says it does not conform.
        tasks.update(
          id,
          verdict && !verdict.compliant
            ? { status: 'error', label: phrase('editorV3.pdfa.notCompliant', errorsAndWarnings(verdict.error_count, verdict.warning_count)) }
            : { status: 'done', label: phrase('tasks.pdfaDone') },
        );
      } catch (reason) {
        setError(describeError(reason));
        setConversion(null);
        tasks.update(id, { status: 'error', label: phrase('tasks.pdfaFailed') });
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="doc-panel" data-testid="pdfa-panel">
      <p className="panel-lede">{t('editorV3.pdfa.lede')}</p>
      <div className="panel-section">{t('editorV3.pdfa.section')}</div>
      <label className="field">
        <span>{t('editorV3.pdfa.level')}</span>
        <select value={level} onChange={(e) => setLevel(e.target.value)}>
          {PDFA_LEVELS.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="button ghost" disabled={!isDesktop || busy} {...validateAvailability} onClick={() => void check()}>
        {isDesktop ? t('editorV3.pdfa.validate') : t('editorV3.pdfa.desktopOnly')}
      </button>
      <button type="button" className="button primary" disabled={!isDesktop || busy} {...convertAvailability} onClick={() => void convert()}>
        {isDesktop ? t('editorV3.pdfa.convert') : t('editorV3.pdfa.desktopOnly')}
      </button>
      {error !== null && (
        <p className="panel-error" role="alert">
          {error}
        </p>
      )}
      {validation && <ValidationCard validation={validation} level={PDFA_LEVELS.find((l) => l.id === level)?.label ?? level} />}
      {conversion && (
        <section className="status-card" data-testid="pdfa-conversion">
          <div className="card-head">{t('editorV3.pdfa.report.title')}</div>
          {conversionLines(conversion, t).map((line, i) => (
            // The lines hold names and paths: each takes the direction of its
            // own text, also in a mirrored window.
            <div key={i} className="card-line" dir="auto">
              {line}
            </div>
          ))}
          <IssueGroups issues={warnings} testId="pdfa-warning-groups" />
          <div className="card-line">{t('editorV3.pdfa.report.unchangedDocument')}</div>
        </section>
      )}
    </div>
  );
}

// ---------------------------------------------------------------- invoice

export function InvoicePanel({ isDesktop }: { isDesktop: boolean }) {
  const t = useT();
  const [reading, setReading] = useState(false);
  const [readOnce, setReadOnce] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [data, setData] = useState<Record<string, unknown> | null>(null);
  const [check, setCheck] = useState<Record<string, unknown> | null>(null);
  // Once per check: a new list each render would close what "N more" opened.
  const checkIssues = useMemo(() => asIssues(check?.issues), [check]);

  const read = async () => {
    setReading(true);
    setError(null);
    try {
      const extracted = await invokeCommand<Record<string, unknown> | null>('extract_invoice_data');
      const validated = await invokeCommand<Record<string, unknown> | null>('validate_invoice');
      setData(extracted && typeof extracted === 'object' ? extracted : null);
      setCheck(validated && typeof validated === 'object' ? validated : null);
      setReadOnce(true);
    } catch (reason) {
      setError(describeError(reason));
    } finally {
      setReading(false);
    }
  };

  const str = (v: unknown) => (v === null || v === undefined ? '' : String(v));
  return (
    <div className="doc-panel" data-testid="invoice-panel">
      <p className="panel-lede">{t('editorV3.invoice.lede')}</p>
      <div className="panel-section">{t('editorV3.invoice.section')}</div>
      <button type="button" className="button primary" disabled={!isDesktop || reading} onClick={() => void read()}>
        {isDesktop ? t('editorV3.invoice.read') : t('editorV3.invoice.desktopOnly')}
      </button>
      {reading && <Loader2 className="spinner" size={16} aria-hidden />}
      {error !== null && (
        <p className="panel-error" role="alert">
          {error}
        </p>
      )}
      {readOnce && !data && error === null && <p className="card-line">{t('editorV3.invoice.none')}</p>}
      {data && (
        <section className="status-card" data-testid="invoice-data">
          <div className="card-head">{str(data.profile)}</div>
          <div className="card-line">{t('editorV3.invoice.number', { number: str(data.invoice_number) })}</div>
          <div className="card-line">{t('editorV3.invoice.issued', { date: leftToRightInInterface(str(data.issue_date)) })}</div>
          <div className="card-line">{t('editorV3.invoice.seller', { name: str(data.seller_name) })}</div>
          <div className="card-line">{t('editorV3.invoice.buyer', { name: str(data.buyer_name) })}</div>
          <div className="card-line">{t('editorV3.invoice.total', { total: str(data.grand_total), currency: str(data.currency) })}</div>
          <div className="card-line">{t('editorV3.invoice.lines', { count: Array.isArray(data.line_items) ? data.line_items.length : 0 })}</div>
        </section>
      )}
      {check && (
        <section className="status-card" data-testid="invoice-check">
          <div className="card-head marked">
            <Mark ok={check.valid === true} />
            {check.valid === true
              ? t('editorV3.invoice.valid', { profile: str(check.profile) })
              : say(phrase('editorV3.invoice.invalid', errorsAndWarnings(check.error_count, check.warning_count)))}
          </div>
          <IssueGroups issues={checkIssues} testId="invoice-issue-groups" />
        </section>
      )}
    </div>
  );
}
