// The page of the loopback bridge in a browser, whose host has no file
// chooser (the core lists none of its dialog commands): nothing that needs
// one is a silent no-op. The host's own choosers are not asked and the user
// is told; a picture and an attachment come through the browser's own file
// input, since the core takes their bytes; the welcome screen says why Open
// is not available.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../i18n';
import { WelcomeScreen } from '../app/WelcomeScreen';
import { DocumentTabStrip } from '../app/tabs/DocumentTabStrip';
import type { DocumentTab } from '../app/tabs/tabModel';
import { TopBar, type TopBarProps } from '../tools/TopBar';
import { OrganizeView } from '../tools/organize/OrganizeView';
import { EsignPanel } from '../tools/sign/EsignPanel';
import { TaskQueueProvider } from '../tools/tasks';
import { addAttachmentFile, saveAttachmentFile } from '../tools/attachmentFiles';
import { pickImage } from '../tools/edit/pickImage';
import { confirmYes, open, save } from './bindings/dialog';
import { setRegisteredCommands } from './commandSet';
import { subscribeCommandFailures, type AppError } from './errors';
import { installFakeIpc, type FakeIpc } from './testing/fakeIpc';

const REASON = "Needs the Folivane window's file chooser, which this browser page does not have.";
const WINDOW_CORE = ['pick_pdf_dialog', 'pick_image_dialog', 'save_pdf_as_dialog', 'save_unsigned_copy_as_dialog', 'save_attachment_dialog', 'add_attachment_dialog'];
const BRIDGE_PAGE = ['add_attachment', 'list_attachments', 'extract_attachment', 'add_image_annotation'];

let fake: FakeIpc | null = null;
let notices: AppError[] = [];
let stop = () => undefined as void;
// The file the browser's file input hands over when it is clicked.
let chosen: File | null = null;
const inputsClicked: string[] = [];

beforeEach(() => {
  notices = [];
  stop = subscribeCommandFailures((n) => notices.push(n));
  vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
    inputsClicked.push(this.accept);
    Object.defineProperty(this, 'files', { configurable: true, value: chosen ? [chosen] : [] });
    this.dispatchEvent(new Event(chosen ? 'change' : 'cancel'));
  });
});
afterEach(() => {
  stop();
  fake?.remove();
  setRegisteredCommands(null);
  vi.restoreAllMocks();
  cleanup();
  chosen = null;
  inputsClicked.length = 0;
});

const hostCalls = () => fake!.calls.map((c) => c.name).filter((n) => n !== 'frontend_log');

