// Per-user offline cache: the chat list, the newest page of each opened chat,
// the outbox and the refused texts, and the chats' titles (a personal chat's is
// its partner's name, which only the backend can tell), kept in memory and
// written as one JSON text through the shell's encrypted cache commands.
import { codigoDe, intentar } from '../nucleo/fallos.js';
import { enEscritorio, invocarComando } from '../nucleo/puente.js';

export const MAX_FILAS_CHAT = 300;
export const LIMITE_BYTES = 15_728_640;
// Answers of the read command after which the file may be overwritten: there
// is no file, or it can never be read (other key, damaged, not ours).
const LECTURA_DEFINITIVA = new Set(['cache_no_valida', 'usuario_no_valido']);
const REINTENTO_CARGA_MS = [500, 1000, 2000, 5000, 10000, 30000];

let usuario = '';
let actual = cacheVacia();
let cadena = Promise.resolve();
// Saves still in the chain: with none, a read has nothing to wait for.
let guardadosEnCamino = 0;
// Until the user's file has been read, nothing is written: a save now could
// replace the outbox of the last session with a nearly empty record. Changes
// made meanwhile are kept and replayed on the loaded record.
let cargado = false;
let pendientes = [];
let generacion = 0;
let ultimoTexto = null;
// Whether the record changed since the last save was queued: a reload that brings what the
// record already holds neither writes nor serialises it.
let cambiado = false;
let temporizadorCarga = null;
const oyentes = new Set();
// A save of what the backend can give again (the chat list, a chat's page) waits until the
// screen that shows it has painted; one queued save of the whole record covers every such
// change made meanwhile.
let guardadoDiferido = null;
const ESPERA_MAX_GUARDADO_MS = 100;
// A read started ahead of the load (at start, beside the session's own read), so the cached
// list does not wait for the frame to render before its file is asked for. Taken once, by the
// next load of that user, and only while nothing was saved since it started.
let adelantada = null;
// User id → changes to that user's record made while another record was loaded (a send that
// ended after its user's session did): written to that user's own file, and replayed on that
// record when it loads in this page. Each change is one that may run twice.
const ajenos = new Map();
// Users whose own sign-out forgot their record in this page: late changes to it go with it.
const olvidados = new Set();

export function cacheVacia() {
  return { threads: [], messages: {}, queue: [], rejected: [], titles: {} };
}

function normalizar(valor) {
  const r = cacheVacia();
  if (!valor || typeof valor !== 'object' || Array.isArray(valor)) return r;
  if (Array.isArray(valor.threads)) r.threads = valor.threads;
  if (valor.messages && typeof valor.messages === 'object' && !Array.isArray(valor.messages)) {
    r.messages = valor.messages;
  }
  if (Array.isArray(valor.queue)) r.queue = valor.queue;
  if (Array.isArray(valor.rejected)) r.rejected = valor.rejected;
  if (valor.titles && typeof valor.titles === 'object' && !Array.isArray(valor.titles)) r.titles = valor.titles;
  return r;
}

function serializar(r) {
  return JSON.stringify({
    threads: r.threads,
    messages: r.messages,
    queue: r.queue,
    rejected: r.rejected,
    titles: r.titles,
  });
}

export function cacheActual() {
  return actual;
}

export function cacheCargada() {
  return cargado;
}

// Called with the record each time a load finishes (also a late one after retries).
export function escucharCache(fn) {
  oyentes.add(fn);
  return () => oyentes.delete(fn);
}

async function leer(id) {
  try {
    const texto = await invocarComando('tolvek_cache_leer', { userId: id });
    if (typeof texto !== 'string' || texto === '') return { ok: true, valor: cacheVacia() };
    try {
      // `texto`: what the file holds, so an unchanged record is not written back.
      return { ok: true, valor: normalizar(JSON.parse(texto)), texto };
    } catch {
      return { ok: true, valor: cacheVacia() };
    }
  } catch (e) {
    if (LECTURA_DEFINITIVA.has(codigoDe(e))) return { ok: true, valor: cacheVacia() };
    return { ok: false };
  }
}

