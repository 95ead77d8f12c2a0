// Set up once for the unit tests that render into jsdom.
import { configure } from '@testing-library/react';

// waitFor and the findBy queries give up after 1 s by default: on a loaded
// two-core CI machine a render that takes a few hundred milliseconds here can
// take seconds there. They still answer as soon as the state is there.
configure({ asyncUtilTimeout: 10000 });
