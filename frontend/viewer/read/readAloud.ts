// Reading the current page aloud: the text that is read, in which order and
// language, the speech engines behind it, and the spoken word's span.
import { logicalOrder } from '../text/bidi';
import { invokeCommand, invokeQuietly } from '../../engine/bridge';
import { inNativeShell, nativeIpc } from '../../engine/ipc';
import { repairExtractedText } from '../text/repair';
import type { TextBlock, TextStructure } from '../text/structure';

// --- Capabilities -----------------------------------------------------------

export type FeatureStatus = 'available' | 'fallback' | 'unavailable' | 'planned';

export interface NativeFeatureCapability {
  status: FeatureStatus;
  available: boolean;
  provider: string;
  detail: string;
  localOnly: boolean;
}

export interface NativeCapabilities {
  platform: string;
  ocr: NativeFeatureCapability;
  tts: NativeFeatureCapability;
  scanner: NativeFeatureCapability;
  spellcheck: NativeFeatureCapability;
  dictation: NativeFeatureCapability;
  share: NativeFeatureCapability;
  secureStorage: NativeFeatureCapability;
}

export const FEATURE_ORDER = ['ocr', 'tts', 'scanner', 'spellcheck', 'dictation', 'share', 'secureStorage'] as const;

const feature = (status: FeatureStatus, provider: string, detail: string): NativeFeatureCapability => ({
  status,
  available: status === 'available' || status === 'fallback',
  provider,
  detail,
  localOnly: true,
});

export function fallbackCapabilities(nav: { platform?: string; userAgent?: string; share?: unknown } = globalThis.navigator ?? {}, hasSpeech = typeof speechSynthesis !== 'undefined'): NativeCapabilities {
  const platform = (nav.platform ?? '').toLowerCase();
  const agent = (nav.userAgent ?? '').toLowerCase();
  const name = platform.includes('mac') ? 'macos' : platform.includes('win') ? 'windows' : platform.includes('linux') || agent.includes('linux') ? 'linux' : 'web';
  return {
    platform: name,
    ocr: feature('unavailable', 'No browser OCR', 'OCR needs the desktop app or the Folivane OCR fallback.'),
    tts: hasSpeech
      ? feature('fallback', 'Web Speech API', 'The browser uses the system voices it makes available.')
      : feature('unavailable', 'No speech provider', 'This browser offers no local text-to-speech provider.'),
    scanner: feature('unavailable', 'No browser scanner', 'Scanning needs desktop access to ImageCaptureCore, WIA or SANE.'),
    spellcheck: feature('fallback', 'Browser spellcheck', 'Form fields and text input use the browser spellcheck.'),
    dictation: feature('planned', 'OS dictation', 'Dictation appears only when the desktop adapter reports a local provider.'),
    share:
      typeof nav.share === 'function'
        ? feature('fallback', 'Web Share API', 'Sharing uses the browser share sheet, without uploading the document.')
        : feature('fallback', 'File download', 'Sharing stays local: save, export or mailto.'),
    secureStorage: feature('unavailable', 'No browser secret store', 'Secrets belong in the desktop keychain or credential store.'),
  };
}

// The platform as people write it: the capabilities carry a lower-case
// identifier ("linux"), which is not a name to show.
const PLATFORM_NAMES: Record<string, string> = { linux: 'Linux', macos: 'macOS', windows: 'Windows', web: 'Web' };
export function platformLabel(platform: string): string {
  return PLATFORM_NAMES[platform.toLowerCase()] ?? platform;
}

export async function getNativeCapabilities(): Promise<NativeCapabilities> {
  if (inNativeShell()) {
    try {
      const answer = await invokeCommand<NativeCapabilities>('get_native_capabilities');
      if (answer && typeof answer === 'object' && typeof answer.platform === 'string') return answer;
    } catch {
      // Reported by the command bridge; the web view's own list follows.
    }
  }
  return fallbackCapabilities();
}

// --- The text that is read --------------------------------------------------

const verticalOverlap = (a: TextBlock, b: TextBlock) => Math.min(a.rect.y + a.rect.height, b.rect.y + b.rect.height) - Math.max(a.rect.y, b.rect.y);
const horizontalOverlap = (a: TextBlock, b: TextBlock) => Math.min(a.rect.x + a.rect.width, b.rect.x + b.rect.width) - Math.max(a.rect.x, b.rect.x);
const topOf = (b: TextBlock) => b.rect.y + b.rect.height;

function rowOrder(a: TextBlock, b: TextBlock): number {
  if (a.rect.x < b.rect.x - 20) return -1;
  if (b.rect.x < a.rect.x - 20) return 1;
  return topOf(b) - topOf(a);
}

