import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { setRegisteredCommands } from '../../engine/commandSet';
import { subscribeCommandFailures } from '../../engine/errors';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { TaskBar, TaskQueueProvider } from '../tasks';
import { RedactPanel, type RedactControls } from './RedactPanel';

let fake: FakeIpc | null = null;
// What the notices in the corner show (the message only when it says more than the title).
const notices: string[] = [];
subscribeCommandFailures((n) => notices.push(n.message && n.message !== n.title ? `${n.title} ${n.message}` : n.title));
const toasts: string[] = [];
const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);
window.addEventListener('folivane:shell-toast', onToast);
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  setRegisteredCommands(null);
  vi.restoreAllMocks();
  notices.length = 0;
  toasts.length = 0;
});

const calls = (name: string) => fake!.calls.filter((c) => c.name === name);
const MATCH = { pageIndex: 0, text: 'ghost', before: 'a ', after: ' b', rects: [[10, 20, 40, 32]] as [number, number, number, number][] };
const taskLabels = () => [...document.querySelectorAll('.task-label')].map((l) => l.textContent);

function panel(overrides: Partial<RedactControls> = {}, isDesktop = true) {
  const controls: RedactControls = {
    draftCount: 2,
    contentRevision: 0,
    findMatches: vi.fn(async () => [MATCH]),
    showMatches: vi.fn(),
    saveRedactedCopy: vi.fn(async () => '/home/u/report-redacted.pdf'),
    saveOverOriginal: vi.fn(async () => true),
    fileName: 'report.pdf',
    contentChanged: vi.fn(),
    documentEdited: vi.fn(),
    backToTools: vi.fn(),
    ...overrides,
  };
  render(
    <TaskQueueProvider>
      <RedactPanel isDesktop={isDesktop} controls={controls} />
      <TaskBar />
    </TaskQueueProvider>,
  );
  return controls;
}
const applyButton = () => screen.getByTestId('redact-apply') as HTMLButtonElement;

