// @ts-check
// The front-end features that plug into the messaging core. Each lives in web/src/<feature>/
// and declares itself in its ranuras.js (default export); the page hands the core the ordered
// list of web/src/funciones.js. An entry is:
//   { id, textos, estadoInicial, cargarConversacion, alCambiarChat, antesDeEnviar,
//     despuesDeEnviar, acciones, ranuras }
// Only `id` is required. See docs/ARCHITECTURE.md for each field.
import { CATALOGO } from './catalogo.js';
import { intentar } from '../nucleo/fallos.js';

/**
 * @typedef {import('./almacen.js').EstadoMensajeria} EstadoMensajeria
 * @typedef {import('./catalogo.js').Chat} Chat
 * @typedef {import('./catalogo.js').Fila} Fila
 *
 * What a feature's operations and slots get: the core's store and actions, its own slice, and
 * every feature's bound operations.
 * @typedef {object} ContextoFuncion
 * @property {string} id  the feature's id
 * @property {{ leer: () => EstadoMensajeria, poner: Function, reemplazar: Function, suscribir: Function }} almacen
 * @property {Record<string, any>} m  the core's actions (its state is read through sel)
 * @property {{ textos?: { textoChat: (k: string) => string, textoComun: (k: string) => string, textoPlano: (k: string) => string }, mostrarToast?: Function }} entorno
 * @property {Record<string, Record<string, Function>>} acciones  feature id → its bound operations
 * @property {() => any} leer  the feature's own slice
 * @property {(cambio: object | ((previo: any) => object)) => void} poner  merges into its own slice
 * @property {(panel: string) => void} [setPanelActivo]
 * @property {(texto: string) => void} [mostrarToast]
 *
 * A feature's entry (the default export of its ranuras.js).
 * @typedef {object} EntradaFuncion
 * @property {string} id  its key: estado.funciones[id], ctx.acciones[id]
 * @property {object} [textos]  { es, 'es-ES', en, it, fr, zh }, each { chat, comun, plano }
 * @property {object | ((previo?: any) => object)} [estadoInicial]  the slice at start and user change; on chat change called with the previous slice
 * @property {(chat: Chat, ctx: ContextoFuncion) => Promise<object | undefined>} [cargarConversacion]  a part merged into the slice if still the latest load
 * @property {(chat: Chat | null, ctx: ContextoFuncion) => (void | (() => void))} [alCambiarChat]  may return what runs when that chat closes
 * @property {(envio: { chat: Chat, texto: string }, ctx: ContextoFuncion) => any} [antesDeEnviar]  a snapshot taken before the send awaits
 * @property {(fila: Fila, foto: any, ctx: ContextoFuncion & { chat: Chat }) => any} [despuesDeEnviar]  with the stored row
 * @property {Record<string, (ctx: ContextoFuncion, ...args: any[]) => any>} [acciones]  operations for everyone: ctx.acciones[id][name](...args)
 * @property {Record<string, Function> | ((ctx: ContextoFuncion) => Record<string, Function>)} [ranuras]  slot name (catalogo.js) → contribution
 */

const CAMPOS = new Set([
  'id',
  'textos',
  'estadoInicial',
  'cargarConversacion',
  'alCambiarChat',
  'antesDeEnviar',
  'despuesDeEnviar',
  'acciones',
  'ranuras',
]);

function revisarEntrada(f, vistas) {
  if (!f || typeof f.id !== 'string' || !/^[a-z][a-zA-Z0-9]*$/.test(f.id)) {
    throw new Error(`función sin id válido: ${JSON.stringify(f?.id)}`);
  }
  if (vistas.has(f.id)) throw new Error(`función «${f.id}» registrada dos veces`);
  vistas.add(f.id);
  for (const k of Object.keys(f)) if (!CAMPOS.has(k)) throw new Error(`función «${f.id}»: campo desconocido «${k}»`);
}

function revisarRanuras(id, ranuras, ocupadas) {
  for (const [nombre, valor] of Object.entries(ranuras || {})) {
    const decl = CATALOGO[nombre];
    if (!decl) throw new Error(`función «${id}»: ranura desconocida «${nombre}»`);
    if (typeof valor !== 'function')
      throw new Error(`función «${id}»: la ranura «${nombre}» no es una función ni un componente`);
    if ((decl.tipo === 'operacion' || decl.tipo === 'selector') && ocupadas.has(nombre)) {
      throw new Error(`ranura «${nombre}» llenada por «${ocupadas.get(nombre)}» y por «${id}»`);
    }
    ocupadas.set(nombre, id);
  }
}

const vacia = () => ({});

