import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  _reiniciarSesionGuardada,
  alCambiarCuentaGuardada,
  cerrarSesionAlSalir,
  revisarSesionGuardada,
  seguirPedidoDeSesion,
  sesionEnMemoria,
  sesionQuieta,
} from './sesionGuardada.js';

// A credential store shared by the windows of one system user, behind this page's bridge.
function almacenCompartido(texto = null) {
  const a = { texto, llamadas: [] };
  window.puenteTolvek = {
    canal: vi.fn(),
    invocar: vi.fn(async (nombre, args) => {
      a.llamadas.push(nombre.replace('tolvek_sesion_', ''));
      if (nombre === 'tolvek_sesion_leer') return a.texto;
      if (nombre === 'tolvek_sesion_guardar') a.texto = args.value;
      if (nombre === 'tolvek_sesion_borrar') a.texto = null;
      return null;
    }),
  };
  return a;
}

const enSegundos = (ms) => Math.floor((Date.now() + ms) / 1000);
const sesion = (usuario, { refresco = `r-${usuario}`, vence = enSegundos(3_600_000) } = {}) =>
  JSON.stringify({ access_token: `t-${usuario}`, refresh_token: refresco, expires_at: vence, user: { id: usuario } });

// Time moves on between the page's asks (the auth client asks every 30 s).
const pasan = (ms) => vi.setSystemTime(Date.now() + ms);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  _reiniciarSesionGuardada();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.puenteTolvek;
});

describe('the session held in memory', () => {
  test('the store is read once per page, however many times and however at once the client asks', async () => {
    const a = almacenCompartido(sesion('lucia'));
    const leidas = await Promise.all([sesionEnMemoria.getItem(), sesionEnMemoria.getItem()]);
    for (let i = 0; i < 5; i++) leidas.push(await sesionEnMemoria.getItem());
    expect(new Set(leidas)).toEqual(new Set([sesion('lucia')]));
    expect(a.llamadas).toEqual(['leer']);
  });

  test('a failed first read is not kept: the next ask reads again', async () => {
    const a = almacenCompartido(sesion('lucia'));
    window.puenteTolvek.invocar.mockRejectedValueOnce('credencial_no_disponible');
    await expect(sesionEnMemoria.getItem()).rejects.toMatchObject({ codigo: 'credencial_no_disponible' });
    expect(await sesionEnMemoria.getItem()).toBe(sesion('lucia'));
    expect(a.llamadas).toEqual(['leer']); // the refused call never reached the fake's log
  });

  // Every sign-in starts with a removal; the store's delete is its slowest call.
  test.each([
    ['a window with no session, an empty store: the store is not asked', null, null, []],
    ['a window with no session, an unreadable text stored: left for the sign-in to replace', null, '{', []],
    ['its own session, the store emptied by another window: nothing to remove', 'lucia', null, ['leer']],
    ['its own session, the store cannot be read: the removal goes ahead', 'lucia', 'fallo', ['borrar']],
  ])('%s', async (_c, propia, guardado, llamadas) => {
    const a = almacenCompartido(propia && sesion(propia));
    await sesionEnMemoria.getItem();
    a.llamadas.length = 0;
    if (guardado === 'fallo') window.puenteTolvek.invocar.mockRejectedValueOnce('credencial_no_disponible');
    else a.texto = guardado;
    await sesionEnMemoria.removeItem();
    expect(a.llamadas).toEqual(llamadas);
    expect(await sesionEnMemoria.getItem()).toBeNull();
  });

  test('what the page writes is what it reads next, without asking the store; removal the same', async () => {
    const a = almacenCompartido(null);
    expect(await sesionEnMemoria.getItem()).toBeNull();
    await sesionEnMemoria.setItem(sesion('lucia'));
    expect(await sesionEnMemoria.getItem()).toBe(sesion('lucia'));
    await sesionEnMemoria.removeItem();
    expect(await sesionEnMemoria.getItem()).toBeNull();
    expect(a.texto).toBeNull();
    expect(a.llamadas).toEqual(['leer', 'guardar', 'leer', 'borrar']);
  });
});

