// The page's one module script: the theme and readiness first (./boot), then
// the application, fetched as a chunk of its own once the core has been told.
import './boot';
import { prefetchNativeEngine } from '../engine/adapters';
import './styles.css';

void import('./start');
prefetchNativeEngine();
