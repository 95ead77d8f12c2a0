// Adding and saving the document's attachments: through the host's chooser,
// or where it has none (the loopback bridge's page in a browser) through the
// browser's own file input and download, since the core takes and gives an
// attachment's bytes as well.
import { invokeCommand } from '../engine/bridge';
import { browserDownload, browserFilePick, hasFileChooser } from '../engine/fileDialogs';
import { t } from '../i18n';
import type { AttachmentEntry } from './ToolPanel';

// What the chooser's own add embeds a file as.
const MEDIA_TYPE = 'application/octet-stream';

// The document's attachments after the add, or null when nothing was added.
// Failures are the command bridge's notices and are passed on.
export async function addAttachmentFile(): Promise<AttachmentEntry[] | null> {
  if (hasFileChooser()) return invokeCommand<AttachmentEntry[] | null>('add_attachment_dialog');
  const file = await browserFilePick('', t('editorV3.tools.addAttachment'));
  if (!file) return null;
  const data = Array.from(new Uint8Array(await file.arrayBuffer()));
  await invokeCommand('add_attachment', { name: file.name, data, mimeType: MEDIA_TYPE });
  return invokeCommand<AttachmentEntry[]>('list_attachments');
}

export async function saveAttachmentFile(name: string): Promise<void> {
  if (hasFileChooser()) {
    await invokeCommand('save_attachment_dialog', { name });
    return;
  }
  const bytes = await invokeCommand<number[]>('extract_attachment', { name });
  browserDownload(Uint8Array.from(bytes), name);
}
