import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { clienteFalso } from './sesion/clienteFalso.js';

let falso;
vi.mock('@supabase/supabase-js', () => ({ createClient: () => falso }));

// The messaging feature stands behind one hook; here a controllable double.
const mensajeria = { actual: null };
vi.mock('./mensajeria/useMensajeriaMarco.jsx', async () => {
  const { MENSAJERIA_VACIA: vacia } = await import('./marco/ranuraMensajeria.js');
  return { useMensajeriaMarco: () => mensajeria.actual ?? vacia };
});

import Aplicacion, { ESPERA_LISTA_MS } from './Aplicacion.jsx';
import MarcoProtegido from './marco/MarcoProtegido.jsx';
import { MENSAJERIA_VACIA } from './marco/ranuraMensajeria.js';
import { _reiniciarParaPruebas } from './nucleo/backend.js';
import { mostrarToast } from './nucleo/toast.js';

const perfilUsuario = {
  id: 'u1',
  institution_id: 'c1',
  name: 'Ana Rojas',
  email: 'ana@x.test',
  role: 'admin',
  qo_institutions: { name: 'Uno' },
};
const membresias = [
  { institution_id: 'c1', role: 'admin', is_primary: true, qo_institutions: { name: 'Uno', enabled: true } },
  { institution_id: 'c2', role: null, is_primary: false, qo_institutions: { name: 'Dos', enabled: true } },
];
const sesion = { access_token: 't', user: { id: 'a1', email: 'ana@x.test' } };

function backend({ entrar, guardada = null } = {}) {
  falso = clienteFalso({
    tablas: {
      qo_users: { data: [perfilUsuario], error: null },
      qo_user_institutions: { data: membresias, error: null },
    },
    auth: {
      signInWithPassword: entrar ?? (async () => ({ data: { session: sesion }, error: null })),
      getSession: async () => ({ data: { session: guardada } }),
      refreshSession: async () => ({ data: { session: guardada }, error: null }),
    },
  });
  falso.channel = vi.fn(() => {
    const canal = { on: () => canal, subscribe: () => canal };
    return canal;
  });
  falso.removeChannel = vi.fn();
}

function puente(respuestas = {}) {
  const canales = [];
  const invocar = vi.fn(async (nombre, args) => {
    if (nombre in respuestas) return respuestas[nombre](args, canales);
    if (nombre === 'tolvek_sesion_leer') return null;
    return null;
  });
  window.puenteTolvek = { invocar, canal: (fn) => (canales.push(fn), { __canal: canales.length }) };
  return { invocar, canales, nombres: () => invocar.mock.calls.map(([n]) => n) };
}

beforeEach(() => {
  _reiniciarParaPruebas();
  localStorage.clear();
  mensajeria.actual = null;
  mostrarToast('');
  vi.spyOn(navigator, 'language', 'get').mockReturnValue('es-CR');
});

