// The core's failures in the user's words: a library's or the system's own
// text (an OpenSSL error string, "(os error 2)") never reaches the screen.
// Each rule turns a failure the user can meet into one sentence that says
// what happened and what to do next; any other text keeps its words, less a
// trailing system error number.
import { t } from '../../i18n';

export interface FailureContext {
  // The file the command was given (its folder is named when that folder
  // is what failed).
  path?: string;
}

interface Rule {
  test: RegExp;
  key: string;
  values?: (context: FailureContext) => Record<string, string>;
}

function folderOf(path: string | undefined): string {
  if (!path) return '';
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : path;
}

const folder = (context: FailureContext) => ({ folder: folderOf(context.path) });

const RULES: Rule[] = [
  // A wrong password fails the file's integrity check before anything is read.
  { test: /^Failed to load PKCS#12 certificate: .*MAC verification failed/s, key: 'errors.plain.certificatePassword' },
  { test: /^Failed to load PKCS#12 certificate:/s, key: 'errors.plain.certificateDamaged' },
  { test: /^Failed to read certificate file:/s, key: 'errors.plain.certificateUnreadable' },
  { test: /^Cannot access output directory: No such file or directory/s, key: 'errors.plain.folderMissing', values: folder },
  { test: /^Cannot access output directory: Permission denied/s, key: 'errors.plain.folderDenied', values: folder },
  { test: /No space left on device|disk full/is, key: 'errors.plain.diskFull' },
  { test: /^This document is signed\. Flattening its form would change the signed pages/s, key: 'errors.plain.flattenSigned' },
  // The PDF/A panel's refusals, in the same words in every language.
  { test: /^Failed to convert to PDF\/A: the output is the open document's own file;/s, key: 'errors.plain.pdfaOverOpenFile' },
  { test: /^PDF\/A conversion would remove this document's protection;/s, key: 'errors.plain.pdfaProtected' },
];

// "(os error 2)" and the like: the system's number for what the words before
// it already say.
const OS_ERROR = /\s*\(os error \d+\)/g;

export function plainMessage(raw: string, context: FailureContext = {}): string {
  for (const rule of RULES) {
    if (rule.test.test(raw)) {
      const values = rule.values?.(context) ?? {};
      // Without the folder the sentence still holds.
      if ('folder' in values && values.folder === '') return t(`${rule.key}Unnamed`);
      return t(rule.key, values);
    }
  }
  return raw.replace(OS_ERROR, '');
}
