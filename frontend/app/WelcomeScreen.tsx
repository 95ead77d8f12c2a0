import { FileText, FolderOpen, Trash2, X } from 'lucide-react';
import { NEEDS_FILE_CHOOSER, useHasFileChooser } from '../engine/fileDialogs';
import { useT } from '../i18n';
import { RECENT_SHOWN } from './useRecentFiles';

interface Props {
  recentFiles: string[];
  onOpenFile: () => void;
  onOpenRecent: (path: string) => void;
  onRemoveRecent: (path: string) => void;
  onClearRecent: () => void;
}

export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

function folderOf(path: string): string {
  const name = lastSegment(path);
  return path.slice(0, Math.max(0, path.length - name.length - 1));
}

export function WelcomeScreen({ recentFiles, onOpenFile, onOpenRecent, onRemoveRecent, onClearRecent }: Props) {
  const t = useT();
  // Documents open from their paths, which only the host's chooser gives.
  const canOpen = useHasFileChooser();
  const shown = recentFiles.slice(0, RECENT_SHOWN);
  return (
    <section className="welcome" data-testid="welcome">
      <div className="welcome-card">
        <div className="welcome-mark" aria-hidden>
          F
        </div>
        <h1 className="welcome-title">Folivane Editor</h1>
        <p className="welcome-subtitle">{t('welcome.v3Subtitle')}</p>
        <div className="welcome-actions">
          <button
            type="button"
            className="button primary large"
            onClick={onOpenFile}
            data-testid="welcome-open"
            {...(canOpen ? {} : { disabled: true, title: t(NEEDS_FILE_CHOOSER), 'aria-describedby': 'welcome-no-chooser', 'data-unavailable': 'true' })}
          >
            <FolderOpen size={18} aria-hidden />
            {t('welcome.openFile')}
          </button>
          {shown.length > 0 && (
            <button type="button" className="button ghost" onClick={onClearRecent}>
              <Trash2 size={16} aria-hidden />
              {t('welcome.clearRecent')}
            </button>
          )}
        </div>
        {!canOpen && (
          <p className="welcome-note" id="welcome-no-chooser" data-testid="welcome-no-chooser">
            {t(NEEDS_FILE_CHOOSER)}
          </p>
        )}
        {shown.length > 0 && (
          <div className="recent">
            <h2 className="recent-heading">{t('welcome.recentShort')}</h2>
            <ul className="recent-list">
              {shown.map((path) => {
                const name = lastSegment(path);
                return (
                  <li key={path} className="recent-item">
                    <button type="button" className="recent-open" onClick={() => onOpenRecent(path)} title={path}>
                      <FileText size={18} className="recent-icon" aria-hidden />
                      <span className="recent-text">
                        <span className="recent-name">{name}</span>
                        <span className="recent-path">{folderOf(path)}</span>
                      </span>
                    </button>
                    <button
                      type="button"
                      className="icon-button recent-remove"
                      aria-label={t('welcome.removeRecentAria', { name })}
                      onClick={() => onRemoveRecent(path)}
                    >
                      <X size={16} aria-hidden />
                    </button>
                  </li>
                );
              })}
            </ul>
          </div>
        )}
      </div>
    </section>
  );
}