describe('a host without file choosers', () => {
  it.each([
    ['open', () => open({ filters: [{ name: 'PDF', extensions: ['pdf'] }] })],
    ['save', () => save({ defaultPath: 'a.pdf' })],
  ])("the %s chooser is not asked and the user hears why", async (_name, ask) => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => null, 'plugin:dialog|save': () => null });
    setRegisteredCommands(BRIDGE_PAGE);
    expect(await ask()).toBeNull();
    expect(hostCalls()).toEqual([]);
    expect(notices.map((n) => n.title)).toEqual([REASON]);
  });

  it("a yes-or-no question is the browser's own, not the host's unanswered one", async () => {
    fake = installFakeIpc({ 'plugin:dialog|message': () => false });
    setRegisteredCommands(BRIDGE_PAGE);
    const asked: string[] = [];
    let answer = true;
    vi.spyOn(window, 'confirm').mockImplementation((text) => {
      asked.push(String(text));
      return answer;
    });
    expect(await confirmYes('Apply 2 redactions?', { title: 'Apply redactions', kind: 'warning' })).toBe(true);
    answer = false;
    expect(await confirmYes('Apply 2 redactions?')).toBe(false);
    expect(asked).toEqual(['Apply redactions\n\nApply 2 redactions?', 'Apply 2 redactions?']);
    expect(hostCalls()).toEqual([]);
    setRegisteredCommands(WINDOW_CORE);
    expect(await confirmYes('Apply 2 redactions?')).toBe(false);
    expect(hostCalls()).toEqual(['plugin:dialog|message']);
    expect(asked).toHaveLength(2);
  });

  it("with the window's choosers the host is asked and nothing is told", async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/home/u/a.pdf' });
    setRegisteredCommands([...BRIDGE_PAGE, ...WINDOW_CORE]);
    expect(await open({})).toBe('/home/u/a.pdf');
    expect(hostCalls()).toEqual(['plugin:dialog|open']);
    expect(notices).toEqual([]);
  });

  it("a picture comes from the browser's file input as a data URL, without pick_image_dialog", async () => {
    fake = installFakeIpc({ pick_image_dialog: () => null });
    setRegisteredCommands(BRIDGE_PAGE);
    chosen = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'logo.png', { type: 'image/png' });
    expect(await pickImage()).toBe('data:image/png;base64,iVBORw==');
    expect(inputsClicked).toHaveLength(1);
    expect(inputsClicked[0]).toContain('image/png');
    chosen = null;
    expect(await pickImage()).toBeNull();
    expect(hostCalls()).toEqual([]);
  });

  it("an attachment is added from the browser's file input and saved as a download", async () => {
    const list = [{ name: 'notes.txt', size: 3 }];
    fake = installFakeIpc({ add_attachment: () => null, list_attachments: () => list, extract_attachment: () => [104, 105, 33] });
    setRegisteredCommands(BRIDGE_PAGE);
    chosen = new File(['hi!'], 'notes.txt', { type: 'text/plain' });
    expect(await addAttachmentFile()).toEqual(list);
    expect(fake.calls.find((c) => c.name === 'add_attachment')?.args).toEqual({ name: 'notes.txt', data: [104, 105, 33], mimeType: 'application/octet-stream' });
    chosen = null;
    expect(await addAttachmentFile()).toBeNull();

    const downloads: { name: string; href: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      downloads.push({ name: this.download, href: this.href });
    });
    URL.createObjectURL = vi.fn(() => 'blob:notes');
    URL.revokeObjectURL = vi.fn();
    await saveAttachmentFile('notes.txt');
    expect(downloads).toEqual([{ name: 'notes.txt', href: 'blob:notes' }]);
    expect(hostCalls()).toEqual(['add_attachment', 'list_attachments', 'extract_attachment']);
  });

  it('the welcome screen shows Open as not available and says why', () => {
    setRegisteredCommands(BRIDGE_PAGE);
    const props = { recentFiles: [], onOpenFile: vi.fn(), onOpenRecent: vi.fn(), onRemoveRecent: vi.fn(), onClearRecent: vi.fn() };
    render(<WelcomeScreen {...props} />);
    const open = screen.getByTestId('welcome-open') as HTMLButtonElement;
    expect([open.disabled, open.title]).toEqual([true, REASON]);
    expect(screen.getByTestId('welcome-no-chooser').textContent).toBe(REASON);
    cleanup();
    setRegisteredCommands(WINDOW_CORE);
    render(<WelcomeScreen {...props} />);
    expect((screen.getByTestId('welcome-open') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByTestId('welcome-no-chooser')).toBeNull();
  });
});

