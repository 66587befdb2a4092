import { afterEach, expect, test, vi } from 'vitest';
import { aplicarPaleta, elegirPaleta } from './paleta.js';

afterEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute('data-tema');
});

function sistema(oscuro) {
  vi.stubGlobal('matchMedia', (q) => ({ matches: oscuro && q === '(prefers-color-scheme: dark)' }));
}

test.each([
  ['dark-default', false, 'dark-default'],
  ['light-default', true, 'light-default'],
  ['dark', false, 'light-default'],
  ['dark', true, 'dark-default'],
  [null, true, 'dark-default'],
  [null, false, 'light-default'],
])('stored %s, system dark %s → %s', (guardada, oscuro, esperado) => {
  if (guardada) localStorage.setItem('tolvek_tema', guardada);
  sistema(oscuro);
  expect(elegirPaleta()).toBe(esperado);
});

test('aplicarPaleta sets the attribute and replaces what was stored', () => {
  localStorage.setItem('tolvek_tema', 'dark');
  aplicarPaleta('light-default');
  expect(document.documentElement.getAttribute('data-tema')).toBe('light-default');
  expect(localStorage.getItem('tolvek_tema')).toBe('light-default');
});
