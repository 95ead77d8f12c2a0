// The read-aloud control of the shell: the top bar's button starts and stops
// reading; while reading, a bar offers restart, pause or play, and stop.
import { Pause, Play, RotateCcw, Square } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { logToApp } from '../../engine/errors';
import { useT } from '../../i18n';
import { pauseSpeech, resumeSpeech, speakText, stopSpeech } from './readAloud';

// The text may be given as a function: it is read when reading starts (and
// may still be on its way then).
export function useReadAloud(text: string | (() => string | Promise<string>), onBoundary: (charIndex: number) => void, onError: (message: string) => void) {
  const [reading, setReading] = useState(false);
  const [paused, setPaused] = useState(false);
  const latest = useRef({ text, onBoundary, onError });
  latest.current = { text, onBoundary, onError };
  const run = useRef(0);

  const stop = useCallback(() => {
    run.current++;
    stopSpeech();
    setReading(false);
    setPaused(false);
    latest.current.onBoundary(-1);
  }, []);

  const start = useCallback(async () => {
    const mine = ++run.current;
    try {
      const { text: given } = latest.current;
      const words = typeof given === 'function' ? await given() : given;
      if (run.current !== mine) return;
      const result = await speakText(words, {
        rate: 1,
        onBoundary: (index) => {
          if (run.current === mine) latest.current.onBoundary(index);
        },
        onEnd: () => {
          if (run.current !== mine) return;
          setReading(false);
          setPaused(false);
          latest.current.onBoundary(-1);
        },
      });
      void logToApp(`read aloud: ${result.provider}, ${result.language ?? 'no language'}, voice ${result.voice ?? 'default'}, ${result.characters ?? '?'} characters`);
      if (run.current === mine) {
        setReading(true);
        setPaused(false);
      }
    } catch (reason) {
      const message = reason instanceof Error ? reason.message : String(reason);
      void logToApp(`read aloud failed: ${message}`);
      if (run.current === mine) latest.current.onError(message);
    }
  }, []);

  const toggle = useCallback(() => (reading ? stop() : void start()), [reading, start, stop]);
  const restart = useCallback(() => {
    stop();
    void start();
  }, [start, stop]);
  const pauseOrPlay = useCallback(() => {
    if (paused) resumeSpeech();
    else pauseSpeech();
    setPaused((p) => !p);
  }, [paused]);

  // Leaving the document stops the voice.
  const speaking = useRef(false);
  speaking.current = reading;
  useEffect(
    () => () => {
      if (speaking.current) stopSpeech();
    },
    [],
  );
  return { reading, paused, toggle, restart, pauseOrPlay, stop };
}

export function ReadAloudBar({ paused, onRestart, onPauseOrPlay, onStop }: { paused: boolean; onRestart(): void; onPauseOrPlay(): void; onStop(): void }) {
  const t = useT();
  return (
    <div className="read-aloud-bar" role="region" aria-label={t('editorV3.read.readAloud')} data-testid="read-aloud-bar">
      <span className={paused ? 'equaliser paused' : 'equaliser'} aria-hidden>
        <i />
        <i />
        <i />
      </span>
      <span>{t('editorV3.read.readAloud')}</span>
      <button type="button" className="icon-button small" aria-label={t('editorV3.read.restart')} title={t('editorV3.read.restart')} onClick={onRestart}>
        <RotateCcw size={15} aria-hidden />
      </button>
      <button type="button" className="icon-button small" aria-label={paused ? t('editorV3.read.play') : t('editorV3.read.pause')} title={paused ? t('editorV3.read.play') : t('editorV3.read.pause')} onClick={onPauseOrPlay}>
        {paused ? <Play size={15} aria-hidden /> : <Pause size={15} aria-hidden />}
      </button>
      <button type="button" className="icon-button small" aria-label={t('editorV3.read.stop')} title={t('editorV3.read.stop')} onClick={onStop}>
        <Square size={15} aria-hidden />
      </button>
    </div>
  );
}