// Entries with no fallback in the browser: each opens or writes a file the
// host's chooser names. Where there is none they are not available, saying
// why, as Open and Save as are; the window's core offers them as before.
describe('the entries only a chooser makes work', () => {
  const ORGANIZE_CORE = ['append_pdf', 'insert_pdf_at', 'extract_pages_to_file', 'split_into_pages', 'split_pdf'];
  const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
  const tab = (id: string): DocumentTab => ({
    id,
    sessionId: 1,
    path: `/docs/${id}.pdf`,
    title: `${id}.pdf`,
    dirty: false,
    resident: true,
    keepResident: false,
    view: { pageIndex: 0, zoom: 1, zoomManual: false },
    lastActiveAt: 1,
  });
  const topBar = new Proxy({ fileName: 'a.pdf', hasDocument: true, dirty: false, openPanel: null, darkMode: false, platformName: null, canUndo: false, canRedo: false, reading: false, readAloudAvailable: null } as Record<string, unknown>, {
    get: (props, key: string) => (key in props ? props[key] : () => undefined),
  }) as unknown as TopBarProps;

  const cases: [string, () => HTMLButtonElement[]][] = [
    [
      'the brand button',
      () => {
        render(<TopBar {...topBar} />);
        return [document.querySelector<HTMLButtonElement>('.top-bar .brand')!];
      },
    ],
    [
      'the tab strip\'s "+"',
      () => {
        render(<DocumentTabStrip tabs={[tab('a'), tab('b')]} activeId="a" busy={false} onSelect={vi.fn()} onClose={vi.fn()} onMove={vi.fn()} onOpenAnother={vi.fn()} />);
        return [button('Open another document')];
      },
    ],
    [
      "the e-sign panel's certificate choice",
      () => {
        const props = { isDesktop: true, documentId: 'd1', filePath: '/docs/a.pdf', contentRevision: 0, author: '', pendingSignature: null, setPendingSignature: vi.fn(), onDocumentSigned: vi.fn() };
        render(
          <TaskQueueProvider>
            <EsignPanel {...props} />
          </TaskQueueProvider>,
        );
        return [screen.getByTestId('choose-certificate') as HTMLButtonElement];
      },
    ],
    [
      "the organiser's file actions, with no page selected and with one",
      () => {
        const props = { isDesktop: true, pageCount: 3, thumbnails: {}, onBack: vi.fn(), onPageMutation: vi.fn(), onDocumentEdited: vi.fn() };
        render(
          <TaskQueueProvider>
            <OrganizeView {...props} />
          </TaskQueueProvider>,
        );
        const bar = ['Add PDF', 'Combine files', 'Split into pages'].map(button);
        fireEvent.click(document.querySelector('.organize-tile[data-page="1"]')!);
        return [...bar, ...['Insert before', 'Export selection', 'Split by range'].map(button)];
      },
    ],
  ];

  it.each(cases)('%s: not available without a chooser, saying why', (_entry, mount) => {
    fake = installFakeIpc({ verify_signatures: () => [] });
    setRegisteredCommands([...BRIDGE_PAGE, ...ORGANIZE_CORE]);
    const entries = mount();
    expect(entries.map((e) => [e.textContent || e.getAttribute('aria-label'), e.disabled, e.title, e.dataset.unavailable])).toEqual(
      entries.map((e) => [e.textContent || e.getAttribute('aria-label'), true, REASON, 'true']),
    );
    expect(hostCalls().filter((n) => n.startsWith('plugin:dialog'))).toEqual([]);
  });

  // Nothing in the sign form can sign without a certificate: the reason is
  // in sight under it, and is what the button is described by.
  it('the e-sign panel says why under the certificate, and only without a chooser', () => {
    fake = installFakeIpc({ verify_signatures: () => [] });
    setRegisteredCommands(BRIDGE_PAGE);
    const [certificate] = cases[2][1]();
    const note = screen.getByTestId('esign-no-certificate-choice');
    expect([note.textContent, certificate.getAttribute('aria-describedby')]).toEqual([REASON, note.id]);
    cleanup();
    setRegisteredCommands(WINDOW_CORE);
    cases[2][1]();
    expect(screen.queryByTestId('esign-no-certificate-choice')).toBeNull();
  });

  it.each(cases)("%s: offered with the window's choosers", (_entry, mount) => {
    fake = installFakeIpc({ verify_signatures: () => [] });
    setRegisteredCommands([...WINDOW_CORE, ...ORGANIZE_CORE]);
    const entries = mount();
    expect(entries.map((e) => [e.disabled, e.dataset.unavailable])).toEqual(entries.map(() => [false, undefined]));
    expect(entries.map((e) => e.title)).not.toContain(REASON);
  });
});
