// The font families installed on this system, as the core lists them: read by
// the typeface choice of the text editor and by the text layer.
import { invokeCommand, invokeQuietly } from '../../engine/bridge';

export interface SystemFontFace {
  id: string;
  family?: string;
  style: string;
  embeddable: boolean;
}
export interface SystemFontFamily {
  family: string;
  faces: SystemFontFace[];
}

let fontRequest: Promise<SystemFontFamily[]> | null = null;

// One request per running front end, shared by every reader; a failure
// clears it so that a later reader asks again. A quiet request (one the user
// did not ask for) shows no notice when it fails.
export function systemFonts({ quiet = false } = {}): Promise<SystemFontFamily[]> {
  fontRequest ??= (quiet ? invokeQuietly : invokeCommand)<SystemFontFamily[]>('list_system_fonts').then(
    (list) => (Array.isArray(list) ? list : []),
    (reason) => {
      fontRequest = null;
      throw reason;
    },
  );
  return fontRequest;
}
