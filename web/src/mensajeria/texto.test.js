import { describe, expect, test } from 'vitest';
import { TROZO_TEXTO, cortar, textoVisible, trozosDeTexto } from './texto.js';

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

describe('trozosDeTexto', () => {
  const emoji = '😀';
  const lineas = (k, largo) => Array.from({ length: k }, (_, i) => String(i).padEnd(largo, 'x')).join('\n');
  test.each([
    ['a short text is one piece', 'hola\nchau', 10, ['hola\nchau']],
    ['lines stay whole, each piece ends with its newline', 'aaaa\nbbbb\ncccc', 10, ['aaaa\nbbbb\n', 'cccc']],
    ['one long line is cut after a space', 'uno dos tres cuatro', 10, ['uno dos ', 'tres ', 'cuatro']],
    ['without spaces it is cut at the size', 'x'.repeat(25), 10, ['x'.repeat(10), 'x'.repeat(10), 'x'.repeat(5)]],
    ['never inside a surrogate pair', 'x'.repeat(9) + emoji + 'y', 10, ['x'.repeat(9), emoji + 'y']],
  ])('%s', (_n, texto, n, esperado) => {
    expect(trozosDeTexto(texto, n)).toEqual(esperado);
  });

  test.each([
    ['10,000 lines', lineas(10_000, 30)],
    ['1 MB of words on one line', 'palabra '.repeat(131_072)],
    ['1 MB without a space', 'y'.repeat(1 << 20)],
    ['emoji throughout', (emoji + 'a ').repeat(40_000)],
  ])('%s: the pieces join into the text, none longer than the size nor split inside a pair', (_n, texto) => {
    const trozos = trozosDeTexto(texto);
    expect(trozos.join('')).toBe(texto);
    expect(trozos.length).toBeGreaterThan(1);
    for (const t of trozos) {
      expect(t.length).toBeGreaterThan(0);
      expect(t.length).toBeLessThanOrEqual(TROZO_TEXTO);
      expect(/^[\udc00-\udfff]/.test(t)).toBe(false);
    }
  });
});
