// The front end's one road to the backend and the platform API.
import { createClient } from '@supabase/supabase-js';
import { apiSkiro, claveBackend, soloEscritorio, urlBackend } from './ajustes.js';
import { ErrorPagina } from './fallos.js';
import { enEscritorio } from './puente.js';
import { _reiniciarCierre, escucharCierre } from './cierre.js';
import {
  _reiniciarSesionGuardada,
  revisarSesionGuardada,
  seguirPedidoDeSesion,
  sesionEnMemoria,
} from './sesionGuardada.js';

export const CLAVE_SESION = 'tolvek_sesion_skiro';
const CABECERA_EMPRESA = 'x-skiro-institution-id';

// The sign-in layer's error: only `codigo` is read by callers ("credenciales", "sin_perfil",
// "sin_red", "servidor", "sin_llavero" when the credential store cannot be used). The page's
// other failures are plain ErrorPagina.
export class ErrorPuente extends ErrorPagina {
  constructor(codigo, causa) {
    super(codigo, causa);
    this.name = 'ErrorPuente';
  }
}

// A desktop build without the bridge must not quietly write the refresh token to page
// storage: it refuses instead, and the sign-in fails with an unexpected error.
function almacenPaginaPermitido() {
  return !soloEscritorio;
}

export const almacenSesion = {
  async getItem(clave) {
    if (!enEscritorio()) {
      if (!almacenPaginaPermitido()) throw new ErrorPagina('sin_puente');
      return window.localStorage.getItem(clave);
    }
    if (clave !== CLAVE_SESION) return null;
    return sesionEnMemoria.getItem();
  },
  async setItem(clave, valor) {
    if (!enEscritorio()) {
      if (!almacenPaginaPermitido()) throw new ErrorPagina('sin_puente');
      window.localStorage.setItem(clave, valor);
      return;
    }
    if (clave !== CLAVE_SESION) return;
    await sesionEnMemoria.setItem(valor);
  },
  async removeItem(clave) {
    if (!enEscritorio()) {
      if (!almacenPaginaPermitido()) throw new ErrorPagina('sin_puente');
      window.localStorage.removeItem(clave);
      return;
    }
    if (clave !== CLAVE_SESION) return;
    await sesionEnMemoria.removeItem();
  },
};

let empresaActiva = null;

export function fijarEmpresaActiva(id) {
  empresaActiva = id ? String(id) : null;
}

export function empresaActual() {
  return empresaActiva;
}

// Whether the network answers, told by the requests that go out: one that fails for want of
// network (the test the outbox uses) says no at once; an answer of the tables or the platform
// API (what the screens and the outbox need, not only the sign-in service) says yes. The
// screens show their offline state from it without waiting for a load to give up.
const oyentesRed = new Set();

export function escucharRed(fn) {
  oyentesRed.add(fn);
  return () => {
    oyentesRed.delete(fn);
  };
}

function vigilarRed(pedido, cuentaComoRed = true) {
  return pedido.then(
    (respuesta) => {
      if (cuentaComoRed) for (const fn of [...oyentesRed]) fn(true);
      return respuesta;
    },
    (error) => {
      if (error?.name !== 'AbortError' && esErrorDeRed(error)) for (const fn of [...oyentesRed]) fn(false);
      throw error;
    },
  );
}

function urlDe(peticion) {
  if (typeof peticion === 'string') return peticion;
  if (typeof Request !== 'undefined' && peticion instanceof Request) return peticion.url;
  return String(peticion);
}

// Table queries and RPCs carry the active company; auth, storage and realtime never do.
// While a company is active (someone is signed in), a table query or RPC that would go out
// without the user's token (a renewal pending offline, a session just refused) is held back
// as a network failure: the anonymous answer (no rows, a refused write) would otherwise
// overwrite the cached list or turn queued texts into refused ones.
export function fetchBackend(peticion, opciones) {
  const url = urlDe(peticion);
  if (empresaActiva && url.startsWith(`${urlBackend}/rest/v1/`)) {
    const base =
      opciones?.headers ??
      (typeof Request !== 'undefined' && peticion instanceof Request ? peticion.headers : undefined);
    const cabeceras = new Headers(base);
    if (!conTokenDeUsuario(cabeceras)) return Promise.reject(new TypeError('Failed to fetch: no user session yet'));
    cabeceras.set(CABECERA_EMPRESA, empresaActiva);
    return vigilarRed(globalThis.fetch(peticion, { ...opciones, headers: cabeceras })).then(revisarSiRechazada);
  }
  const pedido = vigilarRed(globalThis.fetch(peticion, opciones), url.startsWith(`${urlBackend}/rest/v1/`));
  // a sign-in or renewal: its answer is the session the store must hold before the program ends
  return enEscritorio() && url.startsWith(`${urlBackend}/auth/v1/token`) ? seguirPedidoDeSesion(pedido) : pedido;
}