describe('redact panel', () => {
  it('asks through the message dialog with Yes and No; a failing dialog counts as No', async () => {
    fake = installFakeIpc({ 'plugin:dialog|message': () => reject('dialog broke'), apply_redactions: () => null });
    const controls = panel();
    fireEvent.click(applyButton());
    await waitFor(() => expect(calls('plugin:dialog|message')).toHaveLength(1));
    expect(calls('plugin:dialog|message')[0].args).toEqual({
      message: 'Apply 2 redaction markings permanently? This removes the content from the PDF for good.',
      title: 'Apply redactions',
      kind: 'warning',
      buttons: 'YesNo',
    });
    await waitFor(() => expect(applyButton().disabled).toBe(false));
    expect(calls('apply_redactions')).toEqual([]);
    expect(controls.contentChanged).not.toHaveBeenCalled();
  });

  it('one draft asks in the singular; a refused apply ends the task in error, says why once and clears the busy flag', async () => {
    fake = installFakeIpc({ 'plugin:dialog|message': () => true, apply_redactions: () => reject('redaction-incomplete: text left on page 1') });
    const controls = panel({ draftCount: 1 });
    fireEvent.click(applyButton());
    await waitFor(() => expect(taskLabels()).toEqual(['Redaction failed']));
    // The notice says why; neither the task nor a toast repeats it.
    expect(notices).toHaveLength(1);
    expect(notices[0]).toContain('text left on page 1');
    expect(toasts).toEqual([]);
    expect(calls('plugin:dialog|message')[0].args).toMatchObject({ message: 'Apply 1 redaction marking permanently? This removes the content from the PDF for good.' });
    expect(controls.contentChanged).not.toHaveBeenCalled();
    await waitFor(() => expect(applyButton().disabled).toBe(false));
    expect(applyButton().textContent).toBe('Apply redactions permanently');
  });

  it('without the native side nothing is asked or applied', async () => {
    const controls = panel({}, false);
    expect(applyButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Back to tools' }));
    expect(controls.backToTools).toHaveBeenCalledTimes(1);
  });

  it('a failed search redaction names what failed and says why once, in the notice', async () => {
    fake = installFakeIpc({ 'plugin:dialog|message': () => true, redact_search: () => reject('Failed to redact page 2: the disk went away') });
    const controls = panel();
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'ghost' } });
    const button = screen.getByTestId('redact-search-button') as HTMLButtonElement;
    await waitFor(() => expect(button.textContent).toBe('Redact 1 match'));
    fireEvent.click(button);
    await waitFor(() => expect(toasts).toEqual(['Search redaction failed']));
    expect(notices).toHaveLength(1);
    expect(notices[0]).toContain('the disk went away');
    expect(controls.contentChanged).not.toHaveBeenCalled();
  });

  it('a search the core finds nothing for keeps the text and toasts so', async () => {
    fake = installFakeIpc({ 'plugin:dialog|message': () => true, redact_search: () => ({ matches_found: 0, areas_redacted: 0 }) });
    const toasts: string[] = [];
    const listen = (e: Event) => toasts.push((e as CustomEvent).detail);
    window.addEventListener('folivane:shell-toast', listen);
    const controls = panel();
    const field = screen.getByRole('textbox') as HTMLInputElement;
    fireEvent.change(field, { target: { value: ' ghost ' } });
    const button = screen.getByTestId('redact-search-button') as HTMLButtonElement;
    await waitFor(() => expect(button.textContent).toBe('Redact 1 match'));
    fireEvent.click(button);
    await waitFor(() => expect(toasts).toEqual(['No text matches found to redact.']));
    window.removeEventListener('folivane:shell-toast', listen);
    expect(calls('redact_search')[0].args).toEqual({ query: 'ghost', matchCase: false, wholeWords: true });
    expect(field.value).toBe(' ghost ');
    expect(controls.contentChanged).toHaveBeenCalledTimes(1);
    expect(controls.findMatches).toHaveBeenCalledWith('ghost', { matchCase: false, wholeWords: true });
  });

  it('pages the search left unredacted stay told in the panel after the toast, until the next search is typed', async () => {
    fake = installFakeIpc({
      'plugin:dialog|message': () => true,
      redact_search: () => ({ matches_found: 1, pages_refused: [{ page: 2, reason: 'its font cannot be bounded' }] }),
    });
    panel();
    const field = screen.getByRole('textbox') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'ghost' } });
    const button = screen.getByTestId('redact-search-button') as HTMLButtonElement;
    await waitFor(() => expect(button.textContent).toBe('Redact 1 match'));
    fireEvent.click(button);
    const told = 'Matches redacted: 1. Not redacted on page 2: its font cannot be bounded. Save to keep the change.';
    await waitFor(() => expect(toasts).toEqual([told]));
    expect(screen.getByRole('alert').textContent).toBe(told);
    expect(field.value).toBe('');
    fireEvent.change(field, { target: { value: 'other' } });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a match unticked is drawn unticked on its page in the update that unticks its row', async () => {
    fake = installFakeIpc({});
    const second = { ...MATCH, pageIndex: 2, before: 'c ', after: ' d' };
    // The page's marks held as the editor holds them: in state of its own.
    function Editor() {
      const [marks, setMarks] = useState('');
      const controls: RedactControls = {
        draftCount: 0,
        contentRevision: 0,
        findMatches: async () => [MATCH, second],
        showMatches: (_matches, ticked) => setMarks(ticked.join(' ')),
        saveRedactedCopy: async () => null,
        saveOverOriginal: async () => false,
        fileName: 'report.pdf',
        contentChanged: () => undefined,
        documentEdited: () => undefined,
        backToTools: () => undefined,
      };
      return (
        <TaskQueueProvider>
          <RedactPanel isDesktop controls={controls} />
          <output data-testid="marks">{marks}</output>
        </TaskQueueProvider>
      );
    }
    render(<Editor />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'ghost' } });
    const button = screen.getByTestId('redact-search-button');
    await waitFor(() => expect(screen.getByTestId('marks').textContent).toBe('true true'));
    // Clicked as in the browser, outside act: once the list has changed
    // (its microtasks run), the marks have too, before any later task.
    const actEnvironment = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    try {
      screen.getByRole('checkbox', { name: 'Page 1: ghost' }).click();
      for (let i = 0; i < 5; i++) await Promise.resolve();
      expect(button.textContent).toBe('Redact 1 of 2 matches');
      expect(screen.getByTestId('marks').textContent).toBe('false true');
    } finally {
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = actEnvironment;
    }
  });

  it('every match listed with its page and text, marked on the page; an unticked one is left out of the redaction', async () => {
    fake = installFakeIpc({ 'plugin:dialog|message': () => true, redact_search: () => ({ matches_found: 1, areas_redacted: 1 }) });
    const second = { ...MATCH, pageIndex: 2, before: 'c ', after: ' d' };
    const controls = panel({ findMatches: vi.fn(async () => [MATCH, second]) });
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'ghost' } });
    const button = screen.getByTestId('redact-search-button') as HTMLButtonElement;
    await waitFor(() => expect(button.textContent).toBe('Redact all 2 matches'));
    expect(screen.getByTestId('redact-match-count').textContent).toBe('Matches found: 2');
    const rows = screen.getAllByTestId('redact-match');
    expect(rows.map((r) => r.textContent)).toEqual(['Page 1a ghost b', 'Page 3c ghost d']);
    // The matches are one Tab stop, the arrows go among them.
    const boxes = rows.map((r) => r.querySelector('input')!);
    expect(boxes.map((b) => b.tabIndex)).toEqual([0, -1]);
    act(() => boxes[0].focus());
    act(() => void fireEvent.keyDown(boxes[0], { key: 'End' }));
    expect(document.activeElement).toBe(boxes[1]);
    expect(boxes.map((b) => b.tabIndex)).toEqual([-1, 0]);
    expect(controls.showMatches).toHaveBeenLastCalledWith([MATCH, second], [true, true]);
    // The whole-words and case options ask the core again.
    fireEvent.click(screen.getByRole('checkbox', { name: 'Match case' }));
    await waitFor(() => expect(controls.findMatches).toHaveBeenLastCalledWith('ghost', { matchCase: true, wholeWords: true }));
    await waitFor(() => expect(screen.getAllByTestId('redact-match')).toHaveLength(2));

    fireEvent.click(screen.getByRole('checkbox', { name: 'Page 1: ghost' }));
    await waitFor(() => expect(button.textContent).toBe('Redact 1 of 2 matches'));
    expect(controls.showMatches).toHaveBeenLastCalledWith([MATCH, second], [false, true]);
    fireEvent.click(button);
    await waitFor(() => expect(calls('redact_search')).toHaveLength(1));
    expect(calls('plugin:dialog|message')[0].args).toMatchObject({
      message: 'Redact 1 of the 2 matches of "ghost"? This removes the text from the PDF for good, also its copies in bookmarks, metadata and comments.',
    });
    expect(calls('redact_search')[0].args).toEqual({ query: 'ghost', matchCase: true, wholeWords: true, only: [1] });
  });

  it('strip metadata asks first and says what goes; No sends nothing', async () => {
    fake = installFakeIpc({ 'plugin:dialog|message': () => false, redact_metadata: () => null });
    const controls = panel();
    fireEvent.click(screen.getByRole('button', { name: 'Strip metadata' }));
    await waitFor(() => expect(calls('plugin:dialog|message')).toHaveLength(1));
    expect(calls('plugin:dialog|message')[0].args).toMatchObject({
      title: 'Strip metadata',
      message:
        'Remove the document information (title, author, subject, keywords, creator and producer) and the XMP metadata packet? Saved files then carry none of it.',
    });
    await waitFor(() => expect(controls.documentEdited).not.toHaveBeenCalled());
    expect(calls('redact_metadata')).toEqual([]);
  });

  it('after an apply the save offered first is a redacted copy; overwriting the original is asked apart', async () => {
    let answer = true;
    fake = installFakeIpc({ 'plugin:dialog|message': () => answer, apply_redactions: () => ({ areas_redacted: 2 }) });
    const controls = panel();
    expect(screen.queryByTestId('redact-save')).toBeNull();
    fireEvent.click(applyButton());
    const copy = await screen.findByTestId('redact-save-copy');
    expect(copy.textContent).toBe('Save as redacted copy…');
    expect(copy.className).toContain('primary');
    answer = false;
    fireEvent.click(screen.getByTestId('redact-save-over'));
    await waitFor(() => expect(calls('plugin:dialog|message')).toHaveLength(2));
    expect(calls('plugin:dialog|message')[1].args).toMatchObject({
      title: 'Overwrite the original…',
      message: 'Overwrite report.pdf with the redacted document? Its original content cannot be recovered afterwards.',
    });
    await waitFor(() => expect((screen.getByTestId('redact-save-over') as HTMLButtonElement).disabled).toBe(false));
    expect(controls.saveOverOriginal).not.toHaveBeenCalled();
    fireEvent.click(copy);
    await waitFor(() => expect(controls.saveRedactedCopy).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(screen.queryByTestId('redact-save')).toBeNull());
  });

  // The copy is written where the host's chooser says: on a page without
  // one it is not available and says why, as Save as is, instead of
  // offering a press that only brings the notice.
  it.each([
    ['without', ['apply_redactions', 'save_pdf'], [true, "Needs the Folivane window's file chooser, which this browser page does not have.", 'true']],
    ['with', ['apply_redactions', 'save_pdf', 'save_pdf_as_dialog', 'pick_pdf_dialog'], [false, '', undefined]],
  ])("the redacted copy %s the host's chooser", async (_case, commands, expected) => {
    fake = installFakeIpc({ 'plugin:dialog|message': () => true, apply_redactions: () => ({ areas_redacted: 2 }) });
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    setRegisteredCommands(commands);
    panel();
    fireEvent.click(applyButton());
    const copy = (await screen.findByTestId('redact-save-copy')) as HTMLButtonElement;
    expect([copy.disabled, copy.title, copy.dataset.unavailable]).toEqual(expected);
    // Overwriting the original asks no chooser and stays offered.
    expect((screen.getByTestId('redact-save-over') as HTMLButtonElement).disabled).toBe(false);
  });

  it('a failed save of the redacted copy is told once: the notice says why, the toast what failed', async () => {
    fake = installFakeIpc({
      'plugin:dialog|message': () => true,
      apply_redactions: () => ({ areas_redacted: 2 }),
      save_pdf: () => reject('the disk went away while /home/u/report-redacted.pdf was written'),
    });
    panel({
      saveRedactedCopy: async () => {
        await invokeCommand('save_pdf', { path: '/home/u/report-redacted.pdf' });
        return '/home/u/report-redacted.pdf';
      },
    });
    fireEvent.click(applyButton());
    fireEvent.click(await screen.findByTestId('redact-save-copy'));
    await waitFor(() => expect(toasts).toContain('Save failed'));
    expect(toasts.filter((m) => m !== 'Redactions have been permanently applied.')).toEqual(['Save failed']);
    expect(notices).toHaveLength(1);
    expect(notices[0]).toContain('the disk went away');
  });

  it('no drafts: the box instead of the apply button', () => {
    panel({ draftCount: 0 });
    expect(screen.getByText('No active redaction markings.')).toBeTruthy();
    expect(screen.queryByTestId('redact-apply')).toBeNull();
  });
});