// Starts reading that user's file now; none (or another load, or a forget) drops it.
export function adelantarCache(id) {
  adelantada = null;
  if (!id || !enEscritorio() || (cargado && usuario === id)) return undefined;
  // With no save on its way the read is asked now, before whatever its caller draws next.
  adelantada = { id, cadena, lectura: guardadosEnCamino ? cadena.then(() => leer(id)) : leer(id) };
  // Never fails: the read answers every failure itself.
  return adelantada.lectura.then(() => undefined);
}

function tomarAdelantada(id) {
  const a = adelantada;
  adelantada = null;
  return a && a.id === id && a.cadena === cadena ? a.lectura : null;
}

export async function cargarCache(id) {
  if (temporizadorCarga) clearTimeout(temporizadorCarga);
  temporizadorCarga = null;
  // The last user's waiting save goes into the chain now, before the record is replaced.
  if (guardadoDiferido) guardarCache();
  const mia = ++generacion;
  usuario = id || '';
  actual = cacheVacia();
  cargado = false;
  // What changed in this user's record while another was loaded goes on the record read now.
  pendientes = ajenos.get(usuario) ?? [];
  ajenos.delete(usuario);
  olvidados.delete(usuario);
  ultimoTexto = null;
  cambiado = false;
  if (!enEscritorio() || !usuario) {
    for (const cambio of pendientes) cambio(actual);
    pendientes = [];
    cargado = true;
    return actual;
  }
  // Saves queued before this load reach the file before it is read.
  await cadena;
  return intentarCarga(mia, 0);
}

async function intentarCarga(mia, intento) {
  if (mia !== generacion) return actual;
  const r = await (tomarAdelantada(usuario) ?? leer(usuario));
  if (mia !== generacion) return actual;
  if (!r.ok) {
    // A passing failure (key store locked, read error) must not empty the
    // file: stay unloaded and read again later.
    const espera = REINTENTO_CARGA_MS[Math.min(intento, REINTENTO_CARGA_MS.length - 1)];
    temporizadorCarga = setTimeout(() => {
      temporizadorCarga = null;
      intentarCarga(mia, intento + 1);
    }, espera);
    return actual;
  }
  const base = r.valor;
  ultimoTexto = r.texto ?? serializar(base);
  const cambios = pendientes;
  pendientes = [];
  for (const cambio of cambios) cambio(base);
  actual = base;
  cargado = true;
  cambiado = cambios.length > 0;
  if (cambiado) guardarCache();
  for (const fn of oyentes) {
    intentar('oyente de la caché', () => fn(actual)); // a listener's fault is its own
  }
  return actual;
}

// Drops the cached pages of the chats whose newest row is oldest until the
// text fits; the outbox and the refused texts are never dropped.
function recortar(limite) {
  const porAntiguedad = Object.entries(actual.messages)
    .map(([id, filas]) => [id, String(filas?.[filas.length - 1]?.created_at ?? '')])
    .sort((a, b) => (a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0));
  let texto = serializar(actual);
  for (const [id] of porAntiguedad) {
    if (bytes(texto) <= limite) return texto;
    delete actual.messages[id];
    texto = serializar(actual);
  }
  if (bytes(texto) > limite && actual.threads.length) {
    actual.threads = [];
    texto = serializar(actual);
  }
  return texto;
}

function bytes(texto) {
  // Three bytes per UTF-16 unit is the most UTF-8 can take; measure only near the limit.
  if (texto.length * 3 <= LIMITE_BYTES) return texto.length;
  return new TextEncoder().encode(texto).length;
}

function cancelarDiferido() {
  if (!guardadoDiferido) return;
  guardadoDiferido.cancelar();
  guardadoDiferido = null;
}

// After the next frame has painted (or a short while, where no frame comes: a hidden window).
function trasPintar(fn) {
  let hecho = false;
  const una = () => {
    if (hecho) return;
    hecho = true;
    clearTimeout(reserva);
    fn();
  };
  const reserva = setTimeout(una, ESPERA_MAX_GUARDADO_MS);
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(una, 0));
  return {
    cancelar: () => {
      hecho = true;
      clearTimeout(reserva);
    },
  };
}

