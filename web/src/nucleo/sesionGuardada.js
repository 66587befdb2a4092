// The session text in the shell. The credential store is read once per page and the text is
// then kept here; every change the auth client makes (sign-in, renewal, sign-out) is written
// through. Other windows of the same system user share the store, so it is looked at again
// where that matters (`revisarSesionGuardada`): before this page overwrites or removes it,
// when the held token is about to be renewed (another window of the same user may have
// renewed the shared session first: its refresh token is then the live one), when the window
// comes back to the front and when the backend refuses the held token. A store that now holds
// another user's session makes this page drop its own at once: it neither sends under the
// other user's token nor writes its own over theirs, and tells its listeners (the window then
// signs itself out of the screen). A store emptied after it held this page's session (the same
// person signed out in another window) is dropped the same way: that sign-out ended the session
// on the server too, and this page must not write it back.
import { ErrorPagina, intentar } from './fallos.js';
import { invocarComando } from './puente.js';

// A little more than the auth client's own margin before it renews (three 30 s ticks).
const ANTES_DE_VENCER_MS = 120_000;
const ENTRE_REVISIONES_MS = 10_000;

function estadoNuevo() {
  return {
    leida: false,
    texto: null,
    lectura: null,
    // why this page dropped its session because of another window: 'otra_cuenta' or 'cerrada_fuera'
    soltada: null,
    // whether the store is known to hold this page's session (read back, or written by it)
    enAlmacen: false,
    // signed out while the program ends: nothing may write a session back
    cerrada: false,
    revision: null,
    revisadaEn: 0,
    escritura: null,
  };
}

let estado = estadoNuevo();
const avisos = new Set();

// Session work that must reach the store before the program may end: a sign-in or renewal on
// its way (the backend may already have rotated the refresh token its answer carries) and
// every store write. The program asks the page on closing and waits for it (see cierre.js).
let enCurso = 0;
const alQuedarQuieta = new Set();
const esperanEscritura = new Set();

function trabajoDeSesion() {
  enCurso += 1;
  let hecho = false;
  return () => {
    if (hecho) return;
    hecho = true;
    enCurso -= 1;
    if (enCurso === 0) {
      for (const fn of [...alQuedarQuieta]) fn();
      alQuedarQuieta.clear();
    }
  };
}

// Resolves once no session work is on its way.
export function sesionQuieta() {
  return enCurso === 0 ? Promise.resolve() : new Promise((ok) => alQuedarQuieta.add(ok));
}

// Held from a token request's start until its session is in the store: an answer with a
// session is followed by the auth client's write (or, should it drop the answer, by nothing:
// then the bound lets go).
const ESPERA_ESCRITURA_MS = 5_000;
export function seguirPedidoDeSesion(pedido) {
  const soltar = trabajoDeSesion();
  pedido.then(
    (respuesta) => {
      if (!respuesta?.ok) return soltar();
      const fin = () => {
        clearTimeout(reloj);
        esperanEscritura.delete(fin);
        soltar();
      };
      const reloj = setTimeout(fin, ESPERA_ESCRITURA_MS);
      esperanEscritura.add(fin);
    },
    () => soltar(),
  );
  return pedido;
}

// A store write takes over the holds of the answers it saves.
function escrituraDeSesion() {
  const soltar = trabajoDeSesion();
  for (const fn of [...esperanEscritura]) fn();
  return soltar;
}

function sesionDe(texto) {
  if (!texto) return null;
  try {
    const s = JSON.parse(texto);
    return s && typeof s === 'object' ? s : null;
  } catch {
    return null;
  }
}

function usuarioDe(texto) {
  const id = sesionDe(texto)?.user?.id;
  return typeof id === 'string' && id ? id : null;
}

function venceEn(texto) {
  return Number(sesionDe(texto)?.expires_at) * 1000 || 0;
}

async function leerAlmacen() {
  return (await invocarComando('tolvek_sesion_leer')) ?? null;
}

function primeraLectura() {
  if (estado.leida) return Promise.resolve(estado.texto);
  if (!estado.lectura) {
    const e = estado;
    e.lectura = leerAlmacen().then(
      (texto) => {
        // A write that came while the read was on its way is newer than what it found.
        if (!e.leida) {
          e.texto = texto;
          e.leida = true;
          e.enAlmacen = Boolean(usuarioDe(texto));
          e.revisadaEn = Date.now();
        }
        e.lectura = null;
        return e.texto;
      },
      (fallo) => {
        e.lectura = null;
        throw fallo;
      },
    );
  }
  return estado.lectura;
}

function soltar(motivo) {
  estado.soltada = motivo;
  estado.texto = null;
  estado.enAlmacen = false;
  for (const fn of [...avisos]) {
    // one listener's failure does not keep the others from hearing it
    intentar('aviso de sesión soltada', () => fn(motivo));
  }
}

// What the store's text means for the held session: another user's drops it, and so does an
// empty store that held it (signed out in another window); the same user's with a later expiry
// (renewed by another window) replaces it.
function compararConGuardada(guardada) {
  const propio = usuarioDe(estado.texto);
  if (!propio) return;
  if (!guardada) {
    if (estado.enAlmacen) soltar('cerrada_fuera');
    return;
  }
  const suyo = usuarioDe(guardada);
  if (!suyo) return;
  if (suyo !== propio) soltar('otra_cuenta');
  else {
    estado.enAlmacen = true;
    if (guardada !== estado.texto && venceEn(guardada) > venceEn(estado.texto)) estado.texto = guardada;
  }
}

