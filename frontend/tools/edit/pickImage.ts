// The system's picture chooser through the core: a PNG or JPEG as a data URL,
// or null when the user chose nothing or the chooser failed (its failure is
// the bridge's notice).
import { invokeCommand } from '../../engine/bridge';

export async function pickImage(): Promise<string | null> {
  try {
    const answer = await invokeCommand<unknown>('pick_image_dialog');
    return typeof answer === 'string' && answer !== '' ? answer : null;
  } catch {
    return null;
  }
}
