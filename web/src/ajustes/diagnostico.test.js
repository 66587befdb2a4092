import { expect, test } from 'vitest';
import { diagnostico } from './diagnostico.js';

test.each([
  [
    { ua: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', idioma: 'es', tema: 'light-default' },
    '{"app":"skiro-nusta","version":"0.1.0","build":"1610261123","platform":"windows","language":"es","theme":"light-default"}',
  ],
  [
    { ua: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', idioma: 'zh', tema: 'dark-default' },
    '{"app":"skiro-nusta","version":"0.1.0","build":"1610261123","platform":"mac","language":"zh","theme":"dark-default"}',
  ],
])('diagnosis text %#', (datos, esperado) => {
  expect(diagnostico(datos)).toBe(esperado);
});
