// The "watermark" panel: one text stamped across every page by the core
// (72 pt, turned 45°, grey) at the opacity chosen here.
import { useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { phrase, useT } from '../../i18n';
import { useTaskQueueContext } from '../tasks';
import { OPACITY_DEFAULT, OPACITY_MAX, OPACITY_MIN, OPACITY_STEP } from './protectModel';

export interface WatermarkPanelProps {
  isDesktop: boolean;
  onDocumentMutated(): void;
  onDocumentEdited(): void;
}

export function WatermarkPanel({ isDesktop, onDocumentMutated, onDocumentEdited }: WatermarkPanelProps) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const [text, setText] = useState('');
  const [opacity, setOpacity] = useState(OPACITY_DEFAULT);
  // Over the page content: visible on slides whose backgrounds cover the page.
  const [overContent, setOverContent] = useState(false);
  const [busy, setBusy] = useState(false);
  const working = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const trimmed = text.trim();

  const apply = async () => {
    if (working.current || trimmed === '') return;
    working.current = true;
    setBusy(true);
    const id = `watermark-${Date.now()}`;
    tasks.push({ id, label: phrase('tasks.watermarkRunning'), progress: null, status: 'running' });
    try {
      await invokeCommand('add_watermark', { text: trimmed, opacity: opacity / 100, overContent });
      tasks.update(id, { status: 'done', label: phrase('tasks.watermarkDone') });
      onDocumentMutated();
      onDocumentEdited();
    } catch {
      tasks.update(id, { status: 'error', label: phrase('tasks.watermarkFailed') });
    } finally {
      working.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <div className="doc-panel watermark-panel" data-testid="watermark-panel">
      <p className="panel-lede">{t('editorV3.watermark.lede')}</p>
      <div className="panel-section">{t('editorV3.watermark.settings')}</div>
      <label className="field">
        <span>{t('rightPanel.watermarkText')}</span>
        <input
          type="text"
          placeholder={t('rightPanel.watermarkPlaceholder')}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </label>
      <label className="field">
        <span data-testid="watermark-opacity">
          {t('rightPanel.watermarkOpacity')}: {opacity}%
        </span>
        <input
          type="range"
          aria-label={t('rightPanel.watermarkOpacity')}
          min={OPACITY_MIN}
          max={OPACITY_MAX}
          step={OPACITY_STEP}
          value={opacity}
          onChange={(e) => setOpacity(Number(e.target.value))}
        />
      </label>
      <label className="check-field">
        <input type="checkbox" data-testid="watermark-over-content" checked={overContent} onChange={(e) => setOverContent(e.target.checked)} />
        <span>{t('editorV3.watermark.overContent')}</span>
      </label>
      <button type="button" className="button primary" disabled={busy || !isDesktop || trimmed === ''} onClick={() => void apply()}>
        {t('rightPanel.watermarkApply')}
      </button>
    </div>
  );
}
