// Pure rules of the protect panel: the decrypt form each removal state asks
// for, and the one output the encrypt form refuses.

// As `password_removal_state` answers; null when the query failed.
export type RemovalState = 'ready' | 'not-protected' | 'needs-owner-password';

export function asRemovalState(value: unknown): RemovalState | null {
  return value === 'ready' || value === 'not-protected' || value === 'needs-owner-password' ? value : null;
}

export interface DecryptForm {
  helpKey: string;
  asksPassword: boolean;
  canSubmit(password: string): boolean;
}

export function decryptForm(state: RemovalState | null): DecryptForm {
  if (state === 'ready') return { helpKey: 'protect.removePasswordReady', asksPassword: false, canSubmit: () => true };
  if (state === 'not-protected') return { helpKey: 'protect.removePasswordNotProtected', asksPassword: false, canSubmit: () => false };
  return { helpKey: 'protect.removePasswordHelp', asksPassword: true, canSubmit: (password) => password !== '' };
}

// "/a//b/./c.pdf" and "/a/b/c.pdf" name one file; so do "C:\x" and "C:/x".
function normalPath(path: string): string {
  const parts: string[] = [];
  for (const part of path.replace(/\\/g, '/').split('/')) {
    if (part === '.' || (part === '' && parts.length > 0)) continue;
    if (part === '..' && parts.length > 1) parts.pop();
    else parts.push(part);
  }
  return parts.join('/');
}

// Whether the chosen output is the open document's own file: the protected
// copy would replace it on disk while the open document stays unprotected,
// and its next save would write the unprotected document back over it.
export function replacesOpenDocument(outputPath: string, openPath: string | null): boolean {
  return openPath !== null && openPath !== '' && normalPath(outputPath) === normalPath(openPath);
}

export const OPACITY_MIN = 5;
export const OPACITY_MAX = 100;
export const OPACITY_STEP = 5;
export const OPACITY_DEFAULT = 30;
