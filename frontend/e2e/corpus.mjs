// Where the real documents some browser and window tests read are kept:
// FOLIVANE_CORPUS (CTest passes the build's setting), else the folder
// `corpus` beside the source tree. It holds real/ and derived/.
// (No harness import: the benchmarks under bench/ read this too.)
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const corpus = process.env.FOLIVANE_CORPUS || join(source, '..', 'corpus');

export const corpusFile = (relative) => join(corpus, relative);

// Called before the file declares any test: without every input the file
// needs, it exits 77 so that it is reported as not run, never as passed.
// node --test reports a file that exits 77 as failed with "exitCode: 77"
// (its own exit code is then 1), ctest matches the line printed here and
// shows the test as skipped; run alone, the file exits 77.
export function requireInputs(paths) {
  const missing = paths.filter((path) => !existsSync(path));
  if (missing.length === 0) return;
  process.stderr.write(`e2e inputs missing, not run: ${missing.join(', ')}\n`);
  process.exit(77);
}