function guardarLuego() {
  if (guardadoDiferido || !usuario || !enEscritorio() || !cargado) return;
  guardadoDiferido = trasPintar(() => {
    guardadoDiferido = null;
    guardarCache();
  });
}

export function guardarCache() {
  // Whole-record saves: this one also carries what a waiting save would have.
  cancelarDiferido();
  if (!usuario || !enEscritorio() || !cargado || !cambiado) return;
  cambiado = false;
  let texto = serializar(actual);
  if (bytes(texto) > LIMITE_BYTES) texto = recortar(LIMITE_BYTES);
  if (texto === ultimoTexto) return;
  ultimoTexto = texto;
  const id = usuario;
  const mia = generacion;
  guardadosEnCamino += 1;
  cadena = cadena
    .then(() => invocarComando('tolvek_cache_guardar', { userId: id, value: texto }))
    .catch((e) => {
      if (mia !== generacion || id !== usuario) return;
      // Not on disk: the next save writes the record again even if nothing else changes.
      if (ultimoTexto === texto) {
        ultimoTexto = null;
        cambiado = true;
      }
      if (codigoDe(e) === 'cache_demasiado_grande') {
        const limite = Math.floor(bytes(texto) * 0.8);
        const recortado = recortar(limite);
        if (recortado !== texto) {
          cambiado = true;
          guardarCache();
        }
      }
    })
    .finally(() => {
      guardadosEnCamino -= 1;
    });
}

// Resolves once every change made so far has been handed to the shell (or its save failed):
// what waited for a painted frame is saved now.
export function cacheEnDisco() {
  guardarCache();
  return cadena;
}

// `fn` changes the record and answers false when it found nothing to change. `de`: whose
// record it is (the loaded one's user unless told).
function cambiar(fn, { luego = false, de = usuario } = {}) {
  if (de !== usuario) {
    cambiarAjeno(de, fn);
    return;
  }
  const hubo = fn(actual) !== false;
  if (!cargado && usuario) pendientes.push(fn);
  if (!hubo) return;
  cambiado = true;
  if (luego) guardarLuego();
  else guardarCache();
}

// A change to the record of a user whose record is not the loaded one: read, changed and
// written back through the same chain as every save, so it lands between that user's own saves
// and before that user's next load reads the file.
function cambiarAjeno(id, fn) {
  if (!id || olvidados.has(id)) return;
  if (!ajenos.has(id)) ajenos.set(id, []);
  ajenos.get(id).push(fn);
  if (!enEscritorio()) return;
  guardadosEnCamino += 1;
  // Not written (unreadable now, a failed save): kept for that user's next load in this page.
  const escribir = async () => {
    // Taken by a load of that user meanwhile, or written with an earlier change: done.
    const cambios = ajenos.get(id);
    if (!cambios?.includes(fn)) return;
    const r = await leer(id);
    if (!r.ok) return;
    for (const cambio of cambios) cambio(r.valor);
    await invocarComando('tolvek_cache_guardar', { userId: id, value: serializar(r.valor) });
    const resto = (ajenos.get(id) ?? []).filter((c) => !cambios.includes(c));
    if (resto.length) ajenos.set(id, resto);
    else ajenos.delete(id);
  };
  cadena = cadena
    .then(() => intentar('cambio en la caché de otro usuario', escribir))
    .finally(() => {
      guardadosEnCamino -= 1;
    });
}

// Same JSON text, key order included, without writing it.
function iguales(a, b) {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object' || Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (let i = 0; i < ka.length; i++) {
    if (ka[i] !== kb[i] || !iguales(a[ka[i]], b[kb[i]])) return false;
  }
  return true;
}

export function quitarFirmas(valor) {
  if (Array.isArray(valor)) return valor.map(quitarFirmas);
  if (valor && typeof valor === 'object') {
    const copia = {};
    for (const [k, v] of Object.entries(valor)) {
      if (/(signed_url|local_cache_path)/i.test(k)) continue;
      copia[k] = quitarFirmas(v);
    }
    return copia;
  }
  return valor;
}

