import { describeError, isOpenErrorObject } from './errors';
import type { PasswordPrompt } from './types';

let installed: PasswordPrompt | null = null;

// Installs the one prompt; the answer uninstalls it only while it is still
// the installed one, so a late clean-up never removes a newer prompt.
export function registerPasswordPrompt(prompt: PasswordPrompt): () => void {
  installed = prompt;
  return () => {
    if (installed === prompt) installed = null;
  };
}

export const CANCELLED = Symbol('password prompt cancelled');

function classify(reason: unknown): 'required' | 'incorrect' | null {
  if (isOpenErrorObject(reason)) {
    if (reason.code === 'open.encrypted_needs_password') return 'required';
    if (reason.code === 'open.wrong_password') return 'incorrect';
    return null;
  }
  const message = describeError(reason);
  if (message.includes('password-required')) return 'required';
  if (message.includes('password-incorrect')) return 'incorrect';
  return null;
}

// Runs an open, asking for a password for as long as the core wants one and
// the user gives one. Answers CANCELLED when the user gives up.
export async function openWithPasswordRetry<T>(
  open: (password?: string) => Promise<T>,
  fileName: string,
): Promise<T | typeof CANCELLED> {
  let password: string | undefined;
  for (;;) {
    try {
      return await open(password);
    } catch (reason) {
      const kind = classify(reason);
      const prompt = installed;
      if (!kind || !prompt) throw reason;
      const answer = await prompt({ fileName, retry: kind === 'incorrect' });
      if (answer === null || answer === undefined) return CANCELLED;
      password = answer;
    }
  }
}
