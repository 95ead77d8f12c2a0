// Bookkeeping of the files the core has been asked to keep access to, so a
// sandboxed build can read them again later. A core without these commands
// simply grants nothing; an open never waits on a refusal here.
import { invokeQuietly } from '../engine/invokeQuietly';

const accessed = new Set<string>();

export async function beginAccess(path: string): Promise<boolean> {
  try {
    const granted = (await invokeQuietly<boolean>('prepare_recent_open', { path })) === true;
    if (granted) accessed.add(path);
    return granted;
  } catch {
    return false;
  }
}

export async function releaseAccess(path: string): Promise<void> {
  if (!accessed.delete(path)) return;
  await invokeQuietly('release_file_access', { path }).catch(() => {});
}

export async function releaseAllAccess(): Promise<void> {
  await Promise.all([...accessed].map(releaseAccess));
}

export async function rememberAccess(path: string): Promise<void> {
  await invokeQuietly('remember_file_access', { path }).catch(() => {});
}
