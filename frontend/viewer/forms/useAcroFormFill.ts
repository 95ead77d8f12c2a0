// The AcroForm fill state of the open document: the field model from the
// core, the values the controls show and the ones last written, and a serial
import { whenFirstPageSettled } from '../../app/perfTiming';
// queue of writes (set_form_value) that never takes back what the user is
// typing.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { postShellToast } from '../../tools/toast';
import { SerialQueue, useFieldFocus, WaitingWrites } from './fillPieces';
import { fillWarningText, untoldWarnings, type FillWarning } from './fillWarnings';
import { acroFieldKeys, acroTabStops, acroWriteRequest, initialShownValue, pagesOfFields, type AcroFormField, type ShownValue } from './acroForm';

interface CalcReport {
  updated: Array<{ name: string; value: string }>;
  failed: Array<{ name: string | null; message: string }>;
  stopped?: string[];
  // How many fields of the name took the value (distinct fields may share
  // a name); absent from an older core.
  fieldsChanged?: number;
  // What the fill told beside its success (a value drawn in a stand-in
  // for the field's font, its own or that of a field its calculations
  // wrote); absent when there is nothing, and from an older core.
  warnings?: FillWarning[];
}

export interface AcroFormFillInput {
  documentId: string;
  // Off for XFA documents and outside the desktop runtime.
  enabled: boolean;
  // The all-pages revision: a change (undo, flatten, page edits) reloads.
  revision: number;
  // Whether the open said the document's form lists fields. A document
  // without is read once its first page is painted: nothing on that page
  // waits for an empty model.
  listsFields?: boolean;
  onEdited(): void;
  // The pages the written values are drawn on changed (each once, in
  // order): told once the writes queued so far are all answered, so a
  // quick run of clicks draws the pages once, with the last value.
  onPagesChanged?(pages: number[]): void;
  goToPage(page: number): void;
}

export interface AcroFormFill {
  fields: AcroFormField[];
  // Whether the field model of the document shown has been read.
  loaded: boolean;
  // By the fields' keys (acroFieldKeys): a field's name, unless an earlier
  // field of the model has that name too.
  shown: Record<string, ShownValue>;
  // The keys of the tab stops (acroStopKey), in tab order.
  order: string[];
  failedCalculations: number;
  // The fields whose calculation the core stopped for running too long.
  stoppedCalculations: string[];
  // What a run of every script (a new grant) said of them.
  setStoppedCalculations(names: string[]): void;
  // What that run told of the fields it drew in a stand-in for their font:
  // each field and code once, as the warnings of a fill's calculations.
  tellRunWarnings(warnings: readonly FillWarning[] | undefined): void;
  // The value last written (or loaded) for the field of that key.
  committedOf(key: string): ShownValue | undefined;
  setShown(key: string, value: ShownValue): void;
  commit(key: string, value: ShownValue): void;
  // Focuses the stop `delta` steps along the tab order from the stop
  // `from`; without `wrap`, false and no move past either end.
  move(from: string | null, delta: number, wrap?: boolean): boolean;
  // Focuses the control of a tab stop, its page shown first.
  focusField(stop: string): void;
  reload(): void;
}

type Values = Record<string, ShownValue>;

function same(a: ShownValue | undefined, b: ShownValue | undefined): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => v === b[i]);
  return a === b;
}

function initialValues(fields: AcroFormField[]): Values {
  const out: Values = {};
  const keys = acroFieldKeys(fields);
  fields.forEach((f, i) => {
    out[keys[i]] = initialShownValue(f);
  });
  return out;
}

export { fieldControlSelector, focusedFieldName, focusedFieldStop } from './fillPieces';