// The backend refused the held token or what it may do: another window may have signed in as
// someone else meanwhile, which the stored session tells.
function revisarSiRechazada(respuesta) {
  if ((respuesta?.status === 401 || respuesta?.status === 403) && enEscritorio()) revisarSesionGuardada();
  return respuesta;
}

function conTokenDeUsuario(cabeceras) {
  const valor = cabeceras.get('Authorization');
  if (valor == null) return true; // a caller of its own (tests, probes) that sets no bearer at all
  return valor !== `Bearer ${claveBackend}` && valor !== 'Bearer';
}

let cliente = null;

export function clienteBackend() {
  if (cliente) return cliente;
  const auth = {
    persistSession: true,
    storageKey: CLAVE_SESION,
    storage: almacenSesion,
    autoRefreshToken: true,
    detectSessionInUrl: false,
  };
  // One page in one window: nothing to exclude, and the browser's lock API would only add waits.
  if (enEscritorio()) {
    auth.lock = async (_nombre, _espera, operacion) => operacion();
    escucharCierre();
  }
  cliente = createClient(urlBackend, claveBackend, { global: { fetch: fetchBackend }, auth });
  return cliente;
}

// The bearer of a platform request: the token of the session held now. A request made for
// a session taken earlier (`para`: its `usuario`, the auth user's id) is refused once the window's auth
// user is another: it never goes out in the next user's name.
export function tokenPara(sesion, para) {
  const token = sesion?.access_token;
  if (!token) throw new ErrorPagina('session');
  if (para && (sesion.user?.id ?? null) !== para.usuario) throw new ErrorPagina('session');
  return token;
}

// `opciones.para`: the session the request was made for (see tokenPara).
export async function pedirApi(url, opciones = {}) {
  const texto = String(url);
  if (!texto.startsWith(`${apiSkiro}/`)) throw new ErrorPagina('skiro-api-url');
  const { data } = await clienteBackend().auth.getSession();
  const { para, ...resto } = opciones;
  const token = tokenPara(data?.session, para);
  const cabeceras = new Headers(resto.headers);
  cabeceras.set('Authorization', `Bearer ${token}`);
  if (empresaActiva) cabeceras.set(CABECERA_EMPRESA, empresaActiva);
  return vigilarRed(globalThis.fetch(texto, { ...resto, headers: cabeceras }));
}

const SENALES_DE_RED =
  /failed to fetch|networkerror|load failed|fetch failed|network|timed? ?out|econn|enotfound|authretryablefetcherror/i;

export function esErrorDeRed(valor) {
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return true;
  let texto;
  if (valor instanceof Error) texto = `${valor.name} ${valor.message}`;
  else if (valor != null && valor.message != null) texto = String(valor.message);
  else texto = valor == null ? '' : String(valor);
  // Plain objects shaped like errors (the client's own error values) carry their type in `name`.
  if (!(valor instanceof Error) && valor != null && typeof valor === 'object' && typeof valor.name === 'string') {
    texto = `${valor.name} ${texto}`;
  }
  return SENALES_DE_RED.test(texto);
}

const ESPERAS = [500, 1000, 2000];

export async function conReintentos(consulta) {
  for (let intento = 0; ; intento++) {
    let r;
    try {
      r = await consulta();
    } catch (error) {
      r = { data: null, error };
    }
    if (!r?.error || intento === 3) return r;
    await new Promise((fin) => setTimeout(fin, ESPERAS[intento]));
  }
}

export function sinReintentoPropio(consulta) {
  if (consulta && typeof consulta.retry === 'function') consulta.retry(false);
  return consulta;
}

export function datosDe(resultado) {
  if (resultado?.error) throw resultado.error;
  return resultado?.data;
}

// Tests only: forget the client and the company between cases.
export function _reiniciarParaPruebas() {
  cliente = null;
  empresaActiva = null;
  oyentesRed.clear();
  _reiniciarSesionGuardada();
  _reiniciarCierre();
}