afterEach(() => {
  cleanup();
  delete window.puenteTolvek;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// The shell's wait for the offline cache's read runs on the test's own clock: timeouts fire only
// as the test moves it, so what shows depends on the read's answer and on that clock, never on how
// busy the machine is. Steps that take no time (the zero-delay turns) run as the clock moves;
// Testing Library's waits need a running clock, so these tests poll with the helpers below.
function relojPropio() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
}
const avanzar = (ms) => act(() => vi.advanceTimersByTimeAsync(ms));
// Runs the zero-delay turns until `cumple` holds; the clock stays where it is.
async function sinTiempoHasta(cumple) {
  while (!cumple()) {
    await avanzar(0);
    await new Promise((r) => setImmediate(r));
  }
}

async function entrar(clave = 'x') {
  const correo = screen.queryByLabelText('Correo') ?? (await screen.findByLabelText('Correo'));
  fireEvent.change(correo, { target: { value: 'ana@x.test' } });
  fireEvent.change(screen.getByLabelText('Contraseña'), { target: { value: clave } });
  fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
}

describe('start', () => {
  test('outside the shell: no check, the restore runs and the sign-in form shows', async () => {
    backend();
    render(<Aplicacion />);
    // The file's first render also loads every feature module: slow on a busy machine (the wait's
    // bound is the suites' own, pruebas/preparar.js).
    expect(await screen.findByRole('heading', { name: 'Entrá con tu cuenta de Skiro' })).toBeTruthy();
    expect(document.documentElement.getAttribute('data-tema')).toMatch(/-default$/);
    expect(localStorage.getItem('tolvek_idioma')).toBeNull();
  });

  test('an update at start: update screen, the stored session is never read, no "later"', async () => {
    backend();
    const p = puente({
      'plugin:updater|check': async () => ({ rid: 3, version: '1.2.0' }),
      tolvek_copia_reemplazable: async () => true,
    });
    render(<Aplicacion />);
    expect(await screen.findByRole('heading', { name: 'Actualizar Skiro Nusta' })).toBeTruthy();
    expect(screen.getByText('1.2.0')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Más tarde' })).toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(p.nombres()).not.toContain('tolvek_sesion_leer');
  });

  test('the first check answering starts the session read at once, before any other task', async () => {
    backend();
    let responder;
    const { nombres } = puente({
      'plugin:updater|check': () =>
        new Promise((r) => {
          responder = r;
        }),
    });
    vi.spyOn(window, 'event', 'get').mockReturnValue(undefined);
    render(<Aplicacion />);
    await waitFor(() => expect(responder).toBeTypeOf('function'));
    expect(nombres()).not.toContain('tolvek_sesion_leer');
    // The answer, then only the promise callbacks it sets off: no timer, message or frame.
    responder(null);
    for (let i = 0; i < 50 && !nombres().includes('tolvek_sesion_leer'); i++) await Promise.resolve();
    expect(nombres()).toContain('tolvek_sesion_leer');
    expect(await screen.findByLabelText('Correo')).toBeTruthy();
  });

  test('an update at start on a copy that cannot replace itself: installer only', async () => {
    backend();
    const p = puente({
      'plugin:updater|check': async () => ({ rid: 3, version: '1.2.0' }),
      tolvek_copia_reemplazable: async () => false,
    });
    render(<Aplicacion />);
    expect(await screen.findByText(/no puede actualizarse sola/)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Actualizar y reiniciar' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Descargar instalador' }));
    await waitFor(() => expect(p.nombres()).toContain('tolvek_abrir_enlace'));
  });

  test('three failed installs turn the install button into the installer', async () => {
    backend();
    puente({
      'plugin:updater|check': async () => ({ rid: 3, version: '1.2.0' }),
      tolvek_copia_reemplazable: async () => true,
      'plugin:updater|download_and_install': async (args, canales) => {
        canales[args.onEvent.__canal - 1]({ event: 'Started', data: { contentLength: 4 } });
        canales[args.onEvent.__canal - 1]({ event: 'Progress', data: { chunkLength: 2 } });
        throw 'descarga';
      },
    });
    render(<Aplicacion />);
    for (let i = 0; i < 3; i++) {
      fireEvent.click(await screen.findByRole('button', { name: 'Actualizar y reiniciar' }));
      await screen.findByText(/No se pudo actualizar/);
      await waitFor(() => expect(screen.queryByText(/Actualizando/)).toBeNull());
    }
    expect(await screen.findByText(/falló tres veces/)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Actualizar y reiniciar' })).toBeNull();
    expect(screen.getByRole('alert').textContent).toMatch(/No se pudo actualizar/);
  });
});

describe('sign-in', () => {
  test.each([
    [{ status: 400, message: 'Invalid login credentials' }, /La contraseña no coincide/],
    [{ status: 500, message: 'boom' }, /Algo salió mal/],
  ])('a failure shows its text under the form and keeps both fields', async (error, texto) => {
    backend({ entrar: async () => ({ data: { session: null }, error }) });
    render(<Aplicacion />);
    await entrar('mala');
    const alerta = await screen.findByRole('alert');
    expect(alerta.textContent).toMatch(texto);
    expect(document.querySelector('.toast')).toBeNull();
    expect(screen.getByLabelText('Correo').value).toBe('ana@x.test');
    expect(screen.getByLabelText('Contraseña').value).toBe('mala');
  });

  test('success opens the shell; the language chosen on the sign-in screen holds in settings', async () => {
    backend();
    render(<Aplicacion />);
    fireEvent.change(await screen.findByLabelText('Idioma'), { target: { value: 'it' } });
    expect(localStorage.getItem('tolvek_idioma')).toBe('it');
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'ana@x.test' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Accedi' }));
    fireEvent.click(await screen.findByTitle('Impostazioni'));
    expect(screen.getByRole('heading', { name: 'Il tuo account Skiro' })).toBeTruthy();
    expect(screen.getByText('Versione: ver. 1610261123')).toBeTruthy();
    expect(screen.getByDisplayValue('Italiano')).toBeTruthy();
  });
});

describe('session ended or unusable store', () => {
  const cacheado = {
    authId: 'a1',
    userId: 'u1',
    email: 'ana@x.test',
    displayName: 'Ana Rojas',
    institutionId: 'c1',
    institutionName: 'Uno',
    role: 'admin',
    institutions: [],
  };

  // The cached profile's offline cache is asked for beside the session, once the first update
  // check found nothing; a stored session of someone else drops that read.
  test.each([
    ['an update at start: nothing is read ahead', { update: true }, []],
    ["the stored session is the cached user's", { authId: 'a1' }, ['u1']],
    ["the stored session is another user's, and refused", { authId: 'a9', refusada: true }, ['u1', null]],
  ])('%s', async (_n, { update, authId, refusada }, esperadas) => {
    backend();
    if (refusada)
      falso.auth.refreshSession = async () => ({
        data: { session: null },
        error: { name: 'AuthApiError', status: 400, message: 'Invalid Refresh Token' },
      });
    localStorage.setItem('tolvek_skiro_perfil_v1', JSON.stringify(cacheado));
    let leerSesion;
    const adelantar = vi.fn();
    mensajeria.actual = { ...MENSAJERIA_VACIA, adelantar };
    const p = puente({
      'plugin:updater|check': async () => (update ? { rid: 3, version: '1.2.0' } : null),
      tolvek_copia_reemplazable: async () => true,
      tolvek_sesion_leer: () =>
        new Promise((fin) => {
          leerSesion = fin;
        }),
    });
    render(<Aplicacion />);
    if (update) {
      await screen.findByRole('heading', { name: 'Actualizar Skiro Nusta' });
      await act(() => new Promise((r) => setTimeout(r, 20)));
    } else {
      await waitFor(() => expect(leerSesion).toBeTypeOf('function'));
      expect(adelantar.mock.calls).toEqual([['u1']]);
      await act(async () =>
        leerSesion(
          JSON.stringify({ ...sesion, user: { id: authId, email: 'ana@x.test' }, refresh_token: 'r', expires_at: 1 }),
        ),
      );
      await waitFor(() => expect(p.nombres()).toContain('tolvek_sesion_leer'));
      await act(() => new Promise((r) => setTimeout(r, 20)));
    }
    expect(adelantar.mock.calls.map(([id]) => id)).toEqual(esperadas);
  });

  const guardadaTexto = JSON.stringify({ ...sesion, refresh_token: 'r', expires_at: 1 });

  // A chat-list double whose render outlasts the scheduler's time slice, as the shell's does in
  // the window (work left for later then waits until a frame has been drawn), and which records
  // whether its effects had run when the shell reached the document: a mutation observer runs
  // before any other task, so before the frame that shows the shell.
  function listaObservada() {
    let iniciada = false;
    function Lista() {
      const hasta = performance.now() + 10;
      while (performance.now() < hasta);
      useEffect(() => {
        iniciada = true;
      }, []);
      return <section className="sidebar" />;
    }
    const alAparecer = [];
    const observador = new MutationObserver(() => {
      if (!alAparecer.length && document.querySelector('.app')) alAparecer.push(iniciada);
    });
    observador.observe(document.body, { childList: true, subtree: true });
    // The profile arrives outside any input event, as in the window (jsdom may keep the last
    // event of an earlier test, which would make React treat the update as that input's).
    vi.spyOn(window, 'event', 'get').mockReturnValue(undefined);
    return {
      columnaLista: <Lista />,
      iniciadaAlAparecer: () => (observador.disconnect(), alAparecer),
    };
  }

  test("a cached start commits the shell once the cache is read, the list's effects run before anything else", async () => {
    backend();
    localStorage.setItem('tolvek_skiro_perfil_v1', JSON.stringify(cacheado));
    const puenteDe = puente({ tolvek_sesion_leer: async () => guardadaTexto });
    let leida;
    const lectura = new Promise((r) => {
      leida = r;
    });
    const lista = listaObservada();
    mensajeria.actual = { ...MENSAJERIA_VACIA, adelantar: () => lectura, columnaLista: lista.columnaLista };
    relojPropio();
    render(<Aplicacion />);
    await sinTiempoHasta(() => puenteDe.nombres().includes('tolvek_sesion_leer'));
    await avanzar(ESPERA_LISTA_MS - 1);
    expect(document.querySelector('.app')).toBeNull();
    leida();
    await sinTiempoHasta(() => screen.queryByTitle('Ajustes'));
    expect(lista.iniciadaAlAparecer()).toEqual([true]);
  });

  test("a sign-in commits the shell with the list's effects run before anything else", async () => {
    backend();
    puente();
    const lista = listaObservada();
    mensajeria.actual = { ...MENSAJERIA_VACIA, columnaLista: lista.columnaLista };
    render(<Aplicacion />);
    await entrar();
    expect(await screen.findByTitle('Ajustes')).toBeTruthy();
    expect(lista.iniciadaAlAparecer()).toEqual([true]);
  });

  test("a sign-in reads the user's offline cache first and commits the shell once it is read", async () => {
    backend();
    puente();
    const pedidas = [];
    let leida;
    const lectura = new Promise((r) => {
      leida = r;
    });
    mensajeria.actual = {
      ...MENSAJERIA_VACIA,
      adelantar: (id) => {
        pedidas.push(id);
        return id ? lectura : undefined;
      },
    };
    render(<Aplicacion />);
    await screen.findByLabelText('Correo');
    relojPropio();
    await entrar();
    await sinTiempoHasta(() => pedidas.length === 2);
    expect(pedidas).toEqual([null, 'u1']);
    await avanzar(ESPERA_LISTA_MS - 1);
    expect(document.querySelector('.app')).toBeNull();
    leida();
    await sinTiempoHasta(() => screen.queryByTitle('Ajustes'));
  });

  test.each([
    [
      'a cached start',
      () => {
        localStorage.setItem('tolvek_skiro_perfil_v1', JSON.stringify(cacheado));
        puente({ tolvek_sesion_leer: async () => guardadaTexto });
        relojPropio();
      },
      async () => {},
    ],
    [
      'a sign-in',
      () => puente(),
      async () => {
        await screen.findByLabelText('Correo');
        relojPropio();
        await entrar();
      },
    ],
  ])('%s: a cache read that does not answer holds the shell back only briefly', async (_n, preparar, llegar) => {
    backend();
    preparar();
    let pedida = false;
    mensajeria.actual = {
      ...MENSAJERIA_VACIA,
      adelantar: (id) => {
        if (id) pedida = true;
        return new Promise(() => {});
      },
    };
    render(<Aplicacion />);
    await llegar();
    await sinTiempoHasta(() => pedida);
    await avanzar(ESPERA_LISTA_MS - 1);
    expect(document.querySelector('.app')).toBeNull();
    await avanzar(1);
    await sinTiempoHasta(() => screen.queryByTitle('Ajustes'));
  });

  test('a refused renewal behind a cached start: sign-in form with the reason and the address; cache and outbox kept', async () => {
    backend();
    let responder;
    falso.auth.refreshSession = () =>
      new Promise((fin) => {
        responder = fin;
      });
    localStorage.setItem('tolvek_skiro_perfil_v1', JSON.stringify(cacheado));
    const p = puente({ tolvek_sesion_leer: async () => guardadaTexto });
    const prepararSalida = vi.fn(async () => {});
    const vaciar = vi.fn();
    mensajeria.actual = { ...MENSAJERIA_VACIA, prepararSalida, vaciar };
    render(<Aplicacion />);
    expect(await screen.findByTitle('Ajustes')).toBeTruthy();
    await act(async () =>
      responder({
        data: { session: null },
        error: { name: 'AuthApiError', status: 400, message: 'Invalid Refresh Token: Already Used' },
      }),
    );
    expect(await screen.findByRole('heading', { name: 'Entrá con tu cuenta de Skiro' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toMatch(/Tu sesión terminó en este equipo/);
    expect(screen.getByLabelText('Correo').value).toBe('ana@x.test');
    expect(document.activeElement).toBe(screen.getByLabelText('Contraseña'));
    expect(vaciar).toHaveBeenCalled();
    expect(prepararSalida).not.toHaveBeenCalled();
    expect(p.nombres()).not.toContain('tolvek_cache_borrar');
    expect(localStorage.getItem('tolvek_skiro_perfil_v1')).toBeNull();
  });

  test('the auth client dropping the session while the page runs ends it the same way', async () => {
    backend();
    const p = puente();
    render(<Aplicacion />);
    await entrar();
    await screen.findByTitle('Ajustes');
    await act(async () => falso.auth.emitir('SIGNED_OUT'));
    expect(await screen.findByText(/Tu sesión terminó en este equipo/)).toBeTruthy();
    expect(screen.getByLabelText('Correo').value).toBe('ana@x.test');
    expect(p.nombres()).not.toContain('tolvek_cache_borrar');
  });

  test('the same person signed out in another window: sign-in form saying so; cache and outbox kept, nothing removed', async () => {
    backend();
    localStorage.setItem('tolvek_skiro_perfil_v1', JSON.stringify(cacheado));
    const almacen = { texto: guardadaTexto };
    const p = puente({ tolvek_sesion_leer: async () => almacen.texto });
    const prepararSalida = vi.fn(async () => {});
    const vaciar = vi.fn();
    mensajeria.actual = { ...MENSAJERIA_VACIA, prepararSalida, vaciar };
    render(<Aplicacion />);
    expect(await screen.findByTitle('Ajustes')).toBeTruthy();
    almacen.texto = null;
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(await screen.findByRole('heading', { name: 'Entrá con tu cuenta de Skiro' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toMatch(/Tu sesión se cerró en otra ventana de este equipo/);
    expect(screen.getByLabelText('Correo').value).toBe('ana@x.test');
    expect(vaciar).toHaveBeenCalled();
    expect(prepararSalida).not.toHaveBeenCalled();
    expect(p.nombres()).not.toContain('tolvek_cache_borrar');
    expect(p.nombres()).not.toContain('tolvek_sesion_borrar');
  });

  test('the program asked to end while a sign-out waits for the network: the stored session goes before the page says it may end', async () => {
    backend();
    falso.auth.signOut = () => new Promise(() => {});
    localStorage.setItem('tolvek_skiro_perfil_v1', JSON.stringify(cacheado));
    const almacen = { texto: guardadaTexto };
    const p = puente({
      tolvek_sesion_leer: async () => almacen.texto,
      tolvek_sesion_borrar: async () => {
        almacen.texto = null;
        return null;
      },
    });
    mensajeria.actual = { ...MENSAJERIA_VACIA, prepararSalida: async () => {} };
    render(<Aplicacion />);
    fireEvent.click(await screen.findByTitle('Ajustes'));
    fireEvent.click(screen.getByRole('button', { name: 'Salir' }));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(almacen.texto).toBe(guardadaTexto);
    const escucha = p.invocar.mock.calls.find(([n, a]) => n === 'plugin:event|listen' && a.event === 'tolvek_cierre');
    await act(async () => p.canales[escucha[1].handler.__canal - 1]({ event: 'tolvek_cierre', payload: null }));
    await waitFor(() => expect(p.nombres()).toContain('tolvek_cierre_listo'));
    expect(almacen.texto).toBeNull();
    expect(p.nombres().indexOf('tolvek_sesion_borrar')).toBeLessThan(p.nombres().indexOf('tolvek_cierre_listo'));
    expect(localStorage.getItem('tolvek_skiro_perfil_v1')).toBeNull();
  });

  test.each([
    ['at start: the stored session cannot be read', 'restaurar'],
    ['at sign-in: the session cannot be stored', 'entrar'],
  ])('an unusable credential store says so: %s', async (_c, cuando) => {
    backend({
      entrar: async () => {
        throw 'credencial_no_disponible';
      },
    });
    puente({
      tolvek_sesion_leer: async () => {
        if (cuando === 'restaurar') throw 'credencial_no_disponible';
        return null;
      },
    });
    render(<Aplicacion />);
    if (cuando === 'entrar') await entrar();
    const alerta = await screen.findByRole('alert');
    expect(alerta.textContent).toMatch(/almacén de contraseñas del sistema/);
    expect(alerta.textContent).not.toMatch(/Algo salió mal/);
  });
});

describe('shell', () => {
  async function alMarco(m = {}) {
    const cerrarChat = vi.fn();
    const abrirChat = vi.fn();
    mensajeria.actual = { ...MENSAJERIA_VACIA, cerrarChat, abrirChat, ...m };
    render(<Aplicacion />);
    await entrar();
    await screen.findByTitle('Ajustes');
    return { cerrarChat, abrirChat };
  }

  test('company switch: new profile, chat closed, settings stay', async () => {
    backend();
    const { cerrarChat } = await alMarco();
    fireEvent.click(screen.getByTitle('Ajustes'));
    fireEvent.change(screen.getByLabelText('Empresa'), { target: { value: 'c2' } });
    expect(screen.getByLabelText('Empresa').value).toBe('c2');
    expect(cerrarChat).toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem('tolvek_skiro_perfil_v1')).institutionId).toBe('c2');
    expect(document.querySelector('.settings')).toBeTruthy();
  });

  test('sign-out with unsent texts asks first; cancel keeps the user signed in', async () => {
    backend();
    const prepararSalida = vi.fn(async () => {});
    await alMarco({ pendientesSinEnviar: 2, prepararSalida });
    fireEvent.click(screen.getByTitle('Ajustes'));
    fireEvent.click(screen.getByRole('button', { name: 'Salir' }));
    const dialogo = screen.getByRole('dialog');
    expect(dialogo.textContent).toMatch(/sin enviar/);
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(prepararSalida).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Salir' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Salir' }).at(-1));
    expect(await screen.findByRole('heading', { name: 'Entrá con tu cuenta de Skiro' })).toBeTruthy();
    expect(prepararSalida).toHaveBeenCalledTimes(1);
  });

  test('sign-out without pending texts: straight to the sign-in screen, drafts and cache first', async () => {
    backend();
    const orden = [];
    falso.auth.signOut = async () => (orden.push('signOut'), { error: null });
    await alMarco({ prepararSalida: async () => orden.push('cache'), vaciar: () => orden.push('vaciar') });
    orden.length = 0;
    fireEvent.click(screen.getByTitle('Ajustes'));
    fireEvent.click(screen.getByRole('button', { name: 'Salir' }));
    expect(await screen.findByRole('heading', { name: 'Entrá con tu cuenta de Skiro' })).toBeTruthy();
    expect(orden).toEqual(['cache', 'signOut', 'vaciar']);
    expect(localStorage.getItem('tolvek_skiro_perfil_v1')).toBeNull();
  });

  test('diagnosis: copied text and its message; a refused clipboard shows the permission text', async () => {
    backend();
    const escribir = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: escribir }, configurable: true });
    await alMarco();
    fireEvent.click(screen.getByTitle('Ajustes'));
    fireEvent.click(screen.getByRole('button', { name: 'Enviar diagnóstico' }));
    expect((await screen.findByRole('alert')).textContent).toMatch(/Copiamos un diagnóstico/);
    expect(JSON.parse(escribir.mock.calls[0][0])).toMatchObject({ app: 'skiro-nusta', language: 'es' });
    escribir.mockRejectedValueOnce(new Error('NotAllowedError'));
    fireEvent.click(screen.getByRole('button', { name: 'Enviar diagnóstico' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toMatch(/Falta un permiso/));
    fireEvent.click(screen.getByRole('button', { name: 'Ocultar' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('a notice click is matched against the chat list of the moment, with one listener', async () => {
    backend();
    const p = puente();
    const abrirChat = vi.fn();
    mensajeria.actual = { ...MENSAJERIA_VACIA, chats: [{ id: 'h1' }], abrirChat };
    const { rerender } = render(<Aplicacion />);
    await entrar();
    await screen.findByTitle('Ajustes');
    fireEvent.click(screen.getByTitle('Ajustes'));
    mensajeria.actual = { ...mensajeria.actual, chats: [{ id: 'h2' }] };
    rerender(<Aplicacion />);
    const registros = p.invocar.mock.calls.filter(([n]) => n === 'plugin:notification|register_listener');
    expect(registros).toHaveLength(1);
    const clic = p.canales[registros[0][1].handler.__canal - 1];
    act(() => clic({ actionId: 'default', extra: { threadId: 'h1' } }));
    expect(abrirChat).not.toHaveBeenCalled();
    act(() => clic({ actionId: 'default', extra: { threadId: 'h2' } }));
    expect(abrirChat).toHaveBeenCalledWith({ id: 'h2' });
    expect(document.querySelector('.settings')).toBeNull();
  });

  test('a later update shows the screen with "later"; "later" brings the shell back; the same version again returns', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backend({ guardada: sesion });
    let hay = null;
    puente({
      'plugin:updater|check': async () => hay,
      tolvek_copia_reemplazable: async () => true,
      tolvek_sesion_leer: async () => JSON.stringify({ ...sesion, refresh_token: 'r', expires_at: 1 }),
    });
    render(<Aplicacion />);
    await screen.findByTitle('Ajustes');
    fireEvent.click(screen.getByTitle('Ajustes'));
    hay = { rid: 9, version: '1.3.0' };
    await act(() => vi.advanceTimersByTimeAsync(30 * 60 * 1000));
    fireEvent.click(await screen.findByRole('button', { name: 'Más tarde' }));
    expect(document.querySelector('.settings')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(30 * 60 * 1000));
    expect(await screen.findByText('1.3.0')).toBeTruthy();
  });
});

describe('a render failure in the frame', () => {
  test('shows the recovery screen, signs nobody out and forgets nothing; reloading brings the signed-in shell back', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({ guardada: sesion });
    const p = puente({
      tolvek_sesion_leer: async () => JSON.stringify({ ...sesion, refresh_token: 'r', expires_at: 1 }),
    });
    const bomba = { armada: true };
    function Lista() {
      if (bomba.armada) throw new TypeError('x is not a function');
      return <section className="sidebar" />;
    }
    mensajeria.actual = { ...MENSAJERIA_VACIA, columnaLista: <Lista /> };
    render(
      <MarcoProtegido>
        <Aplicacion />
      </MarcoProtegido>,
    );
    expect(await screen.findByRole('heading', { name: 'No pudimos mostrar esta pantalla' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toMatch(
      /Tu sesión, tus chats guardados y lo que tenías por enviar siguen en este equipo/,
    );
    for (const n of ['tolvek_sesion_borrar', 'tolvek_cache_borrar', 'tolvek_cache_guardar'])
      expect(p.nombres()).not.toContain(n);
    bomba.armada = false;
    fireEvent.click(screen.getByRole('button', { name: 'Volver a cargar' }));
    expect(await screen.findByTitle('Ajustes')).toBeTruthy();
    expect(document.querySelector('.sidebar')).toBeTruthy();
    expect(screen.queryByLabelText('Contraseña')).toBeNull();
    expect(p.nombres()).not.toContain('tolvek_sesion_borrar');
  });
});
