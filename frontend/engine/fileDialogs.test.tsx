// The page of the loopback bridge in a browser, whose host has no file
// chooser (the core lists none of its dialog commands): nothing that needs
// one is a silent no-op. The host's own choosers are not asked and the user
// is told; a picture and an attachment come through the browser's own file
// input, since the core takes their bytes; the welcome screen says why Open
// is not available.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../i18n';
import { WelcomeScreen } from '../app/WelcomeScreen';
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
