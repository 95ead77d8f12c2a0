import { ChevronDown, Languages } from 'lucide-react';
import { changeInterfaceLanguage, currentLanguage, LANGUAGES, useT } from './index';

export function LanguageSelector({ className = '' }: { className?: string }) {
  const t = useT();
  const label = t('editorV3.menu.language');
  return (
    <label className={`language-selector ${className}`}>
      <Languages size={16} aria-hidden />
      <select aria-label={label} value={currentLanguage()} onChange={(e) => void changeInterfaceLanguage(e.target.value)}>
        {LANGUAGES.map((l) => (
          <option key={l.code} value={l.code} lang={l.code}>
            {l.name}
          </option>
        ))}
      </select>
      <ChevronDown size={14} className="language-chevron" aria-hidden />
    </label>
  );
}
