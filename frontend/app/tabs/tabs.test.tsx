import { act, cleanup, render, renderHook, screen, fireEvent } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { subscribeCommandFailures, type AppError } from '../../engine/errors';
import { installFakeIpc, type FakeIpc } from '../../engine/testing/fakeIpc';
import type { ViewerDocument } from '../../engine/types';
import { DocumentTabStrip } from './DocumentTabStrip';
import { hibernationCandidates, normalizePath, shownTitles, tabKeyDirection, tabsReducer, type DocumentTab, type TabsState } from './tabModel';
import { useDocumentTabs, type TabsHost } from './useDocumentTabs';
import { windowTitle } from './windowTitle';

let fake: FakeIpc;
let session = 0;
let loads: { path: string; attach?: number }[];
let failPaths: Set<string>;
let encrypted: Set<string>;
let attachFails: boolean;

const doc = (path: string, sessionId?: number, enc = false) =>
  ({ id: `d-${path}-${sessionId}`, fileName: path.split('/').pop(), isModified: false, backendSession: sessionId, encrypted: enc, pages: [{}] }) as unknown as ViewerDocument;

function makeHost(overrides: Partial<TabsHost> = {}): TabsHost {
  let current: string | null = null;
  return {
    enabled: true,
    loadDocument: async (path, options) => {
      loads.push({ path, attach: options?.attachSession });
      if (options?.attachSession !== undefined) return attachFails ? null : doc(path, options.attachSession);
      if (failPaths.has(path)) return null;
      return doc(path, ++session, encrypted.has(path));
    },
    activeDirty: false,
    displayName: null,
    currentPath: () => current,
    setCurrentPath: (p) => {
      current = p;
    },
    view: () => ({ pageIndex: 0, zoom: 1, zoomManual: false }),
    setPageIndex: () => undefined,
    setZoom: () => undefined,
    clearViewer: vi.fn(),
    isBusy: () => false,
    beginAccess: async () => true,
    releaseAccess: async () => undefined,
    askAboutUnsavedChanges: (proceed) => proceed(),
    ...overrides,
  };
}

beforeEach(() => {
  session = 0;
  loads = [];
  failPaths = new Set();
  encrypted = new Set();
  attachFails = false;
  fake = installFakeIpc({ hibernate_session: () => true, close_session: () => null });
});
afterEach(() => {
  cleanup();
  fake.remove();
});

async function openAll(result: { current: ReturnType<typeof useDocumentTabs> }, paths: string[]) {
  for (const p of paths) {
    await act(async () => {
      await result.current.openPath(p);
    });
  }
}

const residency = (state: TabsState) => state.tabs.map((t) => `${t.path}:${t.resident ? 'r' : 'h'}`);

