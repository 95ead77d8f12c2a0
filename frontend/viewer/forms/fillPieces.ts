// What the AcroForm and XFA fill states share: the serial write queue (each
// state has its own) and its count of waiting writes by field, finding the
// field that has the focus, and bringing a field's control into view once
// its page is shown.
import { useCallback } from 'react';
import { stepInTabOrder, stepLeavesOrder } from './acroForm';

// The writes of every fill state not answered yet: a save waits for them.
const unanswered = new Set<Promise<void>>();

// Writes run strictly one after another, in the order the user committed
// them; a failed write does not stop the ones behind it.
export class SerialQueue {
  private tail: Promise<void> = Promise.resolve();

  run(task: () => Promise<void>): Promise<void> {
    const next = this.tail.then(task).catch((thrown) => {
      console.error('[Folivane] form write threw', thrown);
    });
    this.tail = next;
    unanswered.add(next);
    void next.then(() => unanswered.delete(next));
    return next;
  }
}

// The writes of one fill state committed and not answered yet, counted by
// the key each writes. An answer holds the whole form as it stood after its
// own write: a field with a later write of its own still waiting keeps what
// the user gave it over that answer.
export class WaitingWrites {
  private readonly counts = new Map<string, number>();

  add(key: string): void {
    this.counts.set(key, (this.counts.get(key) ?? 0) + 1);
  }

  done(key: string): void {
    const left = (this.counts.get(key) ?? 1) - 1;
    if (left > 0) this.counts.set(key, left);
    else this.counts.delete(key);
  }

  // Whether any write is not answered yet.
  any(): boolean {
    return this.counts.size > 0;
  }

  // Whether `key` has a write waiting besides the one of `answered`, whose
  // answer is being taken.
  besides(key: string, answered: string): boolean {
    return (this.counts.get(key) ?? 0) > (key === answered ? 1 : 0);
  }

  // The keys that have a write waiting besides the one of `answered`.
  keysBesides(answered: string): Set<string> {
    return new Set([...this.counts.keys()].filter((k) => this.besides(k, answered)));
  }
}

// Whether settling could write anything: a field has the focus or a write
// is not answered yet.
export function formEditsMayBePending(): boolean {
  return unanswered.size > 0 || document.activeElement?.hasAttribute('data-form-name') === true;
}

// Before the document is saved or closed: a text still being typed in a
// field is written as leaving the field writes it (its control keeps the
// focus), and every write not answered yet is waited for. A value typed and
// saved at once with Ctrl+S was otherwise never written, and the document
// not even counted as changed. True when any write was made or waited for.
export async function settleFormEdits(): Promise<boolean> {
  if (!formEditsMayBePending()) return false;
  const active = document.activeElement;
  if (active instanceof HTMLElement && active.hasAttribute('data-form-name')) {
    active.blur();
    active.focus({ preventScroll: true });
  }
  let waited = false;
  while (unanswered.size > 0) {
    waited = true;
    await Promise.all([...unanswered]);
  }
  return waited;
}

// The field whose control has the focus, if any.
export function focusedFieldName(): string | null {
  return document.activeElement?.getAttribute('data-form-name') ?? null;
}

// The tab stop whose control has the focus, if any: the stop's own key
// where the control carries one, else the field's name.
export function focusedFieldStop(): string | null {
  const active = document.activeElement;
  return active?.getAttribute('data-form-stop') ?? active?.getAttribute('data-form-name') ?? null;
}

// The control of a field on the page, once its page is shown.
export function fieldControlSelector(name: string): string {
  return `[data-form-field="${CSS.escape(name)}"]`;
}

// The control a tab stop focuses: the first one of the stop on its page.
export function stopControlSelector(stop: string): string {
  return `[data-form-stop="${CSS.escape(stop)}"]`;
}

// Shows the stop's page, then looks for its control (the page may still be
// laying out), up to nine tries 40 ms apart, focuses it and centres it.
export function focusFieldControl(stop: string, page: number | null | undefined, goToPage: (page: number) => void): void {
  if (page !== null && page !== undefined) goToPage(page);
  let tries = 0;
  const attempt = () => {
    const control = document.querySelector<HTMLElement>(stopControlSelector(stop));
    if (control) {
      control.focus();
      control.scrollIntoView({ block: 'center', inline: 'nearest' });
    } else if (++tries < 9) {
      setTimeout(attempt, 40);
    }
  };
  attempt();
}

const FOCUSABLE = 'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex], [contenteditable="true"]';

// Whether Tab reaches the element: not disabled, not taken out of the order,
// not inside an inert, hidden or closed part, and drawn.
function reachable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || (el as HTMLButtonElement).disabled) return false;
  if (el.closest('[inert], [hidden], [aria-hidden="true"]')) return false;
  if (el instanceof HTMLInputElement && el.type === 'hidden') return false;
  const check = (el as HTMLElement & { checkVisibility?: (o?: object) => boolean }).checkVisibility;
  return typeof check === 'function' ? check.call(el, { visibilityProperty: true }) : true;
}

// Tab past the last field (Shift+Tab before the first) goes on to what
// follows (precedes) the field in the window, as any focus order does, so
// the toolbar and the panels stay in reach; past the window's end it comes
// round from the other end. False when nothing outside the fields takes
// the focus.
export function leaveFields(from: Element, delta: number): boolean {
  const outside = Array.from(document.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.closest('[data-form-name]') && reachable(el));
  if (outside.length === 0) return false;
  const after = (el: Element) => (from.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  const target = delta > 0 ? (outside.find(after) ?? outside[0]) : ([...outside].reverse().find((el) => !after(el)) ?? outside[outside.length - 1]);
  target.focus();
  return document.activeElement === target;
}

type Move = (from: string | null, delta: number, wrap?: boolean) => boolean | void;

// Tab and Shift+Tab move along the tab order instead of the page's own
// focus order, and out of the fields past either end; Escape leaves a text
// or selection control.
export function fieldKeyDown(move: Move, stop: string) {
  return (e: { key: string; shiftKey: boolean; preventDefault(): void; currentTarget: EventTarget }) => {
    if (e.key === 'Tab') {
      e.preventDefault();
      const control = e.currentTarget as HTMLElement;
      const delta = e.shiftKey ? -1 : 1;
      // Leaving writes the text typed, also when the order leads back to
      // this same field (a form with one field to fill), where the focus
      // would not move and the text was never written.
      control.blur();
      if (move(stop, delta, false) === false && !leaveFields(control, delta)) move(stop, delta);
    } else if (e.key === 'Escape') {
      (e.currentTarget as HTMLElement).blur();
    }
  };
}

// Focusing a tab stop (its page shown first) and stepping along the tab
// order from one stop to the next. `latest` is the fill state's ref to its
// current input, so the page is turned by the viewer of the moment.
export function useFieldFocus(
  order: readonly string[],
  pageOf: (stop: string) => number | null | undefined,
  latest: { current: { goToPage(page: number): void } },
) {
  const focusField = useCallback(
    (stop: string) => focusFieldControl(stop, pageOf(stop), (page) => latest.current.goToPage(page)),
    [pageOf, latest],
  );
  // False, moving nowhere, when the step would go past an end of the order
  // and `wrap` is off.
  const move = useCallback(
    (from: string | null, delta: number, wrap = true) => {
      if (!wrap && stepLeavesOrder(order, from, delta)) return false;
      const to = stepInTabOrder(order, from, delta);
      if (to !== null) focusField(to);
      return to !== null;
    },
    [order, focusField],
  );
  return { focusField, move };
}
