// The XFA fill state of the open document: the form model from the core,
// the values the controls show and the ones last written, and a serial queue
// of writes (commit_xfa_field_value) of its own. Each answer carries the
// whole re-laid-out form; it replaces the model without taking back what
// the user is typing, and tells the user once per load when the value was
// written without the form's scripts, or when they did not run or finish.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invokeCommand, invokeQuietly } from '../../../engine/bridge';
import { describeError, reportCommandFailure, reportFallback } from '../../../engine/errors';
import { t } from '../../../i18n';
import { focusedFieldName, SerialQueue, useFieldFocus, WaitingWrites } from '../fillPieces';
import {
  initialXfaValues,
  mergeXfaValues,
  NO_XFA_NOTICES,
  parseXfaRefusal,
  typedFieldHiddenBy,
  XFA_REFUSAL_MESSAGE_KEYS,
  xfaCommitLine,
  xfaCommitNotices,
  xfaModelFrom,
  xfaScriptErrorDetails,
  xfaTabOrder,
  xfaWriteRequest,
  type XfaCommitAnswer,
  type XfaField,
  type XfaFormModel,
  type XfaNoticeFlags,
  type XfaValue,
  type XfaValues,
} from './xfaForm';

export interface XfaFillInput {
  documentId: string;
  // On only for XFA documents in the desktop runtime.
  enabled: boolean;
  onEdited(): void;
  goToPage(page: number): void;
  // Every page image drawn again.
  refreshPages(): void;
  // The form's page count changed: the viewer's list of pages is read again.
  onPageCountChanged(): void;
}

export interface XfaFill {
  fields: XfaField[];
  pageCount: number;
  shown: XfaValues;
  order: string[];
  committedOf(name: string): XfaValue | undefined;
  setShown(name: string, value: XfaValue): void;
  commit(name: string, value: XfaValue): void;
  // Without `wrap`, false and no move past either end of the order.
  move(from: string | null, delta: number, wrap?: boolean): boolean;
  focusField(name: string): void;
  reload(): void;
}

const kindText = (kind: string) => {
  const key = `fallbacks.xfaScriptKind_${kind}`;
  const text = t(key);
  return text === key ? kind : text;
};

