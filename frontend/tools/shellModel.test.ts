import { describe, expect, it } from 'vitest';
import { visibleGroups } from './allTools';
import { chooseRailButton, chooseTab, closePanel, initialPanel, openPanel, panelForMode, panelForSelection, reorderByDrop, type PanelState } from './shellModel';

describe('panel and mode coupling', () => {
  it.each<[string, (s: PanelState) => PanelState, PanelState, PanelState]>([
    ['1: opening a panel sets its mode', (s) => openPanel(s, 'redact'), { panel: 'tools', mode: 'read' }, { panel: 'redact', mode: 'review' }],
    ['1: opening watermark sets protect', (s) => openPanel(s, 'watermark'), { panel: null, mode: 'read' }, { panel: 'watermark', mode: 'protect' }],
    ['1: closing returns to read', closePanel, { panel: 'redact', mode: 'review' }, { panel: null, mode: 'read' }],
    ['2: the open tab closes its panel and returns to read', (s) => chooseTab(s, 'edit'), { panel: 'edit', mode: 'edit' }, { panel: null, mode: 'read' }],
    ['2: the open tab, unmarked in a mode that is not its own, sets its mode', (s) => chooseTab(s, 'tools'), { panel: 'tools', mode: 'review' }, { panel: 'tools', mode: 'read' }],
    ['2: the open tab, unmarked in form mode, sets its mode', (s) => chooseTab(s, 'edit'), { panel: 'edit', mode: 'forms' }, { panel: 'edit', mode: 'edit' }],
    ['2: another tab opens its panel', (s) => chooseTab(s, 'esign'), { panel: 'tools', mode: 'read' }, { panel: 'esign', mode: 'sign' }],
  ])('%s', (_name, step, before, after) => expect(step(before)).toEqual(after));

  it.each([
    ['tools', 'edit', 'edit'],
    ['tools', 'convert', 'convert'],
    ['tools', 'sign', 'esign'],
    ['tools', 'protect', 'protect'],
    ['watermark', 'protect', 'watermark'], // already belongs to the mode
    ['pdfa', 'convert', 'pdfa'],
    ['tools', 'review', 'tools'],
    [null, 'organize', null],
  ] as const)('3: panel %s in mode %s becomes %s', (panel, mode, out) => expect(panelForMode(panel, mode)).toBe(out));

  it('4: a shell with pages starts on the tools panel, without pages on none', () => {
    expect(initialPanel(3)).toBe('tools');
    expect(initialPanel(0)).toBeNull();
  });

  it.each([
    ['square', 'tools', 'edit'],
    ['text', 'tools', 'tools'],
    [null, 'split', 'split'],
  ] as const)('5: selecting a %s annotation with %s open gives %s', (type, panel, out) => expect(panelForSelection(panel, type)).toBe(out));
});

describe('rail', () => {
  it('"Select" twice in read mode toggles the hand tool and back', () => {
    const once = chooseRailButton('select', 'read', 'select');
    expect(once).toMatchObject({ railTool: 'hand', mode: 'read', annotationTool: null });
    const twice = chooseRailButton('select', 'read', once.railTool);
    expect(twice.railTool).toBe('select');
    expect(chooseRailButton('select', 'review', 'select').railTool).toBe('select');
  });
  it.each([
    ['comment', { railTool: 'comment', mode: 'review', toastKey: 'editorV3.railToasts.commentMode' }],
    ['highlight', { annotationTool: 'highlight', mode: 'review' }],
    ['draw', { annotationTool: 'ink', mode: 'review' }],
    ['text', { mode: 'edit', panel: 'edit' }],
    ['sign', { mode: 'sign', panel: 'esign' }],
  ] as const)('%s', (button, expected) => expect(chooseRailButton(button, 'read', 'select')).toMatchObject(expected));
});

describe('thumbnail drops', () => {
  it.each([
    [5, 2, 0, [2, 0, 1, 3, 4]],
    [5, 0, 3, [1, 2, 3, 0, 4]],
    [5, 2, 2, null],
    [5, 7, 0, null],
  ])('%s pages, %s onto %s gives %j', (count, from, to, order) => expect(reorderByDrop(count, from, to)).toEqual(order));
});

describe('all tools', () => {
  const count = (tab: number, desktop: boolean) => visibleGroups(tab, desktop).reduce((n, g) => n + g.tiles.length, 0);
  it('shows 18 tiles outside the desktop runtime and 35 in it, forms never', () => {
    expect(count(0, false)).toBe(18);
    expect(count(0, true)).toBe(35);
    expect(visibleGroups(0, true).map((g) => g.group)).toEqual(['read', 'review', 'edit', 'sign', 'organize', 'protect', 'convert']);
  });
  it('tabs list their groups in the fixed order', () => {
    expect(visibleGroups(1, true).map((g) => g.group)).toEqual(['review', 'edit', 'organize']);
    expect(visibleGroups(2, false).map((g) => g.group)).toEqual(['read', 'convert']);
    expect(visibleGroups(3, false).map((g) => g.group)).toEqual(['sign']);
  });
});
