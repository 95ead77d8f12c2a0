// Answer buffers the bitmap worker keeps for the next picture of the same
// size: a bitmap holds its own copy of the pixels, so once it is made the
// buffer is free, and decoding into memory already touched saves
// milliseconds per picture. Only pictures up to `limit` are kept, at most
// `budget` in all, and once no picture has been kept for `restMs` (the
// reader stopped turning pages) they all go.
//
// A buffer let go is emptied at once where the engine can (transfer to a
// length of 0): merely dropped, its pixels stayed in the web process until a
// collection, which an idle worker seldom runs, so after 1,000 pages the
// spares of every picture size met stayed behind.
export function releaseBuffer(buffer: ArrayBuffer): void {
  try {
    (buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
  } catch {
    // Left to the collector.
  }
}

type Timers = { set(run: () => void, ms: number): unknown; clear(handle: unknown): void };
const realTimers: Timers = { set: (run, ms) => setTimeout(run, ms), clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>) };

export class AnswerSpares {
  private readonly spares: ArrayBuffer[] = [];
  private rest: unknown;

  constructor(
    readonly limit = 32 << 20,
    readonly budget = 64 << 20,
    readonly restMs = 2000,
    private readonly timers: Timers = realTimers,
    private readonly release: (buffer: ArrayBuffer) => void = releaseBuffer,
  ) {}

  get bytes(): number {
    return this.spares.reduce((sum, b) => sum + b.byteLength, 0);
  }

  // A kept buffer of exactly `length` bytes, no longer kept; none if there is none.
  take(length: number): ArrayBuffer | null {
    const at = this.spares.findIndex((b) => b.byteLength === length);
    return at >= 0 ? this.spares.splice(at, 1)[0] : null;
  }

  keep(buffer: ArrayBuffer): void {
    if (this.rest !== undefined) this.timers.clear(this.rest);
    this.rest = this.timers.set(() => {
      this.rest = undefined;
      for (const b of this.spares.splice(0)) this.release(b);
    }, this.restMs);
    if (buffer.byteLength > this.limit) return this.release(buffer);
    this.spares.push(buffer);
    let total = this.bytes;
    while (total > this.budget) {
      const oldest = this.spares.shift()!;
      total -= oldest.byteLength;
      this.release(oldest);
    }
  }
}