describe('another window changed the stored session', () => {
  // How this page comes to look at the store again, and what it holds afterwards.
  const maneras = [
    ['the window looks again (focus, a refused answer)', () => revisarSesionGuardada()],
    [
      'the client asks while the held token is about to be renewed',
      () => sesionEnMemoria.getItem(),
      { vence: enSegundos(60_000) },
    ],
    [
      'the client writes its renewal of the held session',
      () => sesionEnMemoria.setItem(sesion('lucia', { refresco: 'r2' })).catch((x) => x),
    ],
  ];

  test.each(maneras)(
    'another user signed in elsewhere, %s: the page holds no session and never writes over theirs',
    async (_c, mirar, propia = {}) => {
      const a = almacenCompartido(sesion('lucia', propia));
      const avisos = [];
      alCambiarCuentaGuardada(() => avisos.push('otra'));
      expect(await sesionEnMemoria.getItem()).toBe(sesion('lucia', propia));
      const suya = sesion('martin');
      a.texto = suya;
      pasan(30_000);
      await mirar();
      expect(avisos).toEqual(['otra']);
      expect(await sesionEnMemoria.getItem()).toBeNull();
      // Signing this window out leaves the other user's session where it is.
      await sesionEnMemoria.removeItem();
      expect(a.texto).toBe(suya);
      expect(a.llamadas).not.toContain('guardar');
      expect(a.llamadas).not.toContain('borrar');
    },
  );

  test.each(maneras)(
    'the same person signed out in another window (the store emptied), %s: the page holds no session, says why, and puts none back',
    async (_c, mirar, propia = {}) => {
      const a = almacenCompartido(sesion('lucia', propia));
      const avisos = [];
      alCambiarCuentaGuardada((motivo) => avisos.push(motivo));
      await sesionEnMemoria.getItem();
      a.texto = null;
      pasan(30_000);
      await mirar();
      expect(avisos).toEqual(['cerrada_fuera']);
      expect(await sesionEnMemoria.getItem()).toBeNull();
      await sesionEnMemoria.removeItem();
      expect(a.texto).toBeNull();
      expect(a.llamadas).not.toContain('guardar');
      expect(a.llamadas).not.toContain('borrar');
    },
  );

  test("an empty store that never held this page's session (its write was refused) is no sign-out elsewhere", async () => {
    const a = almacenCompartido(null);
    const avisos = [];
    alCambiarCuentaGuardada((motivo) => avisos.push(motivo));
    await sesionEnMemoria.getItem();
    window.puenteTolvek.invocar.mockRejectedValueOnce('credencial_no_disponible');
    await expect(sesionEnMemoria.setItem(sesion('lucia'))).rejects.toBeTruthy();
    expect(await revisarSesionGuardada()).toBe(false);
    expect(await sesionEnMemoria.getItem()).toBe(sesion('lucia'));
    expect(avisos).toEqual([]);
    // Once the store has it, an emptied store is a sign-out elsewhere.
    await sesionEnMemoria.setItem(sesion('lucia', { refresco: 'r2' }));
    a.texto = null;
    expect(await revisarSesionGuardada()).toBe(true);
    expect(avisos).toEqual(['cerrada_fuera']);
  });

  test('the same user renewed the shared session elsewhere: near its expiry the page takes the live refresh token', async () => {
    const a = almacenCompartido(sesion('lucia', { vence: enSegundos(60_000) }));
    await sesionEnMemoria.getItem();
    const renovada = sesion('lucia', { refresco: 'r2', vence: enSegundos(3_600_000) });
    a.texto = renovada;
    expect(await sesionEnMemoria.getItem()).not.toBe(renovada); // just read: not again at once
    pasan(30_000);
    expect(await sesionEnMemoria.getItem()).toBe(renovada);
    // Far from expiry nothing is read again.
    await sesionEnMemoria.getItem();
    expect(a.llamadas).toEqual(['leer', 'leer']);
  });

  test('an older copy of the same user is not taken, and no one is told', async () => {
    const a = almacenCompartido(sesion('lucia'));
    const avisos = [];
    alCambiarCuentaGuardada(() => avisos.push('otra'));
    await sesionEnMemoria.getItem();
    a.texto = sesion('lucia', { refresco: 'viejo', vence: enSegundos(1_000) });
    expect(await revisarSesionGuardada()).toBe(false);
    expect(await sesionEnMemoria.getItem()).toBe(sesion('lucia'));
    expect(avisos).toEqual([]);
  });

  test('a window with no session of its own signs in over the stored one, and a sign-out there leaves the other', async () => {
    const a = almacenCompartido(sesion('lucia'));
    // The sign-in starts with a local sign-out of whatever the client holds.
    await sesionEnMemoria.removeItem();
    expect(a.texto).toBe(sesion('lucia'));
    await sesionEnMemoria.setItem(sesion('martin'));
    expect(a.texto).toBe(sesion('martin'));
    expect(await sesionEnMemoria.getItem()).toBe(sesion('martin'));
  });
});

