import { ChevronDown, Languages } from 'lucide-react';
import { useEffect, useState } from 'react';
import { changeInterfaceLanguage, currentLanguage, LANGUAGES, useT } from './index';

// The 27 names are written in 13 scripts, and a web view lays out every option
// of a closed select to size it: on a desktop without each script's font that
// is one font-fallback search per script, which held the first frame of the
// welcome screen back by up to 160 ms. The closed select shows only the chosen
// language, so the list is filled just after the first frame, or as soon as
// the user reaches for it (focus, pointer).
function useFilledAfterFirstFrame(): [boolean, () => void] {
  const [filled, setFilled] = useState(false);
  useEffect(() => {
    if (filled) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setFilled(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [filled]);
  return [filled, () => setFilled(true)];
}

export function LanguageSelector({ className = '' }: { className?: string }) {
  const t = useT();
  const label = t('editorV3.menu.language');
  const chosen = currentLanguage();
  const [filled, fill] = useFilledAfterFirstFrame();
  const shown = filled ? LANGUAGES : LANGUAGES.filter((l) => l.code === chosen);
  return (
    <label className={`language-selector ${className}`} onPointerEnter={fill}>
      <Languages size={16} aria-hidden />
      <select aria-label={label} value={chosen} onFocus={fill} onPointerDown={fill} onChange={(e) => void changeInterfaceLanguage(e.target.value)}>
        {shown.map((l) => (
          <option key={l.code} value={l.code} lang={l.code}>
            {l.name}
          </option>
        ))}
      </select>
      <ChevronDown size={14} className="language-chevron" aria-hidden />
    </label>
  );
}
