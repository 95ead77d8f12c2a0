// Pure helpers of the document tool panels.
import type { OpenDialogOptions } from '../../engine/bindings/dialog';

export const fileNameOf = (path: string): string => path.split(/[/\\]/).pop() ?? path;

// The split panel's range text: cut at commas, trimmed, empty parts dropped.
export const splitRangeParts = (text: string): string[] =>
  text
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '');

// A page number as the core reads it: an optional "+", then decimal digits,
// within unsigned 32 bits; anything else is not a number.
function pageNumber(text: string): number | null {
  const t = text.trim();
  if (!/^\+?[0-9]+$/.test(t)) return null;
  const n = Number(t.replace(/^\+/, ''));
  return n <= 0xffffffff ? n : null;
}

export type SplitRangeFault = { kind: 'unreadable'; part: string } | { kind: 'beyond'; page: number };

// What the core would refuse in these range parts, found before the user is
// sent to choose a folder: first a part it cannot read (it reads them all
// before splitting), then the first 1-based page number past the document's
// end, as the core reports it. An unknown page count (0) skips that check.
export function splitRangeFault(parts: string[], pageCount: number): SplitRangeFault | null {
  const ranges: [number, number][] = [];
  for (const part of parts) {
    const dash = part.indexOf('-');
    const start = pageNumber(dash < 0 ? part : part.slice(0, dash));
    const end = dash < 0 ? start : pageNumber(part.slice(dash + 1));
    if (start === null || end === null || start === 0 || start > end) return { kind: 'unreadable', part };
    ranges.push([start, end]);
  }
  if (pageCount <= 0) return null;
  for (const [start, end] of ranges) {
    if (start > pageCount) return { kind: 'beyond', page: start };
    if (end > pageCount) return { kind: 'beyond', page: pageCount + 1 };
  }
  return null;
}

// Where the folder part of a path ends: after its last separator, 0 without one.
const folderEnd = (path: string): number => Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;

// The folder of the open document's file ("/d/report.pdf" -> "/d"), where
// the dialogs for files made from it open; none for a name without a folder.
// The desktop opens a dialog there only while the folder exists.
export function folderOf(path: string | null | undefined): string | undefined {
  if (!path) return undefined;
  const end = folderEnd(path);
  if (end === 0) return undefined;
  return path.slice(0, Math.max(1, end - 1));
}

// The folder dialog for files made from the open document (split parts,
// page images): it opens in the document's folder, as the save dialogs do.
export function folderDialogOptions(title: string, documentPath: string | null | undefined): OpenDialogOptions {
  const start = folderOf(documentPath);
  return { directory: true, multiple: false, title, ...(start ? { defaultPath: start } : {}) };
}

// The folder a folder dialog answered, or null when it was cancelled.
export function pickedFolder(picked: string | string[] | null): string | null {
  const folder = Array.isArray(picked) ? picked[0] : picked;
  return typeof folder === 'string' && folder !== '' ? folder : null;
}

// What a save dialog proposes for a file made from the open document: the
// document's own name, `suffix` before the new extension, in the document's
// own folder ("/d/X.PDF" -> "/d/X-compressed.pdf", "/d/report.pdf" with
// "docx" -> "/d/report.docx"), as the desktop's Save As does. A document
// without a path proposes `fallback`, a name only.
export function derivedFileName(path: string | null, suffix: string, fallback: string, extension = 'pdf'): string {
  if (!path) return fallback;
  const name = path.slice(folderEnd(path)) || 'document.pdf';
  const stem = /\.pdf$/i.test(name) ? name.slice(0, -4) : name;
  return inFolderOf(path, `${stem}${suffix}.${extension}`);
}

// `name` in the folder of the open document's file, or alone without one:
// the merged file is proposed beside the document it starts from.
export function inFolderOf(path: string | null, name: string): string {
  return path ? `${path.slice(0, folderEnd(path))}${name}` : name;
}

