// The dictionaries of every feature, merged, and their lookups.
// Each src/<feature>/textos.js exports by default { es, 'es-ES', en, it, fr, zh }, every
// language holding { chat: {...}, comun: {...}, plano: {...} }. A key lives in one feature only.
import { intentar } from './fallos.js';

export const idiomas = ['es', 'es-ES', 'en', 'it', 'fr', 'zh'];
export const SECCIONES = ['chat', 'comun', 'plano'];
const CLAVE_IDIOMA = 'tolvek_idioma';

const modulos = import.meta.glob(['../**/textos.js', '!./textos.js'], { eager: true, import: 'default' });

export function unirDiccionarios(partes) {
  const unido = {};
  for (const idioma of idiomas) {
    unido[idioma] = { chat: {}, comun: {}, plano: {} };
    for (const parte of partes) {
      for (const seccion of SECCIONES) Object.assign(unido[idioma][seccion], parte?.[idioma]?.[seccion]);
    }
  }
  return unido;
}

export const fuentesDeTextos = modulos;
const todo = unirDiccionarios(Object.values(modulos));

// { lang: { chat, comun } } and { lang: flat } as the rest of the front end names them.
export const diccionarioSecciones = Object.fromEntries(
  idiomas.map((i) => [i, { chat: todo[i].chat, comun: todo[i].comun }]),
);
export const diccionarioPlano = Object.fromEntries(idiomas.map((i) => [i, todo[i].plano]));

function tiene(objeto, clave) {
  return objeto != null && Object.prototype.hasOwnProperty.call(objeto, clave);
}

export function traducir(idioma, seccion, clave) {
  const propio = diccionarioSecciones[idioma]?.[seccion];
  if (tiene(propio, clave)) return propio[clave];
  const base = diccionarioSecciones.es[seccion];
  if (tiene(base, clave)) return base[clave];
  return clave;
}

export function textoPlano(idioma, clave) {
  const propio = diccionarioPlano[idioma];
  if (tiene(propio, clave)) return propio[clave];
  if (tiene(diccionarioPlano.es, clave)) return diccionarioPlano.es[clave];
  return '';
}

// The shorthands bound to a language; the same functions for the same language, so that
// hooks depending on them only rerun when the language changes.
const ligados = new Map();
export function textosDe(idioma) {
  let t = ligados.get(idioma);
  if (!t) {
    t = Object.freeze({
      textoChat: (clave) => traducir(idioma, 'chat', clave),
      textoComun: (clave) => traducir(idioma, 'comun', clave),
      textoPlano: (clave) => textoPlano(idioma, clave),
    });
    ligados.set(idioma, t);
  }
  return t;
}

export function textoChat(idioma, clave) {
  return traducir(idioma, 'chat', clave);
}

export function textoComun(idioma, clave) {
  return traducir(idioma, 'comun', clave);
}

function leerAlmacen(clave) {
  try {
    return window.localStorage.getItem(clave);
  } catch {
    return null;
  }
}

export function elegirIdioma() {
  const guardado = leerAlmacen(CLAVE_IDIOMA);
  if (guardado != null && idiomas.includes(guardado)) return guardado;
  const navegador = typeof navigator !== 'undefined' ? (navigator.language ?? '') : '';
  if (idiomas.includes(navegador)) return navegador;
  const primario = navegador.split('-')[0];
  if (idiomas.includes(primario)) return primario;
  return 'es';
}

export function guardarIdioma(idioma) {
  // Storage refused: the choice lasts for this run only.
  intentar('idioma guardado', () => window.localStorage.setItem(CLAVE_IDIOMA, idioma));
}
