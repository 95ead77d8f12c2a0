import { installFakeIpc, reject } from '../../engine/testing/fakeIpc';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildTextStructure, type PageSpan, type TextBlock } from '../text/structure';
import {
  chooseVoice,
  detectTextLanguage,
  fallbackCapabilities,
  highlightIndexFor,
  NO_SPEECH,
  NO_TEXT,
  orderBlocks,
  platformLabel,
  readAloudText,
  speakText,
  SPEECH_LIMIT,
} from './readAloud';

describe('detectTextLanguage', () => {
  it.each([
    ['de het een', 'nl-NL'],
    ['Dit is de samenvatting van het document voor een lezer', 'nl-NL'],
    ['12 345 67.8 2024', 'en-US'],
    ['', 'en-US'],
    // en scores 4 ("the", "and"), nl scores 4 ("van", "door"): English wins the tie.
    ['the and van door', 'en-US'],
    ['Der Vertrag ist mit der Firma und nicht für sich', 'de-DE'],
    ['Le contrat est signé pour une année avec la société', 'fr-FR'],
    ['El contrato es para una empresa con más de un año', 'es-ES'],
    ['Informa>on about the business data', 'en-US'],
  ])('%s -> %s', (text, tag) => expect(detectTextLanguage(text)).toBe(tag));
});

const block = (id: string, x: number, top: number, width: number, height: number): TextBlock => ({
  kind: 'block',
  id,
  source: 'digital',
  paragraphs: [],
  rect: { x, y: top - height, width, height },
});

describe('reading order', () => {
  it('a full-width title first, then the left column, then the right', () => {
    const title = block('title', 50, 760, 510, 24);
    const left = [block('L1', 50, 700, 250, 200), block('L2', 50, 480, 250, 200)];
    const right = [block('R1', 310, 700, 250, 300), block('R2', 310, 380, 250, 100)];
    const order = orderBlocks([right[1], left[1], right[0], title, left[0]], 612).map((b) => b.id);
    expect(order).toEqual(['title', 'L1', 'L2', 'R1', 'R2']);
  });

  it('reads the left column before the right, each block after a blank line', () => {
    const span = (text: string, x: number, y: number): PageSpan => ({ text, rect: { x, y, width: 200, height: 10 }, fontSize: 10, fontName: 'Helvetica' });
    const spans = [span('Right top', 310, 700), span('Left top', 50, 700), span('Left next', 50, 688), span('Right next', 310, 688)];
    const structure = buildTextStructure(spans, 0, null, (t, s) => t.length * s * 0.5);
    expect(readAloudText(structure, spans, 612)).toBe('Left top\n\nLeft next\n\nRight top\n\nRight next');
    expect(readAloudText(null, [{ text: ' a \n b ' }, { text: 'c' }], 612)).toBe('a b c');
  });

  it('speaks a right-to-left line in reading order, not as its spans are drawn', () => {
    const span = (text: string, x: number): PageSpan => ({ text, rect: { x, y: 700, width: 25, height: 10 }, fontSize: 10, fontName: 'Helvetica' });
    // "מרחבא בעולם" drawn left to right: the last word first, each backwards.
    const spans = [span('םלועב', 50), span('אבחרמ', 78)];
    const structure = buildTextStructure(spans, 0, null, (t, s) => t.length * s * 0.5);
    expect(readAloudText(structure, spans, 612)).toBe('מרחבא בעולם');
    expect(readAloudText(null, spans, 612)).toBe('מרחבא בעולם');
  });
});

describe('word highlight', () => {
  const spans = [{ text: 'Hello' }, { text: 'big' }, { text: 'world' }];
  it.each([
    [0, 0],
    [4, 0],
    [5, -1],
    [6, 1],
    [10, 2],
    [15, -1],
    [-1, -1],
  ])('character %i -> span %i', (index, span) => expect(highlightIndexFor(spans, index)).toBe(span));
});

describe('capabilities without the native command', () => {
  it.each([
    [{ platform: 'Linux x86_64', userAgent: '' }, 'linux'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, 'linux'],
    [{ platform: 'MacIntel' }, 'macos'],
    [{ platform: 'Win32' }, 'windows'],
    [{ platform: 'iPhone' }, 'web'],
  ])('%j -> %s', (nav, platform) => expect(fallbackCapabilities(nav, true).platform).toBe(platform));

  it.each([
    ['linux', 'Linux'],
    ['macos', 'macOS'],
    ['windows', 'Windows'],
    ['web', 'Web'],
    ['Haiku', 'Haiku'],
  ])('the platform %s is shown as %s', (id, name) => expect(platformLabel(id)).toBe(name));

  it('speech counts as a fallback only where the web view speaks', () => {
    expect(fallbackCapabilities({}, true).tts).toMatchObject({ status: 'fallback', available: true, provider: 'Web Speech API' });
    expect(fallbackCapabilities({}, false).tts).toMatchObject({ status: 'unavailable', available: false });
    expect(fallbackCapabilities({ share: () => undefined }, false).share.provider).toBe('Web Share API');
  });
});