// A switchboard over the given entries. `conectar` binds it to one messaging store; until then
// no slot is filled.
/** @param {EntradaFuncion[]} entradas */
export function crearTablero(entradas = []) {
  const vistas = new Set();
  for (const f of entradas) revisarEntrada(f, vistas);
  const funciones = [...entradas];
  let ranuras = new Map(); // nombre → [{ id, valor }]
  let contextos = new Map(); // id → contexto of the feature
  const limpiezas = new Map(); // id → cleanup of alCambiarChat
  const inicial = (f, previo) =>
    typeof f.estadoInicial === 'function' ? f.estadoInicial(previo) : { ...(f.estadoInicial ?? vacia()) };

  const tablero = {
    funciones,
    // Binds every feature to the store and the core's actions; returns the slot table.
    conectar(comun) {
      const ocupadas = new Map();
      const tabla = new Map();
      contextos = new Map();
      const acciones = {};
      for (const f of funciones) {
        const ctx = {
          ...comun,
          id: f.id,
          acciones,
          leer: () => comun.almacen.leer().funciones[f.id],
          poner: (cambio) =>
            comun.almacen.poner('funciones', (x) => ({
              [f.id]: { ...x[f.id], ...(typeof cambio === 'function' ? cambio(x[f.id]) : cambio) },
            })),
        };
        contextos.set(f.id, ctx);
        comun.almacen.reemplazar('funciones', f.id, inicial(f));
        acciones[f.id] = Object.fromEntries(
          Object.entries(f.acciones ?? {}).map(([k, fn]) => [k, (...a) => fn(ctx, ...a)]),
        );
      }
      for (const f of funciones) {
        const ctx = contextos.get(f.id);
        const propias = typeof f.ranuras === 'function' ? f.ranuras(ctx) : f.ranuras;
        revisarRanuras(f.id, propias, ocupadas);
        for (const [nombre, valor] of Object.entries(propias || {})) {
          if (!tabla.has(nombre)) tabla.set(nombre, []);
          tabla.get(nombre).push({ id: f.id, valor });
        }
      }
      ranuras = tabla;
      return tablero;
    },
    hay: (nombre) => {
      if (!CATALOGO[nombre]) throw new Error(`ranura desconocida «${nombre}»`);
      return ranuras.has(nombre);
    },
    // The single contribution of an "operacion" or "selector" slot, or undefined.
    una(nombre) {
      const decl = CATALOGO[nombre];
      if (!decl) throw new Error(`ranura desconocida «${nombre}»`);
      return ranuras.get(nombre)?.[0]?.valor;
    },
    // Every contribution of a slot, in registration order.
    todas(nombre) {
      if (!CATALOGO[nombre]) throw new Error(`ranura desconocida «${nombre}»`);
      return ranuras.get(nombre) ?? [];
    },
    // Calls every contribution of an "evento" slot; one failing does not stop the others.
    emitir(nombre, ...args) {
      for (const { valor } of tablero.todas(nombre)) {
        intentar(`«${nombre}» de una función`, () => valor(...args)); // a feature's failure stays its own
      }
    },
    contexto: (id) => contextos.get(id),

    // ---- hooks, always in registration order ----
    // Start, user change, sign-out: every slice back to its initial value.
    reiniciar(almacen) {
      for (const f of funciones) {
        limpiezas.get(f.id)?.();
        limpiezas.delete(f.id);
        almacen.reemplazar('funciones', f.id, inicial(f));
      }
    },
    // Another chat (or none) opens: each slice reset (estadoInicial gets the previous slice
    // to keep what is not about the chat), then alCambiarChat; its return value, a function,
    // runs when that chat closes.
    cambiarChat(almacen, chat) {
      for (const f of funciones) {
        limpiezas.get(f.id)?.();
        limpiezas.delete(f.id);
        almacen.reemplazar('funciones', f.id, inicial(f, almacen.leer().funciones[f.id]));
      }
      for (const f of funciones) {
        if (!f.alCambiarChat) continue;
        // on failure the chat opens without this feature's extras
        const fin = intentar(`alCambiarChat de «${f.id}»`, () => f.alCambiarChat(chat, contextos.get(f.id)));
        if (typeof fin === 'function') limpiezas.set(f.id, fin);
      }
    },
    // Each feature's part of a conversation load, started together with the core's own.
    // Resolves to [[id, partial slice]]; a feature's failure gives no partial.
    cargarConversacion(chat) {
      return Promise.all(
        funciones
          .filter((f) => f.cargarConversacion)
          .map((f) =>
            Promise.resolve()
              .then(() => intentar(`carga de «${f.id}»`, () => f.cargarConversacion(chat, contextos.get(f.id))))
              .then((parcial) => [f.id, parcial]),
          ),
      );
    },
    aplicarCarga(resultados) {
      for (const [id, parcial] of resultados)
        if (parcial && typeof parcial === 'object') contextos.get(id)?.poner(parcial);
    },
    // The send pipeline: snapshots taken when the user sends...
    antesDeEnviar(envio) {
      const fotos = {};
      for (const f of funciones) {
        if (!f.antesDeEnviar) continue;
        fotos[f.id] = intentar(`antesDeEnviar de «${f.id}»`, () => f.antesDeEnviar(envio, contextos.get(f.id)));
      }
      return fotos;
    },
    // ...given back with the stored row, whatever chat is open by then.
    despuesDeEnviar(fila, fotos, envio) {
      for (const f of funciones) {
        if (!f.despuesDeEnviar) continue;
        // the row is stored; the feature's step fails alone
        intentar(`despuesDeEnviar de «${f.id}»`, () =>
          f.despuesDeEnviar(fila, fotos[f.id], { ...contextos.get(f.id), ...envio }),
        );
      }
    },
  };
  return tablero;
}