describe('document tabs', () => {
  it('six clean tabs leave the two opened first hibernated; an encrypted one stays', async () => {
    const { result } = renderHook(() => useDocumentTabs(makeHost()));
    await openAll(result, ['/t/1.pdf', '/t/2.pdf', '/t/3.pdf', '/t/4.pdf', '/t/5.pdf', '/t/6.pdf']);
    expect(residency(result.current.snapshot())).toEqual(['/t/1.pdf:h', '/t/2.pdf:h', '/t/3.pdf:r', '/t/4.pdf:r', '/t/5.pdf:r', '/t/6.pdf:r']);
    expect(fake.calls.filter((c) => c.name === 'hibernate_session').map((c) => c.args.sessionId)).toEqual([1, 2]);
    expect(result.current.snapshot().tabs[0].sessionId).toBeNull();

    encrypted.add('/t/7.pdf');
    const second = renderHook(() => useDocumentTabs(makeHost()));
    await openAll(second.result, ['/t/7.pdf', '/t/8.pdf', '/t/9.pdf', '/t/10.pdf', '/t/11.pdf', '/t/12.pdf']);
    expect(residency(second.result.current.snapshot())).toEqual(['/t/7.pdf:r', '/t/8.pdf:h', '/t/9.pdf:h', '/t/10.pdf:r', '/t/11.pdf:r', '/t/12.pdf:r']);
  });

  it('the document shown keeps its name while access to the next file is asked for; the path changes as its loading starts', async () => {
    let grant: (ok: boolean) => void = () => undefined;
    const seen: (string | null)[] = [];
    const host = makeHost({ beginAccess: () => new Promise<boolean>((resolve) => (grant = resolve)) });
    const loadDocument = host.loadDocument;
    host.loadDocument = (path, options) => {
      seen.push(host.currentPath());
      return loadDocument(path, options);
    };
    host.setCurrentPath('/t/shown.pdf');
    const { result } = renderHook(() => useDocumentTabs(host));
    let opening: Promise<boolean> = Promise.resolve(false);
    act(() => {
      opening = result.current.openPath('/t/next.pdf');
    });
    await act(async () => {
      await Promise.resolve();
    });
    expect(host.currentPath()).toBe('/t/shown.pdf');
    await act(async () => {
      grant(true);
      await opening;
    });
    expect(seen).toEqual(['/t/next.pdf']);
    expect(host.currentPath()).toBe('/t/next.pdf');
  });

  it('a hibernated tab is reopened from its path; a lost session too', async () => {
    const { result } = renderHook(() => useDocumentTabs(makeHost()));
    await openAll(result, ['/t/a.pdf', '/t/b.pdf', '/t/c.pdf', '/t/d.pdf', '/t/e.pdf']);
    const first = result.current.snapshot().tabs[0];
    expect(first.resident).toBe(false);
    loads = [];
    await act(async () => {
      expect(await result.current.switchTo(first.id)).toBe(true);
    });
    expect(loads).toEqual([{ path: '/t/a.pdf', attach: undefined }]);
    expect(result.current.snapshot().tabs[0]).toMatchObject({ resident: true, sessionId: 6 });

    // A resident tab re-attaches; when the session is gone, it reopens.
    const b = result.current.snapshot().tabs[2];
    attachFails = true;
    loads = [];
    await act(async () => {
      await result.current.switchTo(b.id);
    });
    expect(loads).toEqual([
      { path: '/t/c.pdf', attach: b.sessionId! },
      { path: '/t/c.pdf', attach: undefined },
    ]);
  });

  it('the 21st open shows "Too many documents open" and opens nothing', async () => {
    const notices: AppError[] = [];
    const stop = subscribeCommandFailures((n) => notices.push(n));
    const { result } = renderHook(() => useDocumentTabs(makeHost()));
    await openAll(result, Array.from({ length: 20 }, (_, i) => `/m/${i}.pdf`));
    loads = [];
    let answer = true;
    await act(async () => {
      answer = await result.current.openPath('/m/extra.pdf');
    });
    stop();
    expect(answer).toBe(false);
    expect(loads).toEqual([]);
    expect(result.current.snapshot().tabs).toHaveLength(20);
    expect(notices.map((n) => [n.title, n.message, n.code])).toEqual([['Too many documents open', '20 documents are open. Close one to open another.', 'TOO_MANY_DOCUMENTS']]);
  });

  it('closing the active middle tab activates the right one, the last tab the left one', async () => {
    const { result } = renderHook(() => useDocumentTabs(makeHost()));
    await openAll(result, ['/c/1.pdf', '/c/2.pdf', '/c/3.pdf']);
    const [one, two, three] = result.current.snapshot().tabs;
    await act(async () => {
      await result.current.switchTo(two.id);
      await result.current.requestClose(two.id);
    });
    expect(result.current.snapshot().activeId).toBe(three.id);
    expect(fake.calls.filter((c) => c.name === 'close_session').map((c) => c.args.sessionId)).toEqual([two.sessionId]);
    await act(async () => {
      await result.current.requestClose(three.id);
    });
    expect(result.current.snapshot().activeId).toBe(one.id);
  });

  it('a Ctrl+W pressed while the last close still brings in the next tab closes that tab too', async () => {
    // Bringing a tab in takes a while (a loaded machine, a hibernated file
    // read again): every close is asked while the one before is under way.
    const host = makeHost();
    const load = host.loadDocument;
    host.loadDocument = async (path, options) => {
      await new Promise((resolve) => setTimeout(resolve, 30));
      return load(path, options);
    };
    const { result } = renderHook(() => useDocumentTabs(host));
    await openAll(result, ['/w/1.pdf', '/w/2.pdf', '/w/3.pdf', '/w/4.pdf', '/w/5.pdf']);
    await act(async () => {
      const closes = [];
      for (let i = 0; i < 5; i++) {
        closes.push(result.current.requestCloseActive());
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      await Promise.all(closes);
    });
    expect(result.current.snapshot().tabs).toEqual([]);
    expect(host.clearViewer).toHaveBeenCalled();
  });

  it('a failed open keeps the other tabs and the current path, and names the path for a retry', async () => {
    const host = makeHost();
    const { result } = renderHook(() => useDocumentTabs(host));
    await openAll(result, ['/f/ok.pdf']);
    failPaths.add('/f/bad.pdf');
    await openAll(result, ['/f/bad.pdf']);
    expect(result.current.snapshot().tabs.map((t) => t.path)).toEqual(['/f/ok.pdf']);
    expect(host.currentPath()).toBe('/f/ok.pdf');
    expect(result.current.lastFailedPath).toBe('/f/bad.pdf');
  });

  it('opening an open path again switches to its tab; a duplicate is allowed when asked', async () => {
    const { result } = renderHook(() => useDocumentTabs(makeHost()));
    await openAll(result, ['/p/x.pdf', '/p/y.pdf', '/p/./x.pdf']);
    expect(result.current.snapshot().tabs).toHaveLength(2);
    expect(result.current.snapshot().activeId).toBe(result.current.snapshot().tabs[0].id);
    await act(async () => {
      await result.current.openPath('/p/x.pdf', { allowDuplicate: true });
    });
    expect(result.current.snapshot().tabs).toHaveLength(3);
  });

  it('the review asks about the first dirty tab, then the second; cancelling the second stops', async () => {
    const view = { current: null as string | null, dirty: new Set(['/r/1.pdf', '/r/3.pdf']) };
    const asked: (string | null)[] = [];
    const answers = [true, false];
    const { result } = renderHook(() =>
      useDocumentTabs(
        makeHost({
          currentPath: () => view.current,
          setCurrentPath: (p) => {
            view.current = p;
          },
          activeDirty: view.dirty.has(view.current ?? ''),
          askAboutUnsavedChanges: (proceed, cancel) => {
            asked.push(view.current);
            if (answers.shift()) proceed();
            else cancel();
          },
        }),
      ),
    );
    await openAll(result, ['/r/1.pdf', '/r/2.pdf', '/r/3.pdf']);
    expect(result.current.snapshot().tabs.map((t) => t.dirty)).toEqual([true, false, true]);
    let review = true;
    await act(async () => {
      review = await result.current.reviewUnsavedTabs();
    });
    expect(review).toBe(false);
    expect(asked).toEqual(['/r/1.pdf', '/r/3.pdf']);
    expect(result.current.snapshot().tabs).toHaveLength(3);
  });

  it('renders the strip with dirty dots, folder-qualified twins, middle-click close and keyboard', () => {
    const tab = (id: string, path: string, extra: Partial<DocumentTab> = {}): DocumentTab => ({
      id,
      sessionId: 1,
      path,
      title: path.split('/').pop()!,
      dirty: false,
      resident: true,
      keepResident: false,
      view: { pageIndex: 0, zoom: 1, zoomManual: false },
      lastActiveAt: 1,
      ...extra,
    });
    const onSelect = vi.fn();
    const onClose = vi.fn();
    render(
      <DocumentTabStrip
        tabs={[tab('a', '/one/report.pdf', { dirty: true }), tab('b', '/two/report.pdf'), tab('c', '/x/other.pdf', { resident: false })]}
        activeId="a"
        busy={false}
        onSelect={onSelect}
        onClose={onClose}
        onMove={() => undefined}
        onOpenAnother={() => undefined}
      />,
    );
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((t) => t.querySelector('.document-tab-title')!.textContent)).toEqual(['report.pdf — one', 'report.pdf — two', 'other.pdf']);
    expect(screen.getAllByLabelText('Unsaved changes')).toHaveLength(1);
    expect(tabs.map((t) => t.tabIndex)).toEqual([0, -1, -1]);
    expect(tabs[2].dataset.hibernated).toBe('true');
    fireEvent(tabs[1], new MouseEvent('auxclick', { bubbles: true, button: 1 }));
    expect(onClose).toHaveBeenCalledWith('b');
    fireEvent.click(screen.getByRole('button', { name: 'Close other.pdf' }));
    expect(onClose).toHaveBeenLastCalledWith('c');
    expect(onSelect).not.toHaveBeenCalled();
    tabs[0].focus();
    fireEvent.keyDown(tabs[0], { key: 'ArrowLeft' });
    expect(document.activeElement).toBe(tabs[2]);
    fireEvent.keyDown(tabs[2], { key: 'Enter' });
    expect(onSelect).toHaveBeenCalledWith('c');
  });
});

