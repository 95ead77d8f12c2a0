// The question before the first change of a document that others vouch
// for: a signed one (changes are appended after its signatures, which stay
// valid for what they signed, though a certification holds only through the
// changes it allows) or one with usage rights (the change removes them).
// Every command that changes the document passes here first; the
// answer holds for the document until another one is shown.

// The changes a certification (/Perms /DocMDP) allows besides signing, by
// its level: 2 filling in the form, 3 that and comments. Level 1 allows
// none; every other change ends the certification.
const FORM_FILLING = new Set(['set_form_value', 'set_form_field_value', 'set_xfa_field_value', 'commit_xfa_field_value']);
const COMMENTING = new Set([
  'add_highlight_annotation',
  'add_underline_annotation',
  'add_strikeout_annotation',
  'add_comment_annotation',
  'delete_annotation',
  'update_annotation_contents',
  'update_annotation_color',
  'update_annotation_rect',
  'add_shape_annotation',
  'add_redaction_annotation',
  'add_ink_annotation',
  'add_free_text_annotation',
  'add_stamp_annotation',
  'add_image_annotation',
  'replace_annotation_image',
  'add_signature_annotation',
]);

// Commands that change the open document. Reading, drawing, saving and the
// scripts' own run (asked about by the consent bar) are not among them.
export const CHANGING_COMMANDS = new Set([
  ...FORM_FILLING,
  ...COMMENTING,
  'flatten_form',
  'flatten_xfa',
  'set_metadata',
  'rotate_pages',
  'rotate_page_left',
  'rotate_page_right',
  'delete_pages',
  'reorder_pages',
  'insert_pdf_at',
  'append_pdf',
  'add_watermark',
  'redact_text',
  'redact_search',
  'apply_redactions',
  'redact_metadata',
  'replace_text_span',
  'replace_text_paragraph',
  'format_text_span',
  'set_text_run_font',
  'set_text_run_style',
  'move_page_image',
  'delete_page_image',
  'replace_page_image',
  'run_ocr',
  'add_attachment',
  'remove_attachment',
]);

export type GuardKind = 'signed' | 'usageRights';

export function certificationAllows(level: number, command: string): boolean {
  if (FORM_FILLING.has(command)) return level >= 2;
  if (COMMENTING.has(command)) return level >= 3;
  return false;
}

// What the shown document is vouched for by; none for an ordinary one.
let guarded: { documentId: string; kind: GuardKind } | null = null;
// The documents whose first change the user agreed to, by id.
const agreed = new Set<string>();
let pending: Promise<boolean> | null = null;
let ask: ((kind: GuardKind, command: string) => Promise<boolean>) | null = null;

export function setChangeGuard(documentId: string | null, facts: { signed: boolean; usageRights: boolean } | null): void {
  guarded = documentId && facts && (facts.signed || facts.usageRights) ? { documentId, kind: facts.signed ? 'signed' : 'usageRights' } : null;
}

// The dialog that asks, told the first change (what it says of a
// certification depends on it); without one (no window to ask in) changes
// go ahead.
export function setChangeGuardHost(host: ((kind: GuardKind, command: string) => Promise<boolean>) | null): void {
  ask = host;
}

// Whether the command may go ahead: at once for other commands, documents
// and after the user's yes; the user is asked once, however many changes
// arrive while the question is open.
export async function mayChange(command: string): Promise<boolean> {
  if (!CHANGING_COMMANDS.has(command) || !guarded || !ask || agreed.has(guarded.documentId)) return true;
  const { documentId, kind } = guarded;
  pending ??= ask(kind, command).finally(() => {
    pending = null;
  });
  const yes = await pending;
  if (yes) agreed.add(documentId);
  return yes;
}

// The refusal a declined change answers with: expected, so no notice.
export const CHANGE_DECLINED = 'change-declined: the document was left as it is.';

// For the unit tests: a fresh run of the front end.
export function resetChangeGuardForTests(): void {
  guarded = null;
  agreed.clear();
  pending = null;
  ask = null;
}