describe('speakText through the web view', () => {
  const spoken: { text: string; lang: string; voice: string | null }[] = [];
  const voice = (name: string, lang: string, isDefault = false) => ({ name, lang, default: isDefault }) as SpeechSynthesisVoice;
  let voices: SpeechSynthesisVoice[] = [];
  afterEach(() => {
    vi.unstubAllGlobals();
    spoken.length = 0;
  });

  function stubSpeech() {
    class Utterance {
      lang = '';
      rate = 1;
      voice: SpeechSynthesisVoice | null = null;
      onboundary: ((e: { name: string; charIndex: number; charLength?: number }) => void) | null = null;
      constructor(public text: string) {}
    }
    const listeners: (() => void)[] = [];
    vi.stubGlobal('SpeechSynthesisUtterance', Utterance);
    vi.stubGlobal('speechSynthesis', {
      getVoices: () => voices,
      cancel: vi.fn(),
      pause: vi.fn(),
      resume: vi.fn(),
      addEventListener: (_n: string, l: () => void) => listeners.push(l),
      removeEventListener: () => undefined,
      speak: (u: Utterance) => {
        spoken.push({ text: u.text, lang: u.lang, voice: u.voice?.name ?? null });
        u.onboundary?.({ name: 'word', charIndex: 3, charLength: 2 });
      },
    });
  }

  it('speaks the first 20,000 characters of a long page in the guessed language, reporting words', async () => {
    voices = [voice('English', 'en-US', true), voice('Dutch', 'nl-NL')];
    stubSpeech();
    const words: [number, number][] = [];
    const text = 'de het een '.repeat(3000);
    const result = await speakText(text, { onBoundary: (i, l) => words.push([i, l]) });
    expect(text.length).toBeGreaterThan(30000);
    expect(spoken[0].text.length).toBe(SPEECH_LIMIT);
    expect(result).toEqual({ provider: 'Web Speech API', language: 'nl-NL', voice: 'Dutch', characters: SPEECH_LIMIT });
    expect(words).toEqual([[3, 2]]);
  });

  it('in the window the core speaks, also when words are asked for; over the bridge the voices of the browser keep the highlight; a failure of the core leaves it to the web view', async () => {
    voices = [voice('English', 'en-US', true)];
    stubSpeech();
    const fake = installFakeIpc({ native_tts_speak: (a) => ({ provider: 'espeak-ng', language: (a.payload as { language: string }).language, voice: null }) });
    try {
      expect((await speakText('the and that', { onBoundary: () => undefined })).provider).toBe('Web Speech API');
      Object.defineProperty(window.__FOLIVANE_IPC__!, 'transport', { value: 'scheme' });
      const result = await speakText('de het een boek', { onBoundary: () => undefined });
      expect(result.provider).toBe('espeak-ng');
      expect(fake.calls.find((c) => c.name === 'native_tts_speak')?.args).toEqual({ payload: { text: 'de het een boek', rate: 1, voice: null, language: 'nl-NL' } });
      expect(spoken).toHaveLength(1);
    } finally {
      fake.remove();
    }
    const failing = installFakeIpc({ native_tts_speak: () => reject('espeak-ng is not installed') });
    try {
      Object.defineProperty(window.__FOLIVANE_IPC__!, 'transport', { value: 'scheme' });
      expect((await speakText('the and that', { onBoundary: () => undefined })).provider).toBe('Web Speech API');
    } finally {
      failing.remove();
    }
  });

  it('waits at most 350 ms for the voice list', async () => {
    voices = [];
    stubSpeech();
    // The wait is the product's own timer: a fake clock tells its length
    // exactly, however slowly the machine runs the test.
    vi.useFakeTimers();
    try {
      let done = false;
      const speaking = speakText('the and that').then((r) => ((done = true), r));
      await vi.advanceTimersByTimeAsync(349);
      expect(done).toBe(false);
      expect(spoken).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect((await speaking).voice).toBeNull();
      expect(spoken[0]).toMatchObject({ lang: 'en-US', voice: null });
    } finally {
      vi.useRealTimers();
    }
  });

  it('fails clearly without text or without speech', async () => {
    stubSpeech();
    await expect(speakText('  \n ')).rejects.toThrow(NO_TEXT);
    vi.unstubAllGlobals();
    vi.stubGlobal('speechSynthesis', undefined);
    await expect(speakText('hello')).rejects.toThrow(NO_SPEECH);
  });

  it('chooses a voice by name, exact tag, default of the language, then any of it', () => {
    const list = [voice('A', 'nl-BE'), voice('B', 'nl-NL'), voice('C', 'de-DE', true), voice('D', 'de-AT')];
    expect(chooseVoice(list, 'A', 'nl-NL')?.name).toBe('A');
    expect(chooseVoice(list, 'missing', 'nl-nl')?.name).toBe('B');
    expect(chooseVoice(list, null, 'de-CH')?.name).toBe('C');
    expect(chooseVoice(list, null, 'fr-FR')).toBeNull();
  });
});
