// The system's picture chooser through the core: a PNG or JPEG as a data URL,
// or null when the user chose nothing or the chooser failed (its failure is
// the bridge's notice). Where the host has no chooser (the loopback bridge's
// page in a browser) the browser's own file input picks the picture: the
// core takes it as bytes (a data URL) either way.
import { invokeCommand } from '../../engine/bridge';
import { browserFilePick, hasFileChooser } from '../../engine/fileDialogs';
import { t } from '../../i18n';

export async function pickImage(): Promise<string | null> {
  if (!hasFileChooser()) return pickImageInBrowser();
  try {
    const answer = await invokeCommand<unknown>('pick_image_dialog');
    return typeof answer === 'string' && answer !== '' ? answer : null;
  } catch {
    return null;
  }
}

async function pickImageInBrowser(): Promise<string | null> {
  const file = await browserFilePick('image/png,image/jpeg,.png,.jpg,.jpeg', t('toolbar.image'));
  if (!file) return null;
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' && reader.result !== '' ? reader.result : null);
    reader.onerror = () => resolve(null);
    reader.readAsDataURL(file);
  });
}