// Looks at the store again; answers true when it held another user's session or had been
// emptied elsewhere (this page's session is then dropped and the listeners told). A failed
// read changes nothing.
export function revisarSesionGuardada() {
  if (!estado.leida || estado.soltada || !usuarioDe(estado.texto)) return Promise.resolve(false);
  if (estado.revision) return estado.revision;
  const e = estado;
  const antes = e.texto;
  e.revision = leerAlmacen()
    .then(
      (guardada) => {
        e.revisadaEn = Date.now();
        // This page wrote meanwhile: what it holds is newer than what was read.
        if (estado !== e || e.texto !== antes) return false;
        compararConGuardada(guardada);
        return Boolean(e.soltada);
      },
      () => false,
    )
    .finally(() => {
      e.revision = null;
    });
  return e.revision;
}

// Calls `fn(motivo)` when this page dropped its session because of another window:
// 'otra_cuenta' (another user's session is stored now) or 'cerrada_fuera' (the store was
// emptied: signed out elsewhere). Returns the unsubscribe.
export function alCambiarCuentaGuardada(fn) {
  avisos.add(fn);
  return () => avisos.delete(fn);
}

async function guardar(valor) {
  // Signed out as the program ends: a renewal answered late must not put the session back.
  if (estado.cerrada) return;
  const propio = usuarioDe(estado.texto);
  if (propio && usuarioDe(valor) === propio) {
    // A renewal of the held session is never written over another user's sign-in, nor back
    // into a store that another window of the same person emptied by signing out.
    // the write below answers for the store
    const guardada = await intentar('lectura del llavero antes de escribir', leerAlmacen);
    if (guardada !== undefined && usuarioDe(estado.texto) === propio) {
      const suyo = usuarioDe(guardada);
      if (suyo && suyo !== propio) {
        soltar('otra_cuenta');
        throw new ErrorPagina('sesion_de_otra_cuenta');
      }
      if (!guardada && estado.enAlmacen) {
        soltar('cerrada_fuera');
        throw new ErrorPagina('sesion_cerrada_fuera');
      }
    }
  }
  // Held even when the store refuses it: the page goes on with the session it was given.
  estado.texto = valor;
  estado.leida = true;
  estado.soltada = null;
  const e = estado;
  const escritura = invocarComando('tolvek_sesion_guardar', { value: valor });
  // settles either way: its caller below answers for a refusal
  const hecha = Promise.allSettled([escritura]);
  e.escritura = hecha;
  try {
    await escritura;
    if (e.texto === valor) e.enAlmacen = Boolean(usuarioDe(valor));
  } catch (fallo) {
    // Not in the store: an empty store later says nothing about another window.
    if (e.texto === valor) e.enAlmacen = false;
    throw fallo;
  } finally {
    if (e.escritura === hecha) e.escritura = null;
  }
}

async function borrar() {
  // Once the store holds another user's session, or another window emptied it, this page
  // holds none of its own.
  const propio = estado.soltada ? null : usuarioDe(estado.texto);
  estado.texto = null;
  estado.leida = true;
  estado.enAlmacen = false;
  // A page with no session of its own has nothing to remove: every sign-in starts with this
  // removal, and whatever the store holds is another window's (another user's, above), or is
  // written over by the sign-in.
  if (!propio) return;
  // the removal below answers for the store
  const guardada = await intentar('lectura del llavero antes de borrar', leerAlmacen);
  // Nothing stored (another window signed out): nothing to remove. A failed read still removes.
  if (guardada === null) return;
  const suyo = usuarioDe(guardada);
  if (suyo && suyo !== propio) return;
  await invocarComando('tolvek_sesion_borrar');
}

export const sesionEnMemoria = {
  async getItem() {
    if (estado.soltada || estado.cerrada) return null;
    // A session being written is handed out once the store holds it (or refused it).
    if (estado.escritura) await estado.escritura;
    const texto = await primeraLectura();
    const cerca = texto && venceEn(texto) - Date.now() < ANTES_DE_VENCER_MS;
    if (cerca && Date.now() - estado.revisadaEn >= ENTRE_REVISIONES_MS) await revisarSesionGuardada();
    return estado.soltada || estado.cerrada ? null : estado.texto;
  },

  async setItem(valor) {
    const soltar = escrituraDeSesion();
    try {
      await guardar(valor);
    } finally {
      soltar();
    }
  },

  async removeItem() {
    const soltar = escrituraDeSesion();
    try {
      await borrar();
    } finally {
      soltar();
    }
  },
};

// A sign-out that the program's end cuts short is finished here, without the network: the
// stored session goes (unless the store holds another user's now) and nothing may write one
// back before the process ends. The server-side logout may never have gone out; the session
// is in no store on this computer either way.
export async function cerrarSesionAlSalir() {
  estado.cerrada = true;
  const soltarTrabajo = escrituraDeSesion();
  try {
    // A write of this session still on its way lands first; the removal then takes it.
    if (estado.escritura) await estado.escritura;
    await borrar();
  } finally {
    soltarTrabajo();
  }
}

// Tests only.
export function _reiniciarSesionGuardada() {
  estado = estadoNuevo();
  avisos.clear();
  for (const fn of [...esperanEscritura]) fn();
  enCurso = 0;
  alQuedarQuieta.clear();
}
