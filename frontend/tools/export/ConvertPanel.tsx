// The "convert" panel: the formats of the export dialog, PDF/A, compression
// and the OCR run with its status card.
import { useState } from 'react';
import { useT } from '../../i18n';
import type { OcrComponentStatus, OcrProgress, OcrReport } from '../ocr/ocrModel';
import type { PanelId } from '../shellModel';
import { EXPORT_COMMANDS, PANEL_COMMANDS, TILE_COMMANDS, useAvailability } from '../featureCommands';
import { CONVERT_ROWS, type ExportFormat } from './exportFormats';
import '../panels/panels.css';

export interface ConvertPanelProps {
  isDesktop: boolean;
  scannedPageCount: number;
  ocr: { status: OcrComponentStatus | null; running: boolean; progress: OcrProgress | null; lastReport: OcrReport | null };
  onOpenExport(format: ExportFormat): void;
  onOpenPanel(id: PanelId): void;
  onRunOcr(): void;
}

export function OcrStatusCard({ scannedPageCount, ocr }: Pick<ConvertPanelProps, 'scannedPageCount' | 'ocr'>) {
  const t = useT();
  const component =
    ocr.status === null ? t('editorV3.convert.ocrComponentUnknown') : ocr.status.installed ? t('editorV3.convert.ocrComponentInstalled') : t('ocr.unavailable.missing');
  return (
    <>
      <section className="status-card" data-testid="ocr-status">
        <div className="card-line">{t('editorV3.convert.possibleScanPages', { count: scannedPageCount })}</div>
        <div className="card-line">{component}</div>
        {ocr.lastReport && (
          <div className="card-line" data-testid="ocr-last-run">
            {t('editorV3.convert.ocrLastRun', {
              pages: t('editorV3.convert.ocrPages', { count: ocr.lastReport.pages_recognised }),
              words: t('editorV3.convert.ocrWords', { count: ocr.lastReport.words }),
            })}
          </div>
        )}
      </section>
      {ocr.running && (
        <div className="panel-busy" role="status" data-testid="ocr-progress">
          {ocr.progress ? t('editorV3.convert.ocrRunningProgress', { done: ocr.progress.done, total: ocr.progress.total }) : t('editorV3.convert.ocrRunning')}
        </div>
      )}
    </>
  );
}

export function ConvertPanel(props: ConvertPanelProps) {
  const t = useT();
  const availability = useAvailability();
  // The format row chosen last (Word until one is): drawn as selected, and
  // what the button converts to.
  const [chosen, setChosen] = useState(0);
  const chosenRow = CONVERT_ROWS[chosen];
  const chosenFormat = chosenRow.format ?? 'docx';
  return (
    <div className="doc-panel" data-testid="convert-panel">
      <div className="panel-section">{t('editorV3.convert.exportPdfTo')}</div>
      {CONVERT_ROWS.map((row, i) => (
        <button
          key={row.nameKey}
          type="button"
          className="format-row"
          data-selected={i === chosen ? 'true' : 'false'}
          data-format={row.format ?? 'pdfa'}
          {...availability(row.format ? EXPORT_COMMANDS[row.format] : PANEL_COMMANDS.pdfa)}
          onClick={() => {
            if (!row.format) {
              props.onOpenPanel('pdfa');
              return;
            }
            setChosen(i);
            props.onOpenExport(row.format);
          }}
        >
          <span>{t(row.nameKey)}</span>
          <span className="format-tag">{row.tag}</span>
        </button>
      ))}
      <button type="button" className="button primary" {...availability(EXPORT_COMMANDS[chosenFormat])} onClick={() => props.onOpenExport(chosenFormat)}>
        {t('editorV3.convert.convertTo', { format: chosenRow.tag })}
      </button>
      <hr className="panel-divider" />
      <div className="panel-section">{t('editorV3.convert.otherOptions')}</div>
      <button type="button" className="tool-row" {...availability(PANEL_COMMANDS.compress)} onClick={() => props.onOpenPanel('compress')}>
        <span className="tool-row-title">{t('editorV3.tools.compress')}</span>
        <span className="tool-row-sub">{t('editorV3.tools.compressSub')}</span>
      </button>
      <button type="button" className="tool-row" disabled={!props.isDesktop || props.ocr.running} {...availability(TILE_COMMANDS.ocrScan)} onClick={props.onRunOcr}>
        <span className="tool-row-title">{t('editorV3.convert.runOcr')}</span>
        <span className="tool-row-sub">{t('editorV3.convert.runOcrSub')}</span>
      </button>
      <div className="panel-section">{t('editorV3.convert.ocrStatus')}</div>
      <OcrStatusCard scannedPageCount={props.scannedPageCount} ocr={props.ocr} />
    </div>
  );
}
