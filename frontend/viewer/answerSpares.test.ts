import { describe, expect, it } from 'vitest';
import { AnswerSpares } from './answerSpares';

const MiB = 1 << 20;

// Timers run by hand, and a record of the buffers let go.
function pool(limit = 4 * MiB, budget = 8 * MiB) {
  let pending: (() => void) | null = null;
  const released: ArrayBuffer[] = [];
  const spares = new AnswerSpares(limit, budget, 2000, { set: (run) => (pending = run), clear: () => (pending = null) }, (b) => released.push(b));
  return { spares, released, rest: () => pending?.() };
}

describe('AnswerSpares', () => {
  it('hands a kept buffer of the same length back once', () => {
    const { spares } = pool();
    const a = new ArrayBuffer(MiB);
    spares.keep(a);
    expect(spares.take(MiB + 4)).toBeNull();
    expect(spares.take(MiB)).toBe(a);
    expect(spares.take(MiB)).toBeNull();
  });

  it('lets go of the oldest past the budget, and of a buffer over the limit at once', () => {
    const { spares, released } = pool();
    const bufs = [3, 3, 3].map((n) => new ArrayBuffer(n * MiB));
    for (const b of bufs) spares.keep(b);
    expect(released).toEqual([bufs[0]]);
    expect(spares.bytes).toBe(6 * MiB);
    const big = new ArrayBuffer(5 * MiB);
    spares.keep(big);
    expect(released).toEqual([bufs[0], big]);
    expect(spares.bytes).toBe(6 * MiB);
  });

  it('lets go of every buffer once no picture has come for its rest', () => {
    const { spares, released, rest } = pool();
    const a = new ArrayBuffer(MiB);
    const b = new ArrayBuffer(2 * MiB);
    spares.keep(a);
    spares.keep(b);
    rest();
    expect(released).toEqual([a, b]);
    expect(spares.bytes).toBe(0);
    expect(spares.take(MiB)).toBeNull();
  });
});
