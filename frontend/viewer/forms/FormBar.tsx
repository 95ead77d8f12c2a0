// The bar above the pages of a fillable AcroForm: what the document is, how
// many fields it has, the field highlighting and the way to the first field.
import { PenLine } from 'lucide-react';
import { useState } from 'react';
import { useT } from '../../i18n';
import { linkAutoOpen, setLinkAutoOpen } from '../links/links';
import type { CalculationState } from './consent/consent';

interface Props {
  // None while the form's fields are still being read: the bar takes its
  // room from the first paint, so the page does not move when they arrive.
  fieldCount: number | null;
  highlight: boolean;
  onHighlight(on: boolean): void;
  onFirstField(): void;
  // Whether the form's calculations run; none: no line.
  calculation?: CalculationState;
  // The document's permissions forbid filling: the controls are read-only,
  // and the fields line says why instead of inviting a click.
  locked?: boolean;
  // Runs every calculation again, the stopped ones too.
  onRunCalculationsAgain?(): void;
  // Whether the fields can be filled where the user is (not in the Sign
  // mode, nor while a tool is placing): otherwise the bar neither invites a
  // click nor offers the first field, which would do nothing.
  fillable?: boolean;
  // Whether the form layer is on the page, so that highlighting shows.
  layerShown?: boolean;
}

function calculationText(t: ReturnType<typeof useT>, state: CalculationState): string | null {
  switch (state.kind) {
    case 'blocked':
      return t('formBar.noCalculations');
    case 'stopped':
      return t('formBar.calcStopped', { name: state.names.join(', ') });
    case 'failed':
      return t('formBar.calcFailed', { count: state.count });
    case 'unsupported':
      return t('formBar.calcUnsupported');
    case 'running':
      return t('formBar.calcRunning');
    default:
      return null;
  }
}

export function FormBar({
  fieldCount,
  highlight,
  onHighlight,
  onFirstField,
  calculation,
  locked = false,
  onRunCalculationsAgain,
  fillable = true,
  layerShown = true,
}: Props) {
  const t = useT();
  const calcLine = calculation ? calculationText(t, calculation) : null;
  // Shown only while links open without asking; a press goes back to asking.
  const [autoOpen, setAutoOpen] = useState(linkAutoOpen);
  return (
    <div className="form-bar" role="region" aria-label={t('formBar.title')} data-testid="form-bar">
      <PenLine size={16} aria-hidden />
      <div className="form-bar-text">
        <strong>{t('formBar.title')}</strong>
        <span data-testid="form-bar-fields">
          {fieldCount !== null && t('formBar.fields', { count: fieldCount })}
          {fieldCount !== null && (locked || fillable) && ' · '}
          {locked ? t('formBar.fillForbidden') : fillable ? t('formBar.clickToFill') : null}
        </span>
        {calcLine && (
          <span className="form-bar-calculation" data-testid="form-bar-calculation" data-state={calculation?.kind}>
            {calcLine}
          </span>
        )}
      </div>
      {calculation?.kind === 'stopped' && onRunCalculationsAgain && (
        <button type="button" className="button ghost small" data-testid="form-bar-run-again" onClick={onRunCalculationsAgain}>
          {t('formBar.calcRunAgain')}
        </button>
      )}
      {autoOpen && (
        <button
          type="button"
          className="button ghost small"
          title={t('formBar.autoLinksTitle')}
          onClick={() => {
            setLinkAutoOpen(null);
            setAutoOpen(false);
          }}
        >
          {t('formBar.autoLinks')} <span aria-hidden>●</span>
        </button>
      )}
      {layerShown && (
        <button type="button" className="button ghost small" aria-pressed={highlight} onClick={() => onHighlight(!highlight)}>
          {t('formBar.highlight')}
        </button>
      )}
      {fillable && (
        <button type="button" className="button ghost small" disabled={fieldCount === 0} onClick={onFirstField}>
          {t('formBar.firstField')}
        </button>
      )}
    </div>
  );
}
