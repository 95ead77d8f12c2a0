// The frame of the saving and recovery dialogs: the shell's look, with the
// choice whether the backdrop and the close button answer.
import { X } from 'lucide-react';
import { useId, useRef, type ReactNode } from 'react';
import { useFocusTrap } from '../../tools/ModalFrame';
import '../../tools/shell.css';

interface Props {
  title: string;
  onEscape(): void;
  onBackdrop?: () => void;
  close?: { label: string; onClose(): void };
  role?: 'dialog' | 'alertdialog';
  className?: string;
  testId?: string;
  children: ReactNode;
}

export function DialogFrame({ title, onEscape, onBackdrop, close, role = 'dialog', className, testId, children }: Props) {
  const dialog = useRef<HTMLDivElement | null>(null);
  const headingId = useId();
  useFocusTrap(dialog, onEscape);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onBackdrop?.();
      }}
    >
      <div className={`modal ${className ?? ''}`} role={role} aria-modal="true" aria-labelledby={headingId} tabIndex={-1} ref={dialog} data-testid={testId}>
        <div className="modal-head">
          <h2 id={headingId}>{title}</h2>
          {close && (
            <button type="button" className="icon-button" aria-label={close.label} onClick={close.onClose}>
              <X size={16} aria-hidden />
            </button>
          )}
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
