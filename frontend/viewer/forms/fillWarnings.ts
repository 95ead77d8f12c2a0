// What a fill told beside its success (the "warnings" of set_form_value's
// answer, and of set_form_field_value's), in the interface's words: each code the front end knows has a
// text of its own; one it does not know keeps the core's English message.
import { isolatedInInterface, t } from '../../i18n';

export interface FillWarning {
  code: string;
  message: string;
  params?: Record<string, string>;
}

const KEYS: Record<string, string> = {
  'form-font-unusable': 'forms.fontUnusable',
  'form-font-lacks-characters': 'forms.fontLacksCharacters',
  'form-font-draws-symbols': 'forms.fontDrawsSymbols',
};

export function fillWarningText(warning: FillWarning): string {
  const key = KEYS[warning.code];
  if (!key) return isolatedInInterface(warning.message);
  // The names are the document's: laid out apart from the words around them.
  const params = warning.params ?? {};
  const isolated = (name: string) => isolatedInInterface(params[name] ?? '');
  return t(key, { field: isolated('field'), font: isolated('font'), face: isolated('face') });
}

// The warnings not yet told of a fill of the field of `key` (named `name`):
// each code once per field, however often the field is filled again, until
// `told` is cleared (another document). A warning naming another field is
// that of a field the fill's calculations wrote (the first field of that
// name, whose key is the name): told once for it, whichever fill set it off.
export function untoldWarnings(told: Set<string>, key: string, warnings: readonly FillWarning[] | undefined, name: string = key): FillWarning[] {
  const out: FillWarning[] = [];
  for (const w of warnings ?? []) {
    if (!w || typeof w.code !== 'string') continue;
    const field = w.params?.field;
    const id = `${typeof field === 'string' && field !== name ? field : key}\u0000${w.code}`;
    if (told.has(id)) continue;
    told.add(id);
    out.push(w);
  }
  return out;
}
