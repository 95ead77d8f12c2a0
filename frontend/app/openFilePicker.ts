import { inNativeShell } from '../engine/ipc';
import { t } from '../i18n';

// Asks for one PDF: the native dialog in the shell, a hidden file input
// anywhere else. Answers the path, the bytes, or null. The core opens
// documents from their paths only: where the shell's host has no chooser
// (the loopback bridge's page in a browser) the dialog binding tells the
// user so and nothing is chosen.
export async function pickPdf(): Promise<string | ArrayBuffer | null> {
  if (inNativeShell()) {
    const { open } = await import('../engine/bindings/dialog');
    const answer = await open({ title: 'Open PDF', multiple: false, directory: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    if (Array.isArray(answer)) return answer[0] ?? null;
    return typeof answer === 'string' && answer !== '' ? answer : null;
  }
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.pdf';
    input.setAttribute('aria-label', t('welcome.openFileAria'));
    input.style.display = 'none';
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      input.value = '';
      input.remove();
      if (!file) return resolve(null);
      void file.arrayBuffer().then(resolve, () => resolve(null));
    });
    document.body.appendChild(input);
    input.click();
  });
}