export function useAcroFormFill(input: AcroFormFillInput): AcroFormFill {
  const { documentId, enabled, revision } = input;
  const [fields, setFields] = useState<AcroFormField[]>([]);
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const [shown, setShownState] = useState<Values>({});
  const [failedCalculations, setFailedCalculations] = useState(0);
  const [stoppedCalculations, setStoppedCalculations] = useState<string[]>([]);
  const [reloads, setReloads] = useState(0);
  const shownRef = useRef<Values>({});
  const committed = useRef<Values>({});
  // The writes committed and not answered yet, by the key they write.
  const waiting = useRef(new WaitingWrites());
  // Pages drawn anew by writes answered while others still wait.
  const changedPages = useRef(new Set<number>());
  const generation = useRef(0);
  // The document the values shown and committed were read from.
  const valuesFor = useRef<string | null>(null);
  // The fill warnings told for this document, by field and code.
  const toldWarnings = useRef(new Set<string>());
  const queue = useRef<SerialQueue | null>(null);
  queue.current ??= new SerialQueue();
  const latest = useRef(input);
  latest.current = input;

  const putShown = useCallback((next: Values) => {
    shownRef.current = next;
    setShownState(next);
  }, []);

  // Read with the first page, not after it: the fields decide the page's
  // layout (the forms mode and its bar), and arriving after the first paint
  // they made the zoom jump and dropped a zoom chosen meanwhile. Only a
  // document whose form lists no fields waits.
  const listsFields = input.listsFields ?? true;
  useEffect(() => {
    if (!enabled) {
      setFields([]);
      putShown({});
      committed.current = {};
      return;
    }
    let live = true;
    const startedAt = generation.current;
    (listsFields ? Promise.resolve() : whenFirstPageSettled())
      .then(() => (live ? invokeCommand<AcroFormField[]>('get_form_model') : null))
      .then((model) => {
        if (!live) return;
        const list = Array.isArray(model) ? model : [];
        setFields(list);
        setLoadedFor(documentId);
        // Values only from a load no write overtook: what the user typed
        // meanwhile stays.
        if (!waiting.current.any() && generation.current === startedAt) {
          const values = initialValues(list);
          // A field of this document being typed in (its text not written
          // yet) keeps the text: a reload answered meanwhile (the one after
          // the form's scripts were allowed and run) put the stored value
          // over it, and leaving the field then wrote nothing.
          const typed =
            valuesFor.current === documentId
              ? Object.fromEntries(Object.entries(shownRef.current).filter(([k, v]) => k in values && !same(v, committed.current[k])))
              : {};
          valuesFor.current = documentId;
          committed.current = { ...values };
          putShown({ ...values, ...typed });
        }
      })
      .catch(() => {
        if (!live) return;
        setFields([]);
        setLoadedFor(documentId);
        committed.current = {};
        putShown({});
      });
    return () => {
      live = false;
    };
  }, [documentId, enabled, revision, reloads, putShown]); // eslint-disable-line react-hooks/exhaustive-deps

  const keys = useMemo(() => acroFieldKeys(fields), [fields]);
  const byKey = useMemo(() => new Map(keys.map((k, i) => [k, fields[i]])), [keys, fields]);
  const stops = useMemo(() => acroTabStops(fields), [fields]);
  const order = useMemo(() => stops.map((s) => s.key), [stops]);

  const setShown = useCallback((key: string, value: ShownValue) => putShown({ ...shownRef.current, [key]: value }), [putShown]);

  const commit = useCallback(
    (key: string, value: ShownValue) => {
      const field = byKey.get(key);
      if (!field) return;
      const name = field.name;
      const before = committed.current[key];
      committed.current = { ...committed.current, [key]: value };
      putShown({ ...shownRef.current, [key]: value });
      waiting.current.add(key);
      const request = acroWriteRequest(field, value);
      const forDocument = latest.current.documentId;
      void queue.current?.run(async () => {
        try {
          const report = await invokeCommand<CalcReport>('set_form_value', { request });
          generation.current += 1;
          latest.current.onEdited();
          setFailedCalculations(report?.failed?.length ?? 0);
          setStoppedCalculations(report?.stopped ?? []);
          if (latest.current.documentId === forDocument)
            for (const w of untoldWarnings(toldWarnings.current, key, report?.warnings, name)) postShellToast(fillWarningText(w));
          // A field not being typed in takes what the core wrote into it,
          // unless a later write of its own waits in the queue: that one
          // holds what the user typed there (left before this answer came)
          // and decides the value; taking the older one showed it over the
          // typed text, which the core then held unseen.
          const take = (k: string, v: ShownValue) => {
            if (waiting.current.besides(k, key)) return;
            const typing = !same(shownRef.current[k], committed.current[k]);
            committed.current = { ...committed.current, [k]: v };
            if (!typing) putShown({ ...shownRef.current, [k]: v });
          };
          // A calculation writes the first field of the name, whose key is the name.
          for (const u of report?.updated ?? []) take(u.name, u.value);
          const written: AcroFormField[] = [field];
          // Other fields of the name took the value too (those of the same
          // kind, not read-only): what each now holds is read back, so each
          // shows its own value and its page is drawn anew.
          if ((report?.fieldsChanged ?? 1) > 1 && latest.current.documentId === forDocument) {
            const model = await invokeCommand<AcroFormField[]>('get_form_model').catch(() => null);
            if (Array.isArray(model) && model.length === fields.length) {
              const now = acroFieldKeys(model);
              model.forEach((f, i) => {
                if (f.name !== name || now[i] === key || now[i] !== keys[i]) return;
                take(now[i], initialShownValue(f));
                written.push(fields[i]);
              });
            }
          }
          for (const u of report?.updated ?? []) {
            const updatedField = byKey.get(u.name);
            if (updatedField) written.push(updatedField);
          }
          // Another document shown since has pages of its own.
          if (latest.current.documentId === forDocument) for (const p of pagesOfFields(written)) changedPages.current.add(p);
          for (const f of report?.failed ?? [])
            console.warn(`[Folivane] form calculation failed${f.name ? ` for ${f.name}` : ''}`, f.message);
        } catch {
          console.warn('[Folivane] form write failed for', name);
          // The core kept what the field held, and said why (the command's
          // failure notice; none when the user declined changing a signed
          // document): the control shows the stored value again rather than
          // text the file never got. Read back, as a write queued before
          // this one may have been refused too; else the value before it.
          if (latest.current.documentId === forDocument) {
            let stored = before;
            const model = await invokeCommand<AcroFormField[]>('get_form_model').catch(() => null);
            if (Array.isArray(model) && model.length === fields.length) {
              const at = acroFieldKeys(model).indexOf(key);
              if (at >= 0 && keys[at] === key) stored = initialShownValue(model[at]);
            }
            if (stored !== undefined && latest.current.documentId === forDocument) {
              committed.current = { ...committed.current, [key]: stored };
              putShown({ ...shownRef.current, [key]: stored });
            }
          }
        } finally {
          waiting.current.done(key);
          if (!waiting.current.any() && changedPages.current.size > 0) {
            const pages = [...changedPages.current].sort((a, b) => a - b);
            changedPages.current.clear();
            latest.current.onPagesChanged?.(pages);
          }
        }
      });
    },
    [byKey, keys, fields, putShown],
  );

  // The page of the stop itself: by the field's name, a field of the same
  // name elsewhere was shown while the focus went to this one's control.
  const pageOfStop = useMemo(() => new Map(stops.map((s) => [s.key, s.page])), [stops]);
  const pageOf = useCallback((stop: string) => pageOfStop.get(stop), [pageOfStop]);
  const { focusField, move } = useFieldFocus(order, pageOf, latest);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  // Read by the browser tests: a load on request, as a page redraw makes one.
  useEffect(() => {
    (window.__folivane_test__ ??= {}).forms = { reload };
  }, [reload]);
  const committedOf = useCallback((key: string) => committed.current[key], []);

  // Every warning of the run names the field it is about: none is taken
  // for that of a field being filled.
  const tellRunWarnings = useCallback((warnings: readonly FillWarning[] | undefined) => {
    for (const w of untoldWarnings(toldWarnings.current, '', warnings, '')) postShellToast(fillWarningText(w));
  }, []);

  // Another document: nothing of the last one's calculations is told.
  useEffect(() => {
    setStoppedCalculations([]);
    toldWarnings.current = new Set();
  }, [documentId]);

  return {
    fields,
    loaded: loadedFor === documentId,
    shown,
    order,
    failedCalculations,
    stoppedCalculations,
    setStoppedCalculations,
    tellRunWarnings,
    committedOf,
    setShown,
    commit,
    move,
    focusField,
    reload,
  };
}
