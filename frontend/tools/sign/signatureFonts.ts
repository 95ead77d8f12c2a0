// Signing helpers without React: the proposed name of a signed copy, the
// shipped signature fonts and their loading as web fonts, the entries of the
// verification list, and the drawing pad's geometry.
import { invokeCommand } from '../../engine/bridge';
import type { StrokePoint } from '../../viewer/annotations/annotationGeometry';
import { derivedFileName } from '../panels/panelModel';

// "A.PDF" -> "A-signed.pdf"; a path without a name gets "document-signed.pdf",
// no path at all "signed.pdf".
export const signedFileName = (path: string | null): string => derivedFileName(path, '-signed', 'signed.pdf');

export interface SignatureFont {
  id: string;
  family: string;
}

export function asSignatureFonts(answer: unknown): SignatureFont[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((f) => f && typeof f.id === 'string' && f.id !== '').map((f) => ({ id: f.id, family: typeof f.family === 'string' && f.family !== '' ? f.family : f.id }));
}

export const listSignatureFonts = async (): Promise<SignatureFont[]> => asSignatureFonts(await invokeCommand<unknown>('list_signature_fonts'));

export const signatureFontFamily = (id: string) => `FolivaneSignature-${id}`;

export function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(new ArrayBuffer(raw.length));
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// Loads the font once per page; answers the family name to use in CSS.
const loaded = new Map<string, Promise<string>>();
export function loadSignatureFont(id: string): Promise<string> {
  let pending = loaded.get(id);
  if (!pending) {
    pending = (async () => {
      const data = await invokeCommand<unknown>('get_signature_font_data', { fontId: id });
      if (typeof data !== 'string') throw new Error('The signature font came back empty.');
      const face = new FontFace(signatureFontFamily(id), base64Bytes(data));
      await face.load();
      document.fonts.add(face);
      return signatureFontFamily(id);
    })();
    loaded.set(id, pending);
    // A failed load may be tried again on the next choice.
    pending.catch(() => loaded.delete(id));
  }
  return pending;
}

// One entry of `verify_signatures`.
export interface SignatureEntry {
  fieldName: string;
  signer: string | null;
  valid: boolean;
  status: string;
  timestamp: string | null;
  usageRights: boolean;
  // The signed bytes are as signed and the signature over them verifies.
  intact: boolean;
  // The signer's certificate leads to a trusted one.
  trusted: boolean;
  // Something that changes the document followed the signed bytes.
  changedAfter: boolean;
  // What those later changes come to: none that matter, ones the document's
  // certification permits, ones it forbids, or (without a certification)
  // changes nothing says are allowed.
  laterChanges: 'none' | 'permitted' | 'forbidden' | 'unchecked';
  // The signing time as an instant ("2026-03-01T09:30:00Z").
  signedAt: string | null;
  // The signer certificate's SHA-256, lower-case hexadecimal.
  fingerprint: string | null;
}

const LATER_CHANGES = ['none', 'permitted', 'forbidden', 'unchecked'];

export function asSignatureEntries(answer: unknown): SignatureEntry[] {
  if (!Array.isArray(answer)) return [];
  const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
  return answer
    .filter((e) => e && typeof e === 'object')
    .map((e) => ({
      fieldName: String(e.field_name ?? ''),
      signer: text(e.signer),
      valid: e.valid === true,
      status: String(e.status ?? ''),
      timestamp: text(e.timestamp),
      usageRights: e.usage_rights === true,
      intact: e.intact === true,
      trusted: e.trusted === true,
      changedAfter: e.changed_after === true,
      laterChanges: LATER_CHANGES.includes(e.later_changes) ? e.later_changes : e.changed_after === true ? 'unchecked' : 'none',
      signedAt: text(e.signed_at),
      fingerprint: text(e.signer_sha256),
    }));
}

// How the list shows an entry: green when valid over the whole document
// by a trusted signer, or followed only by changes its certification
// permits; amber when the signed part is intact but the signer is not
// trusted or the document changed after signing (as the other verifiers
// say "valid"); red when the signature is broken or the document was
// changed in a way its certification forbids; grey when it cannot be
// judged here.
export type Verdict = 'valid' | 'permitted' | 'changed' | 'untrusted' | 'untrustedPermitted' | 'untrustedChanged' | 'invalid' | 'unknown';

export function verdictOf(e: SignatureEntry): Verdict {
  if (e.laterChanges === 'forbidden') return 'invalid';
  if (e.intact) {
    if (e.laterChanges === 'permitted') return e.trusted ? 'permitted' : 'untrustedPermitted';
    if (e.trusted) return e.changedAfter ? 'changed' : 'valid';
    return e.changedAfter ? 'untrustedChanged' : 'untrusted';
  }
  return e.status.startsWith('invalid: ') ? 'invalid' : 'unknown';
}

export const VERDICT_TONE: Record<Verdict, 'good' | 'caution' | 'bad' | 'none'> = {
  valid: 'good',
  permitted: 'good',
  changed: 'caution',
  untrusted: 'caution',
  untrustedPermitted: 'caution',
  untrustedChanged: 'caution',
  invalid: 'bad',
  unknown: 'none',
};

// A fingerprint as people compare it: pairs of upper-case digits with colons.
export function spacedFingerprint(hex: string): string {
  return (hex.toUpperCase().match(/.{1,2}/g) ?? []).join(':');
}

// The signing time in the user's language and time zone; the text as the
// file writes it when it is not a date.
export function signingTimeText(e: SignatureEntry, locale: string, timeZone?: string): string | null {
  if (e.signedAt) {
    const when = new Date(e.signedAt);
    if (!Number.isNaN(when.getTime())) {
      try {
        return new Intl.DateTimeFormat(locale, { dateStyle: 'long', timeStyle: 'short', timeZone }).format(when);
      } catch {
        return when.toLocaleString();
      }
    }
  }
  return e.timestamp;
}

// The card's title key or text, and its detail line. The usage-rights entry
// counts as invalidated once the document has an edit of its own since it
// became active, as the core's history tells.
export function entryTitle(e: SignatureEntry, usageRightsTitle: string): string {
  if (e.usageRights) return usageRightsTitle;
  return e.signer ?? e.fieldName;
}

export function entryDetail(e: SignatureEntry, edited: boolean, invalidatedText: string): string {
  if (e.usageRights && edited) return invalidatedText;
  return e.timestamp ? `${e.status} — ${e.timestamp}` : e.status;
}

// Why a signature is broken or cannot be judged, in the user's words.
export function reasonKey(e: SignatureEntry): string {
  const s = e.status;
  if (e.laterChanges === 'forbidden') return 'signature.reasonForbiddenChange';
  if (s.includes('digest mismatch')) return 'signature.reasonModified';
  if (s.includes('cryptographic signature verification failed')) return 'signature.reasonForged';
  if (s.includes('unsupported SubFilter')) return 'signature.reasonUnsupported';
  if (s.includes('expired')) return 'signature.reasonExpired';
  return 'signature.reasonUnreadable';
}

export const PAD_WIDTH = 400;
export const PAD_HEIGHT = 160;

// A pointer position in the shown pad as pad units; a shown size of 0 counts
// as the pad's own.
export function padPoint(offsetX: number, offsetY: number, shownWidth: number, shownHeight: number): StrokePoint {
  const fx = shownWidth > 0 ? PAD_WIDTH / shownWidth : 1;
  const fy = shownHeight > 0 ? PAD_HEIGHT / shownHeight : 1;
  return [offsetX * fx, offsetY * fy];
}
