// The text colours of both themes against the surfaces they are read on:
// 4.5:1 at least (WCAG AA for text of normal size), the faintest included.
import { describe, expect, it } from 'vitest';

// Read from the disk: the test runner hands a style sheet imported in any
// way over empty. This module's address is a path from the front end's
// folder, where the runner works.
type Node = { cwd(): string; getBuiltinModule(name: 'node:fs'): { readFileSync(path: string, encoding: 'utf8'): string } };
const node = (globalThis as unknown as { process: Node }).process;
const styles = node.getBuiltinModule('node:fs').readFileSync(node.cwd() + new URL('./styles.css', import.meta.url).pathname, 'utf8');

function palette(selector: string): Record<string, string> {
  const start = styles.indexOf(`${selector} {`);
  const block = styles.slice(start, styles.indexOf('}', start));
  return Object.fromEntries([...block.matchAll(/--([a-z0-9-]+):\s*(#[0-9a-f]{6})\b/gi)].map((m) => [m[1], m[2]]));
}

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

describe.each([
  ['light', ':root'],
  ['dark', ':root.theme-dark'],
])('the %s palette', (_, selector) => {
  const colours = palette(selector);
  it.each(['text', 'text-2', 'text-3'].flatMap((text) => ['bg', 'surface', 'surface-2'].map((surface) => [text, surface])))('%s on %s reads at 4.5:1 or more', (text, surface) => {
    expect(colours[text]).toBeDefined();
    expect(colours[surface]).toBeDefined();
    expect(contrast(colours[text], colours[surface])).toBeGreaterThanOrEqual(4.5);
  });
});
