// The bodies of the document tool panels, chosen by panel id.
import type { ReactNode } from 'react';
import { ConvertPanel } from '../export/ConvertPanel';
import type { ExportFormat } from '../export/exportFormats';
import type { OcrComponentStatus, OcrProgress, OcrReport } from '../ocr/ocrModel';
import { ProtectPanel } from '../protect/ProtectPanel';
import { WatermarkPanel } from '../protect/WatermarkPanel';
import type { PendingSignature } from '../edit/usePlacement';
import { EsignPanel } from '../sign/EsignPanel';
import { RedactPanel, type RedactControls } from '../redact/RedactPanel';
import type { PanelId } from '../shellModel';
import { EditPanel, type EditContentControls, type TextFormatControls } from './EditPanel';
import { CompressPanel, InvoicePanel, MetadataPanel, PdfaPanel } from './DocumentToolPanels';
import { MergePanel, SplitPanel } from './SplitMergePanels';
import './panels.css';

export interface ToolPanelContext {
  isDesktop: boolean;
  filePath: string | null;
  dirty: boolean;
  // The open document's pages; 0 when not known.
  pageCount?: number;
  scannedPageCount: number;
  ocr: { status: OcrComponentStatus | null; running: boolean; progress: OcrProgress | null; lastReport: OcrReport | null };
  onOpenExport(format: ExportFormat): void;
  onRunOcr(): void;
  // Page images and the content revision renewed, and the document marked edited.
  onDocumentMutated(): void;
  onDocumentEdited(): void;
  // Page images and the content revision renewed only: for work that wrote
  // another file and left the open document as it was.
  onDocumentRefreshed(): void;
  resolveUnsavedChanges?(): Promise<boolean>;
  // The document is now this file, saved: a signed copy written and reopened
  // by the core.
  onDocumentSigned?(outputPath: string): void;
  documentId?: string;
  contentRevision?: number;
  author?: string;
  pendingSignature?: PendingSignature | null;
  setPendingSignature?(pending: PendingSignature | null): void;
  // The inline text editor's formatting, while a text block is edited.
  textFormat?: TextFormatControls | null;
  // Adding content and the selected annotation's card.
  editContent?: EditContentControls | null;
  // The redaction drafts and what the redaction panel does to the document.
  redact?: RedactControls | null;
}

export function renderToolPanel(panel: PanelId, openPanel: (id: PanelId) => void, c: ToolPanelContext): ReactNode {
  switch (panel) {
    case 'edit':
      return <EditPanel text={c.textFormat ?? null} content={c.editContent ?? null} />;
    case 'redact':
      return c.redact ? <RedactPanel isDesktop={c.isDesktop} controls={c.redact} /> : undefined;
    case 'split':
      return <SplitPanel isDesktop={c.isDesktop} filePath={c.filePath} pageCount={c.pageCount} onOpenPanel={openPanel} />;
    case 'merge':
      return <MergePanel isDesktop={c.isDesktop} filePath={c.filePath} dirty={c.dirty} onOpenPanel={openPanel} resolveUnsavedChanges={c.resolveUnsavedChanges} />;
    case 'compress':
      return <CompressPanel isDesktop={c.isDesktop} filePath={c.filePath} onOpenPanel={openPanel} onDocumentMutated={c.onDocumentMutated} />;
    case 'metadata':
      return <MetadataPanel isDesktop={c.isDesktop} onDocumentMutated={c.onDocumentMutated} onDocumentEdited={c.onDocumentEdited} />;
    case 'protect':
      return (
        <ProtectPanel
          isDesktop={c.isDesktop}
          filePath={c.filePath}
          onDocumentRefreshed={c.onDocumentRefreshed}
          onDocumentMutated={c.onDocumentMutated}
          onDocumentEdited={c.onDocumentEdited}
        />
      );
    case 'watermark':
      return <WatermarkPanel isDesktop={c.isDesktop} onDocumentMutated={c.onDocumentMutated} onDocumentEdited={c.onDocumentEdited} />;
    case 'esign':
      return (
        <EsignPanel
          isDesktop={c.isDesktop}
          documentId={c.documentId ?? ''}
          filePath={c.filePath}
          contentRevision={c.contentRevision ?? 0}
          author={c.author ?? ''}
          pendingSignature={c.pendingSignature ?? null}
          setPendingSignature={c.setPendingSignature ?? (() => undefined)}
          onDocumentSigned={c.onDocumentSigned ?? (() => undefined)}
        />
      );
    case 'pdfa':
      return <PdfaPanel isDesktop={c.isDesktop} filePath={c.filePath} />;
    case 'invoice':
      return <InvoicePanel isDesktop={c.isDesktop} />;
    case 'convert':
      return (
        <ConvertPanel
          isDesktop={c.isDesktop}
          scannedPageCount={c.scannedPageCount}
          ocr={c.ocr}
          onOpenExport={c.onOpenExport}
          onOpenPanel={openPanel}
          onRunOcr={c.onRunOcr}
        />
      );
    default:
      return undefined;
  }
}
