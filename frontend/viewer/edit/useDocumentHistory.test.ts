import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { HISTORY_STEP_SPACING_MS, useDocumentHistory, type HistoryStepResult } from './useDocumentHistory';

let fake: FakeIpc | null = null;
afterEach(() => {
  fake?.remove();
  fake = null;
  vi.useRealTimers();
});

const state = (canUndo: boolean, canRedo: boolean, modified = canUndo) => ({ canUndo, canRedo, undoLabel: canUndo ? 'add-attachment' : null, redoLabel: null, modified });

function setup(handlers: Parameters<typeof installFakeIpc>[0] = {}) {
  fake = installFakeIpc({ get_document_history: () => state(true, false), ...handlers });
  const onModified = vi.fn();
  const onStepApplied = vi.fn<(r: HistoryStepResult) => void>();
  const hook = renderHook(() => useDocumentHistory({ documentId: 'd1', onModified, onStepApplied }));
  return { hook, onModified, onStepApplied, fake };
}

const steps = () => fake!.calls.filter((c) => c.name === 'undo_document' || c.name === 'redo_document').map((c) => c.name);

describe('useDocumentHistory', () => {
  it('starts from get_document_history and then follows every event; a modified event marks dirty', async () => {
    const { hook, onModified, fake } = setup();
    await waitFor(() => expect(hook.result.current.canUndo).toBe(true));
    expect(hook.result.current.canRedo).toBe(false);
    await waitFor(() => expect(fake.listening('document-history')).toBe(true));
    act(() => fake.emit('document-history', state(false, true, false)));
    expect(hook.result.current).toMatchObject({ canUndo: false, canRedo: true, modified: false });
    expect(onModified).not.toHaveBeenCalled();
    act(() => fake.emit('document-history', state(true, true, true)));
    expect(onModified).toHaveBeenCalledTimes(1);
  });

  it('applies an accepted step and drops a second press within the spacing or while one runs', async () => {
    let release: (() => void) | null = null;
    const answer = { applied: true, history: state(false, true, false), document: { page_count: 2, pages: [] } };
    const { hook, onStepApplied } = setup({
      undo_document: () => new Promise((resolve) => (release = () => resolve(answer))),
      redo_document: () => ({ ...answer, history: state(true, false) }),
    });
    await waitFor(() => expect(hook.result.current.canUndo).toBe(true));
    let first!: Promise<void>;
    act(() => {
      first = hook.result.current.undo();
      void hook.result.current.undo();
      void hook.result.current.redo();
    });
    expect(steps()).toEqual(['undo_document']);
    await act(async () => {
      release!();
      await first;
    });
    expect(onStepApplied).toHaveBeenCalledTimes(1);
    expect(onStepApplied.mock.calls[0][0].history.canRedo).toBe(true);
    expect(hook.result.current).toMatchObject({ canUndo: false, canRedo: true });
    await new Promise((r) => setTimeout(r, HISTORY_STEP_SPACING_MS + 10));
    await act(() => hook.result.current.redo());
    expect(steps()).toEqual(['undo_document', 'redo_document']);
    expect(hook.result.current.canUndo).toBe(true);
  });

  it('a redo right after an answered undo is taken; the same step twice within the spacing is one press', async () => {
    const answer = { applied: true, history: state(false, true, false), document: { page_count: 2, pages: [] } };
    const { hook, onStepApplied } = setup({
      undo_document: () => answer,
      redo_document: () => ({ ...answer, history: state(true, false) }),
    });
    await waitFor(() => expect(hook.result.current.canUndo).toBe(true));
    // The presses' clock stands still: on a loaded machine the first step's
    // answer can take longer than the spacing, which would make the second
    // press a new one.
    const clock = vi.spyOn(performance, 'now').mockReturnValue(10_000);
    try {
      await act(() => hook.result.current.undo());
      clock.mockReturnValue(10_000 + HISTORY_STEP_SPACING_MS - 1);
      await act(() => hook.result.current.undo());
      expect(steps()).toEqual(['undo_document']);
      await act(() => hook.result.current.redo());
    } finally {
      clock.mockRestore();
    }
    expect(steps()).toEqual(['undo_document', 'redo_document']);
    expect(onStepApplied).toHaveBeenCalledTimes(2);
    expect(hook.result.current.canUndo).toBe(true);
  });

  it('a step that was not applied only takes the state; a failure is logged and keeps it', async () => {
    const { hook, onStepApplied, fake } = setup({
      undo_document: () => ({ applied: false, history: state(false, false), document: {} }),
      redo_document: () => reject('Nothing to redo'),
    });
    await waitFor(() => expect(hook.result.current.canUndo).toBe(true));
    await act(() => hook.result.current.undo());
    expect(onStepApplied).not.toHaveBeenCalled();
    expect(hook.result.current.canUndo).toBe(false);
    await new Promise((r) => setTimeout(r, HISTORY_STEP_SPACING_MS + 10));
    await act(() => hook.result.current.redo());
    await waitFor(() =>
      expect(fake.calls.some((c) => c.name === 'frontend_log' && String(c.args.message).startsWith('undo/redo failed: Nothing to redo'))).toBe(true),
    );
    expect(hook.result.current.canUndo).toBe(false);
  });
});
