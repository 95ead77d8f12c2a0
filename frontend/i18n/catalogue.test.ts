// The string catalogue: English carries every listed key, and every other
// language carries exactly the English keys, each a non-empty text with the
// same {{placeholders}} as its English original.
import { describe, expect, it } from 'vitest';
import keysText from './keys.txt?raw';

type Catalogue = { [key: string]: string | Catalogue };

const files = import.meta.glob<Catalogue>('./*.json', { eager: true, import: 'default' });
// The front end's own code, where the views look their texts up.
const sources = import.meta.glob<string>(['../{app,engine,i18n,tools,viewer}/**/*.{ts,tsx}', '!**/*.test.{ts,tsx}'], {
  eager: true,
  query: '?raw',
  import: 'default',
});

// Namespaces whose keys the views name in full, never built from parts
// (no `review.${x}`): a key of theirs found nowhere in the code is a text
// no one can see, which the translators would still be asked for.
const LITERAL_NAMESPACES = ['review'];

const LANGUAGE_CODES = [
  'en', 'nl', 'ar', 'cs', 'da', 'de', 'el', 'es', 'fi', 'fr', 'hi', 'hu', 'id', 'it',
  'ja', 'ko', 'nb', 'pl', 'pt', 'ro', 'ru', 'sv', 'th', 'tr', 'vi', 'zh-CN', 'zh-TW',
];

/** Flattens a nested catalogue into "namespace.path" keys; a non-text leaf is kept as it is so the checks can report it. */
function flatten(node: Catalogue, prefix = '', out = new Map<string, unknown>()): Map<string, unknown> {
  for (const [name, value] of Object.entries(node)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) flatten(value, key, out);
    else out.set(key, value);
  }
  return out;
}

const PLACEHOLDER = /\{\{([A-Za-z0-9_]+)\}\}/g;

/** The placeholder names of a text; a brace pair that is not a well-formed placeholder counts as "?". */
function placeholders(text: string): string[] {
  const names = [...text.matchAll(PLACEHOLDER)].map((m) => m[1]);
  if (/\{\{|\}\}/.test(text.replace(PLACEHOLDER, ''))) names.push('?');
  return [...new Set(names)].sort();
}

const catalogues = new Map<string, Map<string, unknown>>(
  Object.entries(files).map(([path, data]) => [path.replace(/^\.\/(.*)\.json$/, '$1'), flatten(data)]),
);
const english = catalogues.get('en') ?? new Map<string, unknown>();
const listedKeys = keysText.split('\n').map((line) => line.trim()).filter(Boolean);

describe('string catalogue', () => {
  it('lists each key once, in sorted order', () => {
    expect(listedKeys.length).toBeGreaterThan(0);
    expect(new Set(listedKeys).size).toBe(listedKeys.length);
    expect(listedKeys).toEqual([...listedKeys].sort());
  });

  it('holds in English exactly the listed keys', () => {
    expect([...english.keys()].sort()).toEqual(listedKeys);
  });

  it('names each file after a language of the menu', () => {
    expect([...catalogues.keys()].filter((code) => !LANGUAGE_CODES.includes(code))).toEqual([]);
  });

  it('keeps no key of a literal namespace that no view looks up', () => {
    const code = Object.values(sources).join('\n');
    const unused = listedKeys.filter(
      (key) => LITERAL_NAMESPACES.includes(key.split('.')[0]) && !code.includes(`'${key.replace(/_plural$/, '')}'`),
    );
    expect(unused).toEqual([]);
  });

  it('gives a plural partner only to a key that exists', () => {
    const orphans = [...english.keys()].filter(
      (key) => key.endsWith('_plural') && !english.has(key.slice(0, -'_plural'.length)),
    );
    expect(orphans).toEqual([]);
  });

  for (const [code, catalogue] of catalogues) {
    // Whether the language's singular text is shown for no count but 1; where
    // it also serves 0 (French) or 21 (Russian), it must carry the figure.
    const singularOnlyForOne = Array.from({ length: 200 }, (_, n) => n).every(
      (n) => (new Intl.PluralRules(code).select(n) === 'one') === (n === 1),
    );
    describe(code, () => {
      it('has every English key and none that English lacks', () => {
        const missing = [...english.keys()].filter((key) => !catalogue.has(key));
        const unknown = [...catalogue.keys()].filter((key) => !english.has(key));
        expect({ missing, unknown }).toEqual({ missing: [], unknown: [] });
      });

      it('has a non-empty text for every key', () => {
        const bad = [...catalogue].filter(([, value]) => typeof value !== 'string' || value.trim() === '');
        expect(bad.map(([key]) => key)).toEqual([]);
      });

      it('uses the English placeholders in every text', () => {
        const mismatched: string[] = [];
        for (const [key, value] of catalogue) {
          const original = english.get(key);
          if (typeof value !== 'string' || typeof original !== 'string') continue;
          const want = placeholders(original).join(',');
          const got = placeholders(value).join(',');
          // A key with a plural partner is shown for the counts the language
          // words as one; where that is 1 alone,
          // a language may say "one" there in words instead of the figure
          // (Arabic "ملف واحد", not "1 ملف"). Only the count may go.
          const oneInWords =
            singularOnlyForOne &&
            english.has(`${key}_plural`) &&
            placeholders(original).filter((name) => name !== 'count').join(',') === got;
          if (want !== got && !oneInWords) mismatched.push(`${key}: {${got}} instead of {${want}}`);
        }
        expect(mismatched).toEqual([]);
      });

      it('keeps the product name', () => {
        const lost = [...catalogue].filter(
          ([key, value]) =>
            typeof value === 'string' && (english.get(key) as string)?.includes('Folivane') && !value.includes('Folivane'),
        );
        expect(lost.map(([key]) => key)).toEqual([]);
      });
    });
  }
});
