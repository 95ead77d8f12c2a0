// The page's one module script: the theme and readiness first (./boot), then
// the application, fetched as a chunk of its own once the core has been told.
import './boot';
import { prefetchNativeEngine } from '../engine/adapters';
import './styles.css';

void import('./start');
prefetchNativeEngine();
// The bitmap worker starts now, not with the editor's chunk: started there it
// was still loading when the first page was asked for, inside the editor's
// first render, and the page's own thread made the request instead.
void import('../viewer/bitmapDecoder');
