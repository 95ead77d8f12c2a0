import { AlertCircle, AlertTriangle, Info, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { isSignedSaveRefusal, subscribeActionSuccess, subscribeCommandFailures, type AppError } from '../engine/errors';
import { isolatedInInterface, useT } from '../i18n';
import { usePublishedClearance } from './clearance';

export const NOTICE_LIMIT = 50;
export const NOTICES_SHOWN = 3;

export function appendNotice(list: AppError[], notice: AppError): AppError[] {
  return [...list, notice].slice(-NOTICE_LIMIT);
}

// The notices less those of failed commands (the same list when there are none).
export function withoutCommandFailures(list: AppError[]): AppError[] {
  const kept = list.filter((n) => n.code !== 'COMMAND_FAILED' && n.code !== 'OPEN_FAILED');
  return kept.length === list.length ? list : kept;
}

// Subscribes once to published notices. A notice that asks for a signed save
// goes to that dialog instead of the list.
export function useNotices(onSignedSave?: (notice: AppError) => void) {
  const [notices, setNotices] = useState<AppError[]>([]);
  useEffect(
    () =>
      subscribeCommandFailures((notice) => {
        if (isSignedSaveRefusal(notice)) {
          onSignedSave?.(notice);
          return;
        }
        setNotices((list) => appendNotice(list, notice));
      }),
    [onSignedSave],
  );
  // A failure stays on screen until it is dismissed or the next action of
  // the user's goes through: then it is no longer the news.
  useEffect(() => subscribeActionSuccess(() => setNotices((list) => withoutCommandFailures(list))), []);
  const add = (notice: AppError) => setNotices((list) => appendNotice(list, notice));
  const dismiss = (id: string) => setNotices((list) => list.filter((n) => n.id !== id));
  return { notices, add, dismiss };
}

// A failed command's notice carries the core's words, in English: in a
// right-to-left interface they are laid out apart from the interface's own.
const wordsOf = (n: AppError, text: string): string =>
  n.code === 'COMMAND_FAILED' || n.code === 'OPEN_FAILED' ? isolatedInInterface(text) : text;

// How far above the window's bottom edge the stack reaches (its top, and a
// gap), published for the task bar that shares its corner of the window: a
// running task is shown above the notices, not over them.
export const NOTICE_STACK_HEIGHT = '--notice-stack-clearance';

export function NoticeStack({ notices, onDismiss }: { notices: AppError[]; onDismiss: (id: string) => void }) {
  const t = useT();
  const shown = notices.slice(-NOTICES_SHOWN);
  const ref = usePublishedClearance<HTMLDivElement>(NOTICE_STACK_HEIGHT, shown.length);
  if (shown.length === 0) return null;
  return (
    <div className="notice-stack" aria-live="polite" ref={ref}>
      {shown.map((n) => {
        const Icon = n.severity === 'error' ? AlertCircle : n.severity === 'info' ? Info : AlertTriangle;
        return (
          <div key={n.id} className={`notice notice-${n.severity === 'error' ? 'error' : 'warning'}`} role="status" data-code={n.code}>
            <Icon className="notice-icon" size={18} aria-hidden />
            <div className="notice-body">
              <div className="notice-title">{wordsOf(n, n.title)}</div>
              {n.message && n.message !== n.title && <div className="notice-message">{wordsOf(n, n.message)}</div>}
            </div>
            <button type="button" className="icon-button" aria-label={t('common.dismissNotification')} onClick={() => onDismiss(n.id)}>
              <X size={16} aria-hidden />
            </button>
          </div>
        );
      })}
    </div>
  );
}
