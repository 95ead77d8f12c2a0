// What the AcroForm and XFA fill states share: the serial write queue (each
// state has its own), finding the field that has the focus, and bringing a
// field's control into view once its page is shown.
import { useCallback } from 'react';
import { stepInTabOrder } from './acroForm';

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

// The control of a field on the page, once its page is shown.
export function fieldControlSelector(name: string): string {
  return `[data-form-field="${CSS.escape(name)}"]`;
}

// Shows the field's page, then looks for its control (the page may still be
// laying out), up to nine tries 40 ms apart, focuses it and centres it.
export function focusFieldControl(name: string, page: number | null | undefined, goToPage: (page: number) => void): void {
  if (page !== null && page !== undefined) goToPage(page);
  let tries = 0;
  const attempt = () => {
    const control = document.querySelector<HTMLElement>(fieldControlSelector(name));
    if (control) {
      control.focus();
      control.scrollIntoView({ block: 'center', inline: 'nearest' });
    } else if (++tries < 9) {
      setTimeout(attempt, 40);
    }
  };
  attempt();
}

// Tab and Shift+Tab move along the tab order instead of the page's own
// focus order; Escape leaves a text or selection control.
export function fieldKeyDown(move: (from: string | null, delta: number) => void, name: string) {
  return (e: { key: string; shiftKey: boolean; preventDefault(): void; currentTarget: EventTarget }) => {
    if (e.key === 'Tab') {
      e.preventDefault();
      // Leaving writes the text typed, also when the order leads back to
      // this same field (a form with one field to fill), where the focus
      // would not move and the text was never written.
      (e.currentTarget as HTMLElement).blur();
      move(name, e.shiftKey ? -1 : 1);
    } else if (e.key === 'Escape') {
      (e.currentTarget as HTMLElement).blur();
    }
  };
}

// Focusing a field by name (its page shown first) and stepping along the tab
// order from one field to the next. `latest` is the fill state's ref to its
// current input, so the page is turned by the viewer of the moment.
export function useFieldFocus(
  order: readonly string[],
  pageOf: (name: string) => number | null | undefined,
  latest: { current: { goToPage(page: number): void } },
) {
  const focusField = useCallback(
    (name: string) => focusFieldControl(name, pageOf(name), (page) => latest.current.goToPage(page)),
    [pageOf, latest],
  );
  const move = useCallback(
    (from: string | null, delta: number) => {
      const to = stepInTabOrder(order, from, delta);
      if (to !== null) focusField(to);
    },
    [order, focusField],
  );
  return { focusField, move };
}
