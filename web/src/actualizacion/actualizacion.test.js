import { afterEach, describe, expect, test, vi } from 'vitest';
import { sitio, urlInstaladorLinux } from '../nucleo/ajustes.js';
import {
  copiaReemplazable,
  decisionActualizacion,
  descargarEInstalar,
  porcentajeDe,
  revisarActualizacion,
  urlInstalador,
} from './actualizacion.js';

afterEach(() => {
  delete window.puenteTolvek;
  vi.useRealTimers();
});

function conPuente(invocar) {
  const canales = [];
  window.puenteTolvek = {
    invocar: vi.fn(invocar),
    canal: vi.fn((fn) => {
      canales.push(fn);
      return { __canal: canales.length };
    }),
  };
  return { puente: window.puenteTolvek, canales };
}

test.each([
  [false, true, 0, { later: false, retry: true, installer: false }],
  [true, true, 2, { later: true, retry: true, installer: false }],
  [true, true, 3, { later: true, retry: false, installer: true }],
  [false, false, 0, { later: false, retry: false, installer: true }],
  [false, false, 5, { later: false, retry: false, installer: true }],
])('decisionActualizacion(%s, %s, %i)', (luego, reemplazable, fallos, esperado) => {
  expect(decisionActualizacion(luego, reemplazable, fallos)).toEqual(esperado);
});

test.each([
  [
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36',
    `${sitio}/downloads/apps/win/skiro_nusta/Skiro_Nusta_latest_x64-setup.exe`,
  ],
  ['mozilla/5.0 (WINDOWS nt 6.1)', `${sitio}/downloads/apps/win/skiro_nusta/Skiro_Nusta_latest_x64-setup.exe`],
  [
    'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15',
    `${sitio}/downloads/apps/mac/skiro_nusta/Skiro_Nusta_latest_universal.dmg`,
  ],
  ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', urlInstaladorLinux],
])('urlInstalador(%s)', (ua, url) => {
  expect(urlInstalador(ua)).toBe(url);
});

test.each([
  [0, 0, 0],
  [5, 0, 0],
  [1, 3, 33],
  [1, 2, 50],
  [1, 8, 13],
  [2, 3, 67],
  [3, 3, 100],
  [130, 100, 100],
])('porcentajeDe(%i, %i) = %i', (recibido, total, esperado) => {
  expect(porcentajeDe(recibido, total)).toBe(esperado);
});

describe('revisarActualizacion', () => {
  test('outside the shell: none, no call', async () => {
    expect(await revisarActualizacion()).toBeNull();
  });

  test('passes the 5 s timeout and gives the description', async () => {
    const { puente } = conPuente(async () => ({ rid: 1, version: '1.2.0' }));
    expect(await revisarActualizacion()).toEqual({ rid: 1, version: '1.2.0' });
    expect(puente.invocar).toHaveBeenCalledWith('plugin:updater|check', { timeout: 5000 });
  });

  test('a failed check is none', async () => {
    conPuente(async () => {
      throw 'red';
    });
    expect(await revisarActualizacion()).toBeNull();
  });

  test('an answer after 5 s is none, and the late answer is ignored', async () => {
    vi.useFakeTimers();
    conPuente(() => new Promise((ok) => setTimeout(() => ok({ rid: 1, version: '9' }), 5001)));
    let resultado = 'pendiente';
    revisarActualizacion().then((r) => {
      resultado = r;
    });
    await vi.advanceTimersByTimeAsync(4999);
    expect(resultado).toBe('pendiente');
    await vi.advanceTimersByTimeAsync(1);
    expect(resultado).toBeNull();
    await vi.advanceTimersByTimeAsync(10);
    expect(resultado).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});

test('descargarEInstalar reports percentages for every event, then restarts', async () => {
  const porcentajes = [];
  const { puente, canales } = conPuente(async (nombre, args) => {
    if (nombre === 'plugin:updater|download_and_install') {
      expect(args.rid).toBe(7);
      const enviar = canales[args.onEvent.__canal - 1];
      enviar({ event: 'Started', data: { contentLength: 3 } });
      enviar({ event: 'Progress', data: { chunkLength: 1 } });
      enviar({ event: 'Progress', data: { chunkLength: 2 } });
      enviar({ event: 'Progress', data: { chunkLength: 2 } });
      enviar({ event: 'Finished' });
    }
    return null;
  });
  await descargarEInstalar({ rid: 7, version: '1.2.0' }, (p) => porcentajes.push(p));
  expect(porcentajes).toEqual([0, 33, 100, 100, 100]);
  expect(puente.invocar.mock.calls.map(([n]) => n)).toEqual([
    'plugin:updater|download_and_install',
    'plugin:process|restart',
  ]);
});

test('descargarEInstalar without a length stays at 0; a failed install does not restart', async () => {
  const porcentajes = [];
  const { puente, canales } = conPuente(async (nombre, args) => {
    if (nombre !== 'plugin:updater|download_and_install') return null;
    const enviar = canales[args.onEvent.__canal - 1];
    enviar({ event: 'Started', data: {} });
    enviar({ event: 'Progress', data: { chunkLength: 10 } });
    throw 'firma_invalida';
  });
  await expect(descargarEInstalar({ rid: 1 }, (p) => porcentajes.push(p))).rejects.toMatchObject({
    codigo: 'firma_invalida',
  });
  expect(porcentajes).toEqual([0, 0]);
  expect(puente.invocar).toHaveBeenCalledTimes(1);
});

test.each([
  ['outside the shell', null, true],
  ['the command says true', async () => true, true],
  ['the command says false', async () => false, false],
  ['the command fails', async () => Promise.reject('x'), false],
])('copiaReemplazable: %s', async (_c, invocar, esperado) => {
  if (invocar) conPuente(invocar);
  expect(await copiaReemplazable()).toBe(esperado);
});