describe('tab model', () => {
  it.each([
    ['C:\\Docs\\.\\a\\..\\b.pdf', false, 'C:/Docs/b.pdf'],
    ['//server/share/./x.pdf', false, '//server/share/x.pdf'],
    ['/home/u//Doc.PDF', false, '/home/u/Doc.PDF'],
    ['/Home/U/doc.pdf', true, '/home/u/doc.pdf'],
  ])('normalises %s (fold %s)', (path, fold, expected) => {
    expect(normalizePath(path, fold)).toBe(expected);
  });

  it.each([
    [{ key: 'Tab', ctrlKey: true }, 1],
    [{ key: 'Tab', ctrlKey: true, shiftKey: true }, -1],
    [{ key: 'PageDown', ctrlKey: true }, 1],
    [{ key: 'PageUp', ctrlKey: true }, -1],
    [{ key: 'PageUp', ctrlKey: true, shiftKey: true }, null],
    [{ key: ']', metaKey: true, shiftKey: true }, 1],
    [{ key: '{', metaKey: true, shiftKey: true }, -1],
    [{ key: 'Tab', ctrlKey: true, altKey: true }, null],
    [{ key: 'Tab' }, null],
  ])('tab key %j', (e, direction) => {
    expect(tabKeyDirection({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...e })).toBe(direction);
  });

  it('patch keeps the state object when nothing changes; close picks right, then left', () => {
    const tab = (id: string): DocumentTab => ({ id, sessionId: null, path: `/${id}`, title: id, dirty: false, resident: true, keepResident: false, view: { pageIndex: 0, zoom: 1, zoomManual: false }, lastActiveAt: 0 });
    const state: TabsState = { tabs: [tab('a'), tab('b'), tab('c')], activeId: 'b' };
    expect(tabsReducer(state, { type: 'patch', id: 'a', fields: { view: { pageIndex: 0, zoom: 1, zoomManual: false } } })).toBe(state);
    expect(tabsReducer(state, { type: 'close', id: 'b' }).activeId).toBe('c');
    expect(tabsReducer({ ...state, activeId: 'c' }, { type: 'close', id: 'c' }).activeId).toBe('b');
    expect(tabsReducer(state, { type: 'move', id: 'a', index: 99 }).tabs.map((t) => t.id)).toEqual(['b', 'c', 'a']);
    expect(hibernationCandidates({ tabs: [tab('a'), tab('b')], activeId: 'a' }, 1).map((t) => t.id)).toEqual(['b']);
    expect(shownTitles([tab('a')])).toEqual(['a']);
  });

  it('the window title carries the dirty mark', () => {
    expect(windowTitle('report', true)).toBe('* report — Folivane');
    expect(windowTitle('report', false)).toBe('report — Folivane');
    expect(windowTitle(null, true)).toBe('Folivane');
  });
});