function filaSinFirmas(fila) {
  const meta = fila?.metadata;
  let content = fila.content;
  if (meta && typeof meta === 'object' && meta.attachment_signed_url) {
    content =
      fila.message_type === 'image'
        ? ''
        : '📎 [' + (meta.file_name == null ? 'Archivo' : String(meta.file_name)) + '](#)';
  }
  return quitarFirmas({ ...fila, content, metadata: meta == null ? null : meta });
}

function entradaSinFirmas(entrada) {
  const e = { id: entrada.id, threadId: entrada.threadId, content: entrada.content };
  if (entrada.reply) e.reply = filaSinFirmas(entrada.reply);
  return e;
}

export function guardarChats(chats, ids) {
  const filas = (chats || []).map((c) => quitarFirmas(c));
  const dentro = new Set(ids || []);
  cambiar(
    (r) => {
      let hubo = !iguales(r.threads, filas);
      r.threads = filas;
      for (const id of Object.keys(r.messages)) {
        if (!dentro.has(id)) {
          delete r.messages[id];
          hubo = true;
        }
      }
      const cola = r.queue.filter((e) => dentro.has(e.threadId));
      const rechazados = r.rejected.filter((e) => dentro.has(e.threadId));
      hubo ||= cola.length !== r.queue.length || rechazados.length !== r.rejected.length;
      r.queue = cola;
      r.rejected = rechazados;
      return hubo;
    },
    { luego: true },
  );
}

// Chat id → title, as the last list load resolved them.
export function guardarTitulos(titulos) {
  const nuevos = { ...titulos };
  cambiar(
    (r) => {
      if (iguales(r.titles, nuevos)) return false;
      r.titles = nuevos;
      return true;
    },
    { luego: true },
  );
}

export function guardarMensajesChat(chatId, filas) {
  const copias = (filas || [])
    .filter((f) => f?.message_type !== 'ai_ask_combined')
    .slice(-MAX_FILAS_CHAT)
    .map(filaSinFirmas);
  cambiar(
    (r) => {
      if (iguales(r.messages[chatId], copias)) return false;
      r.messages[chatId] = copias;
      return true;
    },
    { luego: true },
  );
}

// `de`, here and below: the user whose outbox it is, when that may no longer be the loaded one.
export function encolarEnvio(entrada, de = usuario) {
  const e = entradaSinFirmas(entrada);
  cambiar(
    (r) => {
      if (!r.queue.some((x) => x.id === e.id)) r.queue.push(e);
    },
    { de },
  );
}

export function quitarDeCola(id, de = usuario) {
  cambiar(
    (r) => {
      r.queue = r.queue.filter((x) => x.id !== id);
    },
    { de },
  );
}

// A queued text corrected before it left: the entry keeps its id, so it is still stored once.
// False when the entry has already left the queue.
export function cambiarEnCola(id, contenido) {
  if (!actual.queue.some((x) => x.id === id)) return false;
  cambiar((r) => {
    const e = r.queue.find((x) => x.id === id);
    if (e) e.content = contenido;
  });
  return true;
}

export function rechazarEnvio(entrada, de = usuario) {
  const e = entradaSinFirmas(entrada);
  cambiar(
    (r) => {
      if (!r.rejected.some((x) => x.id === e.id)) r.rejected.push(e);
      const filas = r.messages[e.threadId];
      if (Array.isArray(filas)) r.messages[e.threadId] = filas.filter((f) => f.id !== e.id);
    },
    { de },
  );
}

export function quitarRechazado(id) {
  cambiar((r) => {
    r.rejected = r.rejected.filter((x) => x.id !== id);
  });
}

export async function borrarCache() {
  const anterior = usuario;
  // The file goes: what waited to be saved goes with it.
  cancelarDiferido();
  adelantada = null;
  generacion += 1;
  if (temporizadorCarga) clearTimeout(temporizadorCarga);
  temporizadorCarga = null;
  usuario = '';
  actual = cacheVacia();
  cargado = false;
  pendientes = [];
  ultimoTexto = null;
  cambiado = false;
  if (anterior) {
    ajenos.delete(anterior);
    olvidados.add(anterior);
  }
  await cadena;
  if (enEscritorio() && anterior) {
    // the next sign-in overwrites it
    await intentar('borrado de la caché', invocarComando('tolvek_cache_borrar', { userId: anterior }));
  }
}
