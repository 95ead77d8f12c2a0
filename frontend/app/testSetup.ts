// Set up once for the unit tests that render into jsdom.
import { configure } from '@testing-library/react';
import { afterAll, vi } from 'vitest';

// waitFor and the findBy queries give up after 1 s by default: on a loaded
// two-core CI machine a render that takes a few hundred milliseconds here can
// take seconds there. They still answer as soon as the state is there.
configure({ asyncUtilTimeout: 10000 });

// A module still loading when a test file ends is fetched later by that
// file's module runner, which then takes for its own the module mocks that
// the next file of the same worker has just declared (vitest keeps declared
// mocks in one list per worker until some runner fetches a module): that file
// then imports the real modules in place of its mocks, and fails. So no file
// ends while one of its imports is under way. Waiting is the point here: a
// file that leaves the application's chunks loading can take many seconds to
// see them arrive on a loaded machine, longer than vitest's 10 s for a hook.
afterAll(() => vi.dynamicImportSettled(), 60_000);
