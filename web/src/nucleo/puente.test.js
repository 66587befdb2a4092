import { afterEach, describe, expect, test, vi } from 'vitest';
import { ErrorPagina } from './fallos.js';
import { crearCanal, invocarComando } from './puente.js';

afterEach(() => {
  delete window.puenteTolvek;
});

describe('invocarComando', () => {
  test.each([
    ['the shell’s error word', () => Promise.reject('credencial_no_disponible'), 'credencial_no_disponible', undefined],
    [
      'a bridge that throws at once',
      () => {
        throw 'audio_invalido';
      },
      'audio_invalido',
      undefined,
    ],
    ['the request’s own failure', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch', TypeError],
  ])('%s rejects as ErrorPagina with that word', async (_n, invocar, codigo, causa) => {
    window.puenteTolvek = { invocar: vi.fn(invocar) };
    const fallo = await invocarComando('tolvek_cache_leer', { userId: 'u1' }).catch((e) => e);
    expect(fallo).toBeInstanceOf(ErrorPagina);
    expect(fallo.codigo).toBe(codigo);
    if (causa) expect(fallo.cause).toBeInstanceOf(causa);
    expect(window.puenteTolvek.invocar).toHaveBeenCalledWith('tolvek_cache_leer', { userId: 'u1' });
  });

  test('the answer passes as it is; without the bridge: sin_puente', async () => {
    window.puenteTolvek = { invocar: async () => ({ a: 1 }) };
    await expect(invocarComando('tolvek_modelo_estado')).resolves.toEqual({ a: 1 });
    delete window.puenteTolvek;
    await expect(invocarComando('tolvek_modelo_estado')).rejects.toMatchObject({ codigo: 'sin_puente' });
    expect(() => crearCanal(() => {})).toThrow(ErrorPagina);
  });
});