// Left column before right; full-width headings and paragraphs stay in
// top-to-bottom order.
export function compareReadingOrder(a: TextBlock, b: TextBlock, pageWidth: number): number {
  const smaller = Math.min(a.rect.height, b.rect.height);
  if (verticalOverlap(a, b) > 0.3 * smaller) return rowOrder(a, b);
  const narrower = Math.min(a.rect.width, b.rect.width);
  if (a.rect.width > 0.6 * pageWidth || b.rect.width > 0.6 * pageWidth || (narrower > 0 && horizontalOverlap(a, b) > 0.4 * narrower)) return topOf(b) - topOf(a);
  return rowOrder(a, b);
}

// The comparison is not a total order on odd layouts, so blocks are placed
// one at a time: each goes before the first placed block it precedes.
export function orderBlocks(blocks: TextBlock[], pageWidth: number): TextBlock[] {
  const out: TextBlock[] = [];
  for (const block of blocks) {
    const at = out.findIndex((placed) => compareReadingOrder(block, placed, pageWidth) < 0);
    if (at < 0) out.push(block);
    else out.splice(at, 0, block);
  }
  return out;
}

const tidy = (text: string) =>
  text
    .replace(/[ \t\f\v]+/g, ' ')
    .replace(/\n{3,}/g, '\n\n')
    .trim();

// Lines of right-to-left text are spoken in reading order: their spans come
// in drawn order, left to right.
export function readAloudText(structure: TextStructure | null, spans: { text: string }[], pageWidth: number): string {
  if (!structure || structure.blocks.length === 0) return logicalOrder(spans.map((s) => s.text).join(' ').replace(/\s+/g, ' ').trim());
  const blocks = orderBlocks(structure.blocks, pageWidth).map((b) =>
    b.paragraphs.map((p) => p.lines.map((l) => logicalOrder(l.spans.map((s) => s.text).join(' '))).join(' ')).join('\n'),
  );
  return tidy(blocks.join('\n\n'));
}

// --- Language ---------------------------------------------------------------

const STOP_WORDS: [string, string[]][] = [
  ['en-US', 'the and that with for this from are was were work data business product technical enough where what about scale build decision stakeholder advisory public sector'.split(' ')],
  ['nl-NL', 'de het een en van voor met dat die dit zijn niet naar over door als ook pdf pagina document samenvatting'.split(' ')],
  ['de-DE', 'der die das und ist mit nicht ein eine für auf von zu den dem sich dass'.split(' ')],
  ['fr-FR', 'le la les des une un et est pour avec dans que qui sur pas plus'.split(' ')],
  ['es-ES', 'el la los las una un y es para con en que por del como más'.split(' ')],
];

export function cleanForLanguage(text: string): string {
  return repairExtractedText(text)
    .replace(/[\u00ad\u0000]/g, '')
    .replace(/[ \t\f\v]+/g, ' ')
    .replace(/ +([,.;:!?])/g, '$1')
    .replace(/([([{]) +/g, '$1')
    .replace(/ +([)\]}])/g, '$1')
    .replace(/\n{3,}/g, '\n\n')
    .trim()
    .toLowerCase();
}

export function detectTextLanguage(text: string): string {
  const clean = cleanForLanguage(text);
  const words = clean.match(/[\p{L}']+/gu) ?? [];
  if (words.length === 0) return 'en-US';
  const scores = STOP_WORDS.map(([tag, list]) => {
    const set = new Set(list);
    let score = 0;
    for (const word of words) {
      if (set.has(word)) score += 2;
      if (word.length > 4 && set.has(word.replace(/s$/, ''))) score += 1;
    }
    return { tag, score };
  });
  const bonus = (tag: string, n: number) => {
    const entry = scores.find((s) => s.tag === tag);
    if (entry) entry.score += n;
  };
  if (/[àâçéèêëîïôùûüÿœ]/.test(clean)) bonus('fr-FR', 3);
  if (/[äöüß]/.test(clean)) bonus('de-DE', 3);
  if (/[áéíóúñ¿¡]/.test(clean)) bonus('es-ES', 3);
  if (words.some((w) => ['ij', 'zijn', 'voor', 'niet', 'een', 'het', 'de'].includes(w))) bonus('nl-NL', 2);
  let best = scores[0];
  for (const s of scores) if (s.score > best.score) best = s;
  return best.score >= 3 ? best.tag : 'en-US';
}

// --- Speech -----------------------------------------------------------------

export interface SpeakOptions {
  rate?: number;
  voice?: string | null;
  language?: string | null;
  onBoundary?(charIndex: number, length: number): void;
  // The web view's utterance came to its end (not called on the native path).
  onEnd?(): void;
}

export interface SpeechResult {
  provider: string;
  language: string | null;
  voice: string | null;
  // How many characters were handed to the web view (its path only).
  characters?: number;
}

export const SPEECH_LIMIT = 20000;
export const NO_TEXT = 'There is no text to read aloud.';
export const NO_SPEECH = 'Read aloud is not available in this runtime.';

const synthesis = (): SpeechSynthesis | null => (typeof speechSynthesis !== 'undefined' ? speechSynthesis : null);

async function voicesOf(speech: SpeechSynthesis): Promise<SpeechSynthesisVoice[]> {
  const now = speech.getVoices();
  if (now.length > 0) return now;
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      speech.removeEventListener?.('voiceschanged', done);
      resolve(speech.getVoices());
    };
    const timer = setTimeout(done, 350);
    speech.addEventListener?.('voiceschanged', done);
  });
}