export function useXfaFill(input: XfaFillInput): XfaFill {
  const { documentId, enabled } = input;
  const [model, setModel] = useState<XfaFormModel>(() => xfaModelFrom(null));
  const [shown, setShownState] = useState<XfaValues>({});
  const [reloads, setReloads] = useState(0);
  const shownRef = useRef<XfaValues>({});
  const committed = useRef<XfaValues>({});
  // The writes committed and not answered yet, by field name.
  const waiting = useRef(new WaitingWrites());
  const generation = useRef(0);
  const queue = useRef<SerialQueue | null>(null);
  queue.current ??= new SerialQueue();
  const notices = useRef<XfaNoticeFlags>(NO_XFA_NOTICES);
  const latest = useRef(input);
  latest.current = input;
  // Answers of an earlier document are dropped.
  const activeDocument = useRef(documentId);
  activeDocument.current = documentId;

  const putShown = useCallback((next: XfaValues) => {
    shownRef.current = next;
    setShownState(next);
  }, []);
  const replaceWhole = useCallback(
    (next: XfaFormModel, held: ReadonlySet<string> = new Set()) => {
      setModel(next);
      const values = initialXfaValues(next.fields);
      for (const k of held) if (k in values && committed.current[k] !== undefined) values[k] = committed.current[k];
      committed.current = { ...values };
      putShown(values);
    },
    [putShown],
  );
  // A model that is empty already is kept: a new empty one renders the
  // editor again, and every document that is not an XFA form empties it
  // when it is shown.
  const empty = useCallback(() => {
    const none = xfaModelFrom(null);
    setModel((m) => (m.fields.length === 0 && m.pageCount === none.pageCount && m.unsupportedScripts === 0 && m.scriptErrors.length === 0 ? m : none));
    committed.current = {};
    if (Object.keys(shownRef.current).length > 0) putShown({});
  }, [putShown]);

  useEffect(() => {
    notices.current = NO_XFA_NOTICES;
    if (!enabled) {
      empty();
      return;
    }
    let live = true;
    const startedAt = generation.current;
    const writing = waiting.current.any();
    invokeCommand<unknown>('xfa_form_model')
      .then((answer) => {
        // A load that a write overtook would take back the written values.
        if (!live || writing || waiting.current.any() || generation.current !== startedAt) return;
        replaceWhole(xfaModelFrom(answer));
      })
      .catch(() => {
        if (!live) return;
        console.warn('[Folivane] xfa_form_model failed');
        empty();
      });
    return () => {
      live = false;
    };
  }, [documentId, enabled, reloads, replaceWhole, empty]);

  const fields = model.fields;
  const byName = useMemo(() => new Map(fields.map((f) => [f.name, f])), [fields]);
  const order = useMemo(() => xfaTabOrder(fields, model.pageCount), [fields, model.pageCount]);
  const latestByName = useRef(byName);
  latestByName.current = byName;

  const setShown = useCallback((name: string, value: XfaValue) => putShown({ ...shownRef.current, [name]: value }), [putShown]);

  const commit = useCallback(
    (name: string, value: XfaValue) => {
      const field = latestByName.current.get(name);
      if (!field) return;
      const forDocument = activeDocument.current;
      committed.current = { ...committed.current, [name]: value };
      putShown({ ...shownRef.current, [name]: value });
      waiting.current.add(name);
      const request = xfaWriteRequest(field, value);
      void queue.current?.run(async () => {
        try {
          let answer: XfaCommitAnswer;
          try {
            answer = await invokeQuietly<XfaCommitAnswer>('commit_xfa_field_value', { request });
          } catch (reason) {
            if (activeDocument.current === forDocument) await refused(reason, name);
            return;
          }
          generation.current += 1;
          if (activeDocument.current !== forDocument) return;
          latest.current.onEdited();
          const next = xfaModelFrom(answer?.model);
          const told = xfaCommitNotices({ interactive: answer?.interactive === true, model: next }, notices.current, (errors) => xfaScriptErrorDetails(errors, kindText));
          notices.current = told.flags;
          for (const n of told.notices) reportFallback({ source: 'xfa', code: n.code, title: t(n.titleKey), message: t(n.messageKey, n.params) });
          const line = xfaCommitLine(name, { ...answer, presenceChanges: answer.presenceChanges ?? [], model: next });
          if (line) console.info(line);
          // The field being typed in may be hidden by this answer: its text
          // is written before its control goes.
          const typed = typedFieldHiddenBy(next, focusedFieldName(), shownRef.current, committed.current);
          const merged = mergeXfaValues(next.fields, shownRef.current, committed.current, name, waiting.current.keysBesides(name));
          setModel(next);
          committed.current = merged.committed;
          putShown(merged.shown);
          if (typed !== null) {
            latestByName.current = new Map(next.fields.map((f) => [f.name, f]));
            commit(typed, merged.shown[typed]);
          }
          latest.current.refreshPages();
          if (answer.pageCountBefore !== answer.pageCountAfter) latest.current.onPageCountChanged();
        } finally {
          waiting.current.done(name);
        }
      });
    },
    // `commit` calls itself for a field the answer hides; `refused` is stable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [putShown],
  );

  // One notice for a failed write (the form's refusal, or the ordinary
  // command failure), then the form as the core has it now.
  const refused = useCallback(
    async (reason: unknown, name: string) => {
      const refusal = parseXfaRefusal(describeError(reason));
      if (refusal) {
        reportFallback({
          source: 'xfa',
          severity: 'error',
          code: refusal.code,
          title: t('fallbacks.xfaFieldRefusedTitle'),
          message: t(XFA_REFUSAL_MESSAGE_KEYS[refusal.code], { field: refusal.field, reason: refusal.reason }),
        });
      } else {
        reportCommandFailure('commit_xfa_field_value', reason);
      }
      notices.current = NO_XFA_NOTICES;
      try {
        replaceWhole(xfaModelFrom(await invokeQuietly<unknown>('xfa_form_model')), waiting.current.keysBesides(name));
      } catch {
        console.warn('[Folivane] xfa_form_model failed after a refused write');
      }
    },
    [replaceWhole],
  );

  const pageOf = useCallback(
    (name: string) => {
      const field = byName.get(name);
      return field?.widgets[0]?.page ?? field?.page;
    },
    [byName],
  );
  const { focusField, move } = useFieldFocus(order, pageOf, latest);
  const reload = useCallback(() => setReloads((n) => n + 1), []);
  // Read by the browser tests: a load on request.
  useEffect(() => {
    (window.__folivane_test__ ??= {}).xfa = { reload };
  }, [reload]);
  const committedOf = useCallback((name: string) => committed.current[name], []);

  return { fields, pageCount: model.pageCount, shown, order, committedOf, setShown, commit, move, focusField, reload };
}
