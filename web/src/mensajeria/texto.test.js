import { describe, expect, test } from 'vitest';
import { cortar, textoVisible } from './texto.js';

describe('cortar', () => {
  const emoji = '😀'; // two UTF-16 units
  test.each([
    ['short text stays', 'hola', 200, 'hola'],
    ['exact length stays', 'a'.repeat(200), 200, 'a'.repeat(200)],
    ['250 units become 200', 'b'.repeat(250), 200, 'b'.repeat(200)],
    ['emoji straddling unit 200 is dropped whole', 'a'.repeat(199) + emoji + 'zz', 200, 'a'.repeat(199)],
    ['emoji ending at unit 200 is kept', 'a'.repeat(198) + emoji + 'zz', 200, 'a'.repeat(198) + emoji],
    ['last_message at 100', 'c'.repeat(99) + emoji, 100, 'c'.repeat(99)],
    ['mention preview at 80', 'd'.repeat(79) + emoji + 'x', 80, 'd'.repeat(79)],
    ['null gives empty', null, 80, ''],
  ])('%s', (_n, texto, n, esperado) => {
    const r = cortar(texto, n);
    expect(r).toBe(esperado);
    // never a lone high surrogate at the end
    expect(/[\ud800-\udbff]$/.test(r)).toBe(false);
  });
});

describe('textoVisible', () => {
  test.each([
    [{ message_type: 'image', content: 'https://x/y.png' }, ''],
    [{ message_type: 'image', content: 'foto' }, 'foto'],
    [{ message_type: 'text', content: 'x', metadata: { file_name: 'informe.pdf' } }, 'informe.pdf'],
    [{ message_type: 'text', content: '📎 [plan.xlsx](#)' }, 'plan.xlsx'],
    [{ message_type: 'text', content: '📎 [plan.xlsx](#) y más' }, '📎 [plan.xlsx](#) y más'],
    [{ message_type: 'text', content: '📎 [](#)' }, '📎 [](#)'],
    [{ message_type: 'text', content: 'hola' }, 'hola'],
  ])('%j → %j', (fila, esperado) => {
    expect(textoVisible(fila)).toBe(esperado);
  });
});
