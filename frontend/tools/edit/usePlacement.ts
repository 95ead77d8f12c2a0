// What the next click on a page does, besides selecting: place an armed text
// box, image or stamp, place a pending signature, or (in note mode) open a
// note. Also the two dialogs' entries. Everything goes when another document
// becomes active.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { StrokePoint } from '../../viewer/annotations/annotationGeometry';

export type ArmedPlacement = { kind: 'text' } | { kind: 'image' } | { kind: 'stamp'; name: string };

export const STAMP_NAMES = ['Approved', 'NotApproved', 'Draft', 'Confidential', 'Final', 'ForComment', 'Expired'] as const;

// A signature or initials prepared in the signing panel, placed by the next click.
export interface PendingSignature {
  type: 'signature' | 'initials';
  signerName: string;
  content: string;
  fontId: string | null;
  strokes: StrokePoint[][] | null;
}

// The text-box or note dialog: for a new one (no id) at a page point, or for
// an existing one with its text.
export interface DialogEntry {
  id: string | null;
  pageIndex: number;
  x: number;
  y: number;
  value: string;
}

const samePlacement = (a: ArmedPlacement | null, b: ArmedPlacement) =>
  a !== null && a.kind === b.kind && (a.kind !== 'stamp' || (b.kind === 'stamp' && a.name === b.name));

// Pressing the button of what is armed disarms it; any other arms instead.
export function toggledPlacement(current: ArmedPlacement | null, pressed: ArmedPlacement): ArmedPlacement | null {
  return samePlacement(current, pressed) ? null : pressed;
}

// A click on a page element as a page point (y upwards): a zoom of 0 or
// less counts as 1.
export function clickPagePoint(clientX: number, clientY: number, page: { left: number; top: number }, zoom: number, pageHeight: number) {
  const z = zoom > 0 ? zoom : 1;
  return { x: (clientX - page.left) / z, y: pageHeight - (clientY - page.top) / z };
}

export function usePlacement(documentId: string) {
  const [armed, setArmed] = useState<ArmedPlacement | null>(null);
  const [pendingSignature, setPendingSignature] = useState<PendingSignature | null>(null);
  const [textBox, setTextBox] = useState<DialogEntry | null>(null);
  const [note, setNote] = useState<DialogEntry | null>(null);
  const [stampName, setStampName] = useState<string>('Approved');
  const latest = useRef({ armed, pendingSignature });
  latest.current = { armed, pendingSignature };

  useEffect(() => {
    setArmed(null);
    setPendingSignature(null);
    setTextBox(null);
    setNote(null);
  }, [documentId]);

  // Answers what is armed after the press.
  const arm = useCallback((pressed: ArmedPlacement) => {
    const next = toggledPlacement(latest.current.armed, pressed);
    latest.current.armed = next;
    setArmed(next);
    return next;
  }, []);
  const disarm = useCallback(() => {
    latest.current.armed = null;
    setArmed(null);
  }, []);
  // Read and cleared by the click that uses them, before the placement runs.
  const takeArmed = useCallback(() => {
    const a = latest.current.armed;
    if (a) disarm();
    return a;
  }, [disarm]);
  const takePendingSignature = useCallback(() => {
    const p = latest.current.pendingSignature;
    latest.current.pendingSignature = null;
    setPendingSignature(null);
    return p;
  }, []);

  return {
    armed,
    arm,
    disarm,
    takeArmed,
    pendingSignature,
    setPendingSignature,
    takePendingSignature,
    textBox,
    setTextBox,
    note,
    setNote,
    stampName,
    setStampName,
    placing: armed !== null || pendingSignature !== null,
  };
}

export type Placement = ReturnType<typeof usePlacement>;
