// Which OCR languages a run uses and whether the component can run them.

export interface OcrLanguage {
  code: string;
  installed: boolean;
}

export interface OcrComponentStatus {
  installed: boolean;
  version?: string | null;
  platform_supported: boolean;
  development_override?: boolean;
  languages: OcrLanguage[];
}

export interface OcrReport {
  pages_recognised: number;
  words: number;
}

export interface OcrProgress {
  done: number;
  total: number;
}

const INTERFACE_TO_OCR: Record<string, string> = { en: 'eng', nl: 'nld', de: 'deu', fr: 'fra', es: 'spa', it: 'ita' };

export function asOcrStatus(raw: unknown): OcrComponentStatus | null {
  if (!raw || typeof raw !== 'object') return null;
  const s = raw as Record<string, unknown>;
  return {
    installed: s.installed === true,
    version: typeof s.version === 'string' ? s.version : null,
    platform_supported: s.platform_supported === true,
    development_override: s.development_override === true,
    languages: Array.isArray(s.languages)
      ? s.languages.filter((l) => l && typeof l.code === 'string').map((l) => ({ code: String(l.code), installed: l.installed === true }))
      : [],
  };
}

export function chooseOcrLanguages(setting: string, interfaceLanguage: string | null, status: OcrComponentStatus): string[] {
  let wanted = setting
    .split(/[+,\s]+/)
    .map((p) => p.trim().toLowerCase())
    .filter((p) => p !== '');
  if (wanted.length === 0) {
    const base = (interfaceLanguage || 'en').split('-')[0].toLowerCase();
    const mapped = INTERFACE_TO_OCR[base];
    wanted = mapped ? [mapped, 'eng'] : ['eng'];
  }
  const listed = new Set(status.languages.map((l) => l.code));
  const chosen: string[] = [];
  for (const code of wanted) if (listed.has(code) && !chosen.includes(code)) chosen.push(code);
  if (chosen.length === 0 && listed.has('eng')) chosen.push('eng');
  return chosen;
}

export type Readiness = { ready: true; languages: string[] } | { ready: false; reason: 'missing' | 'platform' };

export function ocrReadiness(status: OcrComponentStatus, languages: string[]): Readiness {
  const installed = new Set(status.languages.filter((l) => l.installed).map((l) => l.code));
  if (status.installed && languages.length > 0 && languages.every((c) => installed.has(c))) return { ready: true, languages };
  if (status.development_override && status.installed) return { ready: true, languages };
  return { ready: false, reason: status.platform_supported ? 'missing' : 'platform' };
}
