// A dialog of the sign panel asked for from outside it (the all-tools
// sheet's "Initials" tile): the request waits until the panel is shown and
// takes it, and a panel already shown hears it at once.
export type EsignDialog = 'signature' | 'initials';

const EVENT = 'folivane:esign-dialog';
let pending: EsignDialog | null = null;

export function requestEsignDialog(dialog: EsignDialog): void {
  pending = dialog;
  window.dispatchEvent(new CustomEvent<EsignDialog>(EVENT, { detail: dialog }));
}

// The waiting request, once.
export function takeEsignDialogRequest(): EsignDialog | null {
  const taken = pending;
  pending = null;
  return taken;
}

// Calls `open` with every request made while the panel is shown.
export function onEsignDialogRequest(open: (dialog: EsignDialog) => void): () => void {
  const listener = () => {
    const taken = takeEsignDialogRequest();
    if (taken) open(taken);
  };
  window.addEventListener(EVENT, listener);
  return () => window.removeEventListener(EVENT, listener);
}