// Sizes in the compression toast: rounded bytes below 1 KB, then one decimal.
export function compressionSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return '0 B';
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  const units = ['KB', 'MB', 'GB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

// How much larger a compressed copy would be, always in kilobytes with one
// decimal ("312 B" would read as a unit the message does not use); any
// growth shows as at least 0.1 KB.
export function growthKb(bytes: number): string {
  const kb = Number.isFinite(bytes) && bytes > 0 ? Math.max(0.1, Math.round(bytes / 102.4) / 10) : 0;
  return `${kb.toFixed(1)} KB`;
}

// Sizes in the PDF/A report.
export function reportSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// The metadata panel's values: trimmed, null when empty.
export const metadataValue = (text: string): string | null => (text.trim() === '' ? null : text.trim());

export interface MergeEntry {
  name: string;
  sizeLabel: string;
  path: string;
  locked: boolean;
}

// Adds the chosen paths not yet listed, in the order chosen.
export function addMergePaths(list: readonly MergeEntry[], paths: readonly string[], sizeLabel: string): MergeEntry[] {
  const next = [...list];
  for (const path of paths) {
    if (next.some((e) => e.path === path)) continue;
    next.push({ name: fileNameOf(path), sizeLabel, path, locked: false });
  }
  return next;
}

export const ISSUES_SHOWN = 5;

export interface Issue {
  rule: string;
  // The core's English text, shown where the catalogue has no words for it.
  message: string;
  // Where the finding is ("page 3", "page 3 XObject Fm0"), when the core says.
  location?: string;
  // The place's parts ("page 3", "XObject Fm0"), each a catalogue key and
  // its values, when the core sends them: the interface words the place.
  locationParts?: CodedPart[];
  // The catalogue key of the message and its values, for a message the core
  // sends with a code: the interface words it in its own language.
  textKey?: string;
  params?: Record<string, string>;
}

// One coded text as the catalogue key it names and its values.
export interface CodedPart {
  textKey: string;
  params: Record<string, string>;
}

// The core's code and values of a message ({"code", "params"}), as the key
// under `namespace` and the values; none for anything else.
function codedText(value: unknown, namespace: string): Pick<Issue, 'textKey' | 'params'> {
  const v = value as { code?: unknown; params?: unknown } | null | undefined;
  if (typeof v?.code !== 'string' || !/^[a-z0-9-]+$/.test(v.code)) return {};
  const params: Record<string, string> = {};
  if (v.params && typeof v.params === 'object')
    for (const [name, param] of Object.entries(v.params as Record<string, unknown>)) params[name] = String(param);
  return { textKey: `${namespace}.${v.code}`, params };
}

// The parts of a location ("location_parts": a list of {"code", "params"})
// as keys of `pdfaPlaces`; none unless every part has a code.
function locationParts(value: unknown): CodedPart[] | undefined {
  if (!Array.isArray(value) || value.length === 0) return undefined;
  const parts: CodedPart[] = [];
  for (const part of value) {
    const coded = codedText(part, 'pdfaPlaces');
    if (!coded.textKey) return undefined;
    parts.push({ textKey: coded.textKey, params: coded.params ?? {} });
  }
  return parts;
}

// The findings of a check; with `namespace`, the codes of their messages
// name keys there, and the parts of their places keys of `pdfaPlaces`. The
// core sends a place's parts with its first finding only; the others at the
// same place take them from there.
export function asIssues(value: unknown, namespace?: string): Issue[] {
  const placed = new Map<string, CodedPart[]>();
  return Array.isArray(value)
    ? value.map((i) => {
        const issue: Issue = { rule: String(i?.rule ?? ''), message: String(i?.message ?? ''), ...(namespace ? codedText(i, namespace) : {}) };
        if (typeof i?.location === 'string' && i.location !== '') {
          issue.location = i.location;
          const sent = namespace ? locationParts(i.location_parts) : undefined;
          if (sent) placed.set(i.location, sent);
          const parts = sent ?? placed.get(i.location);
          if (parts) issue.locationParts = parts;
        }
        return issue;
      })
    : [];
}

// The conversion's warnings, as findings without a rule, each with the code
// the core gave it in "warning_codes" at the same place.
export function asConversionWarnings(report: Record<string, unknown>): Issue[] {
  const codes = Array.isArray(report.warning_codes) ? report.warning_codes : [];
  return Array.isArray(report.warnings)
    ? report.warnings.map((w, i) => ({ rule: '', message: String(w), ...codedText(codes[i], 'pdfaWarnings') }))
    : [];
}

// One kind of finding: every finding with the same clause and message.
export interface IssueGroup {
  rule: string;
  message: string;
  // The same message's key and values: one message has one wording.
  textKey?: string;
  params?: Record<string, string>;
  count: number;
  // The first few places, each once, and how many distinct places there are.
  places: string[];
  // Beside each of `places`, its parts when the core sent them.
  placeParts: (CodedPart[] | undefined)[];
  placeCount: number;
}

export const PLACES_SHOWN = 3;
// How many more kinds each press on "N more" brings: a document with a
// hundred thousand findings opens in steps, never all at once.
export const GROUPS_PER_STEP = 50;

// The findings by kind, in the order each kind first occurs. A document can
// repeat one fault on every link or glyph, so this runs in one pass and keeps
// only a few places per kind.
export function groupIssues(issues: readonly Issue[]): IssueGroup[] {
  const groups = new Map<string, { group: IssueGroup; seen: Set<string> }>();
  for (const issue of issues) {
    const key = `${issue.rule}\u0000${issue.message}`;
    let entry = groups.get(key);
    if (!entry) {
      const group: IssueGroup = { rule: issue.rule, message: issue.message, count: 0, places: [], placeParts: [], placeCount: 0 };
      if (issue.textKey) {
        group.textKey = issue.textKey;
        group.params = issue.params;
      }
      entry = { group, seen: new Set() };
      groups.set(key, entry);
    }
    entry.group.count += 1;
    const place = issue.location;
    if (place !== undefined && !entry.seen.has(place)) {
      entry.seen.add(place);
      entry.group.placeCount += 1;
      if (entry.group.places.length < PLACES_SHOWN) {
        entry.group.places.push(place);
        entry.group.placeParts.push(issue.locationParts);
      }
    }
  }
  return [...groups.values()].map((e) => e.group);
}

export const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
