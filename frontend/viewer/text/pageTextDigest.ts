// What the redaction count reads of a page's spans: the text and rectangle
// of each span, kept within a byte budget.
import type { Rect } from '../../engine/types';

export interface LightSpan {
  text: string;
  rect: Rect;
}

// The spans of a `get_page_text_spans` answer, read as the engine adapter
// reads their text and rectangle.
export function lightSpansFrom(answer: unknown): LightSpan[] {
  if (!Array.isArray(answer)) throw new Error('the span list is not a list');
  return answer.map((raw: Record<string, unknown>) => ({
    text: String(raw?.text ?? ''),
    rect: { x: Number(raw?.x), y: Number(raw?.y), width: Number(raw?.width), height: Number(raw?.height) },
  }));
}

// What a page's spans take in memory, roughly: the text (two bytes a unit),
// an object and a rectangle per span.
export function spansBytes(spans: readonly LightSpan[]): number {
  return spans.reduce((n, s) => n + 2 * s.text.length + 120, 0);
}

// Pages read for the redaction count, most recently used last, within a
// byte budget: a document of thousands of pages is read whole by a count,
// and keeping every page would hold its whole text (with the boxes of every
// character) for as long as it is open. A read under way counts once it has
// arrived; a failed read is dropped, so it is asked again next time.
export class PageSpansCache {
  private readonly pages = new Map<string, { read: Promise<LightSpan[]>; bytes: number }>();
  private bytes = 0;

  constructor(private readonly budget: number) {}

  get(key: string, read: () => Promise<LightSpan[]>): Promise<LightSpan[]> {
    const hit = this.pages.get(key);
    if (hit) {
      this.pages.delete(key);
      this.pages.set(key, hit);
      return hit.read;
    }
    const entry = { read: read(), bytes: 0 };
    this.pages.set(key, entry);
    entry.read.then(
      (spans) => {
        if (this.pages.get(key) !== entry) return;
        entry.bytes = spansBytes(spans);
        this.bytes += entry.bytes;
        this.trim();
      },
      () => {
        if (this.pages.get(key) === entry) this.pages.delete(key);
      },
    );
    return entry.read;
  }

  // A page already read or under way, without counting as a use.
  peek(key: string): Promise<LightSpan[]> | undefined {
    return this.pages.get(key)?.read;
  }

  forget(prefix: string): void {
    for (const [key, entry] of [...this.pages]) {
      if (!key.startsWith(prefix)) continue;
      this.bytes -= entry.bytes;
      this.pages.delete(key);
    }
  }

  get size(): number {
    return this.pages.size;
  }

  get heldBytes(): number {
    return this.bytes;
  }

  private trim(): void {
    for (const [key, entry] of this.pages) {
      if (this.bytes <= this.budget || this.pages.size <= 1) break;
      // Reads still under way hold no bytes yet and stay.
      if (entry.bytes === 0) continue;
      this.bytes -= entry.bytes;
      this.pages.delete(key);
    }
  }
}

