// The About dialog of the More menu, and the capability list of the "Native
// features" dialog.
import { useEffect, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { inNativeShell } from '../../engine/ipc';
import { useT } from '../../i18n';
import { ModalFrame } from '../../tools/ModalFrame';
import { APP_VERSION } from '../../tools/TopBar';
import { FEATURE_ORDER, platformLabel, type NativeCapabilities } from './readAloud';

async function websiteAddress(): Promise<string | null> {
  try {
    const config = (await (await fetch('/host-config.json')).json()) as { website?: unknown };
    return typeof config.website === 'string' ? config.website : null;
  } catch {
    return null;
  }
}

export function AboutDialog({ onClose }: { onClose(): void }) {
  const t = useT();
  const [website, setWebsite] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    void websiteAddress().then((url) => !gone && setWebsite(url));
    return () => {
      gone = true;
    };
  }, []);
  const rows: [string, React.ReactNode][] = [
    [t('about.app'), 'Folivane'],
    [t('about.version'), APP_VERSION],
    [t('about.privacy'), t('about.privacyValue')],
    [
      t('about.website'),
      website ? (
        <a
          href={website}
          target="_blank"
          rel="noopener noreferrer"
          onClick={(e) => {
            if (!inNativeShell()) return;
            e.preventDefault();
            invokeCommand('open_external_url', { url: website }).catch(() => undefined);
          }}
        >
          {website.replace(/^https?:\/\//, '').replace(/\/$/, '')}
        </a>
      ) : (
        '—'
      ),
    ],
  ];
  return (
    <ModalFrame title={t('about.section')} onClose={onClose}>
      <dl className="privacy-rows about-rows" data-testid="about-rows">
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </ModalFrame>
  );
}

const STATUS_KEYS: Record<string, string> = {
  available: 'editorV3.native.statusAvailable',
  fallback: 'editorV3.native.statusFallback',
  unavailable: 'editorV3.native.statusUnavailable',
  planned: 'editorV3.native.statusPlanned',
};

export function CapabilityList({ capabilities }: { capabilities: NativeCapabilities | null }) {
  const t = useT();
  if (capabilities === null) {
    return (
      <dl className="privacy-rows capability-rows">
        <div>
          <dt>{t('editorV3.native.detection')}</dt>
          <dd>{t('editorV3.native.loading')}</dd>
        </div>
      </dl>
    );
  }
  return (
    <>
      <p className="capability-platform">{t('editorV3.native.platform', { platform: platformLabel(capabilities.platform) })}</p>
      <dl className="privacy-rows capability-rows" data-testid="capability-rows">
        {FEATURE_ORDER.map((key) => {
          const f = capabilities[key];
          return (
            <div key={key} data-feature={key}>
              <dt>
                <span className={`capability-status ${f?.status ?? 'unavailable'}`}>{STATUS_KEYS[f?.status ?? 'unavailable'] ? t(STATUS_KEYS[f?.status ?? 'unavailable']) : f?.status}</span> {t(`editorV3.native.${key}`)}
              </dt>
              {/* The core's description, in English: laid out left to right in a right-to-left window too. */}
              <dd>
                <span dir="auto">{[f?.provider, f?.detail].filter(Boolean).join(' - ')}</span>
              </dd>
            </div>
          );
        })}
      </dl>
    </>
  );
}
