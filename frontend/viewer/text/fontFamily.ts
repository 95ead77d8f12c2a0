// The CSS font family the text layer and the inline editor use for a span.
const HELVETICA = 'Helvetica, Arial, sans-serif';
const TIMES = 'Times New Roman, Times, serif';
const COURIER = 'Courier New, Courier, monospace';
const SANS = 'Arial, Helvetica, sans-serif';
const NO_NAME = 'system-ui, -apple-system, sans-serif';

const BASE14: Record<string, string> = {
  Helvetica: HELVETICA,
  'Helvetica-Bold': HELVETICA,
  'Helvetica-Oblique': HELVETICA,
  'Helvetica-BoldOblique': HELVETICA,
  'Times-Roman': TIMES,
  'Times-Bold': TIMES,
  'Times-Italic': TIMES,
  'Times-BoldItalic': TIMES,
  Courier: COURIER,
  'Courier-Bold': COURIER,
  'Courier-Oblique': COURIER,
  'Courier-BoldOblique': COURIER,
};

// Every family list a span can end in once its own name is left out: the
// text layer warms these before a page is shown.
export const FALLBACK_FAMILIES = [HELVETICA, TIMES, COURIER, SANS, NO_NAME, 'sans-serif'];

interface FamilyParts {
  // The font's own name as a quoted family, or none for the base-14 names.
  own: string | null;
  name: string;
  fallback: string;
}

function familyParts(fontName: string): FamilyParts {
  const name = fontName.replace(/^[A-Z]{6}\+/, '');
  const base = BASE14[name];
  if (base) return { own: null, name, fallback: base };
  const lower = name.toLowerCase();
  const has = (words: string[]) => words.some((w) => lower.includes(w));
  let fallback = 'sans-serif';
  // The URW faces that stand in for Times, Courier and Helvetica, as
  // Ghostscript, groff and TeX embed them, are named in short ("NimbusRomNo9L",
  // "NimbusMonL", "NimbusSanL"): without them an edited line of such a page
  // showed in a sans face over the serif text around it.
  // TeX's Computer Modern is named by a short code and its size ("CMR10",
  // "CMBX12", "CMSS10", "CMTT9"): a roman face unless the code says sans or
  // typewriter.
  const computerModern = /^cm([a-z]+)\d+$/.exec(lower)?.[1];
  if (computerModern?.startsWith('ss')) fallback = SANS;
  else if (computerModern && /^(tt|itt|sltt|vtt|tcsc)/.test(computerModern)) fallback = COURIER;
  else if (computerModern || has(['serif', 'times', 'roman', 'georgia', 'minion', 'garamond', 'cambria', 'baskerville', 'playfair', 'nimbusrom'])) fallback = TIMES;
  else if (has(['courier', 'mono', 'consolas', 'code', 'nimbusmon'])) fallback = COURIER;
  else if (has(['calibri', 'arial', 'helvetica', 'sans', 'nimbussan'])) fallback = SANS;
  return { own: `"${name.replace(/"/g, '')}"`, name, fallback };
}

export function cssFontFamily(fontName?: string): string {
  if (!fontName) return NO_NAME;
  const { own, fallback } = familyParts(fontName);
  return own ? `${own}, ${fallback}` : fallback;
}

// Family names as the system's font matching compares them: without case
// and blanks, so "DejaVuSans" finds "DejaVu Sans".
const squeezed = (name: string) => name.toLowerCase().replace(/\s+/g, '');

// Names the system's font configuration stands in for with a metric-compatible
// face although no family of that name is installed: a span in one of these
// keeps its own name, since the web view finds a face for it.
const ALIASED = new Set(
  [
    'Arial', 'Arial Narrow', 'Helvetica', 'Helvetica Narrow', 'Times', 'Times New Roman', 'Courier', 'Courier New', 'Calibri',
    'Cambria', 'Georgia', 'Verdana', 'Tahoma', 'Symbol', 'Palatino', 'Palatino Linotype', 'Book Antiqua', 'Bookman',
    'ITC Bookman', 'Avant Garde', 'ITC Avant Garde Gothic', 'Century Schoolbook', 'New Century Schoolbook',
    'Zapf Chancery', 'ITC Zapf Chancery', 'Zapf Dingbats', 'ITC Zapf Dingbats', 'Utopia', 'Charter', 'Bitstream Charter',
  ].map(squeezed),
);

let installed: Set<string> | null = null;
// The layer's family by font name: a page names a few fonts hundreds of times.
const chosen = new Map<string, string>();

// The families installed on this system (from the core's font list): until
// they are known the text layer names every span's own font.
export function noteInstalledFamilies(families: readonly string[] | null): void {
  installed = families ? new Set(families.map(squeezed)) : null;
  chosen.clear();
}

// The family the text layer gives a span: the family of `cssFontFamily`,
// without the span's own name when no installed family answers to it. The
// web view would pass over such a name to the fallback anyway, but only after
// asking the system's font matching for it at every size it is laid out in,
// several milliseconds each time; so the page shows in the same faces
// without those lookups, and a page's spans share a few family lists.
export function layerFontFamily(fontName?: string): string {
  if (!fontName || !installed) return cssFontFamily(fontName);
  const known = chosen.get(fontName);
  if (known !== undefined) return known;
  const { own, name, fallback } = familyParts(fontName);
  const key = squeezed(name);
  const family = own && (installed.has(key) || ALIASED.has(key)) ? `${own}, ${fallback}` : fallback;
  if (chosen.size > 1000) chosen.clear();
  chosen.set(fontName, family);
  return family;
}