export function chooseVoice(voices: SpeechSynthesisVoice[], name: string | null | undefined, tag: string): SpeechSynthesisVoice | null {
  if (name) {
    const named = voices.find((v) => v.name === name);
    if (named) return named;
  }
  const exact = voices.find((v) => v.lang.toLowerCase() === tag.toLowerCase());
  if (exact) return exact;
  const primary = tag.split('-')[0].toLowerCase();
  const same = voices.filter((v) => v.lang.toLowerCase().split(/[-_]/)[0] === primary);
  return same.find((v) => v.default) ?? same[0] ?? null;
}

function webVoicesPresent(): boolean {
  const speech = synthesis();
  try {
    return !!speech && typeof SpeechSynthesisUtterance !== 'undefined' && speech.getVoices().length > 0;
  } catch {
    return false;
  }
}

export async function speakText(text: string, options: SpeakOptions = {}): Promise<SpeechResult> {
  const clean = text.replace(/\s+/g, ' ').trim();
  if (clean === '') throw new Error(NO_TEXT);
  const language = options.language ?? detectTextLanguage(clean);
  const rate = options.rate ?? 1;
  // The core's speech program (espeak-ng) speaks in the window, and over the
  // loopback bridge when no word highlight is asked for or the browser has
  // no voice: it reports no word boundaries, so no word is highlighted then.
  if (inNativeShell() && (!options.onBoundary || nativeIpc()?.transport !== 'http' || !webVoicesPresent())) {
    try {
      const r = await invokeCommand<SpeechResult>('native_tts_speak', { payload: { text: clean, rate, voice: options.voice ?? null, language } });
      return r;
    } catch {
      // The web view speaks instead.
    }
  }
  const speech = synthesis();
  if (!speech || typeof SpeechSynthesisUtterance === 'undefined') throw new Error(NO_SPEECH);
  speech.cancel();
  const utterance = new SpeechSynthesisUtterance(clean.slice(0, SPEECH_LIMIT));
  utterance.rate = rate;
  utterance.lang = language;
  const voice = chooseVoice(await voicesOf(speech), options.voice, language);
  if (voice) {
    utterance.voice = voice;
    if (voice.lang.toLowerCase() !== language.toLowerCase()) utterance.lang = voice.lang;
  }
  if (options.onBoundary) {
    const report = options.onBoundary;
    utterance.onboundary = (e) => {
      if (e.name === 'word') report(e.charIndex, e.charLength ?? 0);
    };
  }
  if (options.onEnd) {
    const end = options.onEnd;
    utterance.onend = () => end();
    utterance.onerror = () => end();
  }
  speech.speak(utterance);
  return { provider: 'Web Speech API', language: utterance.lang, voice: voice?.name ?? null, characters: utterance.text.length };
}

// A failure of these is of no interest: whichever engine speaks is reached.
const quiet = (command: string) => {
  if (inNativeShell()) invokeQuietly(command).catch(() => undefined);
};

export function pauseSpeech(): void {
  quiet('native_tts_pause');
  synthesis()?.pause();
}
export function resumeSpeech(): void {
  quiet('native_tts_resume');
  synthesis()?.resume();
}
export function stopSpeech(): void {
  quiet('native_tts_stop');
  synthesis()?.cancel();
}

// The span of the current page that a spoken character index falls in.
export function highlightIndexFor(spans: { text: string }[], charIndex: number): number {
  if (charIndex < 0) return -1;
  let start = 0;
  for (let i = 0; i < spans.length; i++) {
    const end = start + spans[i].text.length;
    if (charIndex >= start && charIndex < end) return i;
    start = end + 1;
  }
  return -1;
}
