// Masking of personal data in every free text that leaves the computer.
// The screens promise that file names, paths and document contents are
// removed, so path segments take any letter, not only ASCII, and a home
// folder name is masked whole, spaces included.

const LISTED_EXTENSIONS = 'pdf|doc|docx|xls|xlsx|ppt|pptx|csv|txt|log|rtf|odt|ods|odp|png|jpg|jpeg|gif|tif|tiff|bmp|webp|heic';

const RULES: [RegExp, string][] = [
  // The user's folder under a home root: everything up to the next slash.
  [/\/(?:home|Users)\/[^/\r\n"'<>|)\]}]*(?:\/[^\s"'<>|)\]}]*)?/g, '<path>'],
  [/[A-Za-z]:\\[^\s"'<>|)\]}]*/g, '<path>'],
  [/(?:\/[\p{L}\p{N}\p{M}_.\-@+]+){2,}\/?/gu, '<path>'],
  [/[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, '<email>'],
  [new RegExp(`(?<![\\p{L}\\p{N}_])[\\p{L}\\p{N}\\p{M}_.-]+\\.(?:${LISTED_EXTENSIONS})(?![\\p{L}\\p{N}_])`, 'giu'), '<file>'],
  [/[A-Za-z0-9+/]{40,}={0,2}/g, '<redacted>'],
  [/\b(?:0x)?[0-9a-fA-F]{32,}\b/g, '<redacted>'],
];

export function scrubText(text: string | null | undefined): string {
  let out = text ?? '';
  for (const [pattern, replacement] of RULES) out = out.replace(pattern, replacement);
  return out;
}

// For texts that may be absent: none stays none, empty becomes none.
export function scrubOptional(text: string | null | undefined): string | null {
  if (text === null || text === undefined || text === '') return null;
  return scrubText(text);
}