describe('a session on its way to the store', () => {
  const vuelta = () => new Promise((ok) => setTimeout(ok, 0));
  const estado = (promesa) => {
    const e = { hecha: false };
    promesa.then(() => {
      e.hecha = true;
    });
    return e;
  };

  test('a renewal answered but not yet written holds the close and the next read until the store has it', async () => {
    const a = almacenCompartido(sesion('lucia', { refresco: 'r1' }));
    await sesionEnMemoria.getItem();
    let responder;
    seguirPedidoDeSesion(new Promise((ok) => (responder = ok)));
    const quieta = estado(sesionQuieta());
    responder({ ok: true });
    await vuelta();
    expect(quieta.hecha).toBe(false); // answered: the rotated token is in no store yet

    let escribir;
    const { invocar } = window.puenteTolvek;
    invocar
      .mockImplementationOnce(async () => a.texto)
      .mockImplementationOnce(
        (_n, args) =>
          new Promise((ok) => {
            escribir = () => ok((a.texto = args.value) && null);
          }),
      );
    const escritura = sesionEnMemoria.setItem(sesion('lucia', { refresco: 'r2' }));
    await vuelta();
    const leida = estado(sesionEnMemoria.getItem());
    await vuelta();
    expect(a.llamadas).toEqual(['leer']);
    expect([quieta.hecha, leida.hecha]).toEqual([false, false]);
    escribir();
    await escritura;
    await vuelta();
    expect([quieta.hecha, leida.hecha]).toEqual([true, true]);
    expect(JSON.parse(a.texto).refresh_token).toBe('r2');
  });

  test('a refused or failed token request lets the close go at once', async () => {
    almacenCompartido(sesion('lucia'));
    for (const pedido of [
      () => Promise.resolve({ ok: false, status: 400 }),
      () => Promise.reject(new TypeError('Failed to fetch')),
    ]) {
      const seguido = seguirPedidoDeSesion(pedido());
      const quieta = estado(sesionQuieta());
      await Promise.allSettled([seguido]);
      await vuelta();
      expect(quieta.hecha).toBe(true);
    }
  });
});

describe('a sign-out the end of the program cuts short', () => {
  test.each([
    ['its own session stored: removed', 'lucia', null],
    ['another user signed in elsewhere meanwhile: left to them', 'martin', 'martin'],
  ])('%s, and a renewal answered afterwards writes nothing back', async (_c, guardada, queda) => {
    const a = almacenCompartido(sesion('lucia'));
    await sesionEnMemoria.getItem();
    a.texto = sesion(guardada);
    await cerrarSesionAlSalir();
    expect(a.texto && JSON.parse(a.texto).user.id).toBe(queda);
    await sesionEnMemoria.setItem(sesion('lucia', { refresco: 'r2' }));
    expect(a.texto && JSON.parse(a.texto).user.id).toBe(queda);
    expect(await sesionEnMemoria.getItem()).toBeNull();
    await sesionQuieta();
  });
});
