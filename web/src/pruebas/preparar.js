// Loaded before every Vitest file (vite.config.js, test.setupFiles).
// A wait for something on screen ends as soon as it shows; its bound only ends a wait that never
// comes. Testing Library's own bound (1 s) is shorter than a first render of the whole frame on a
// busy two-core machine, so it is the tests' bound here.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 15_000 });
