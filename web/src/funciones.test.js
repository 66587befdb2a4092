import { expect, test } from 'vitest';
import FUNCIONES from './funciones.js';

// A feature folder left out of the list would build and lint, and never show.
test('the feature list holds every feature folder once', () => {
  const carpetas = Object.keys(import.meta.glob('./*/ranuras.js')).map((k) => k.split('/')[1]);
  expect(FUNCIONES.map((f) => f.id).sort()).toEqual(carpetas.sort());
});
