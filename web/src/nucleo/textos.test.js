import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  SECCIONES,
  diccionarioPlano,
  diccionarioSecciones,
  elegirIdioma,
  fuentesDeTextos,
  guardarIdioma,
  idiomas,
  textoPlano,
  traducir,
} from './textos.js';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

function conNavegador(lang) {
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(lang);
}

describe('elegirIdioma', () => {
  test.each([
    ['en-US', 'en'],
    ['es-MX', 'es'],
    ['es-ES', 'es-ES'],
    ['zh-TW', 'zh'],
    ['fr-CA', 'fr'],
    ['pt-BR', 'es'],
    ['de', 'es'],
    ['ES-es', 'es'],
    ['it', 'it'],
  ])('nothing stored, browser %s → %s', (nav, esperado) => {
    conNavegador(nav);
    expect(elegirIdioma()).toBe(esperado);
  });

  test('a stored choice wins; an unknown stored value is passed over and left in place', () => {
    conNavegador('en-US');
    localStorage.setItem('tolvek_idioma', 'fr');
    expect(elegirIdioma()).toBe('fr');
    localStorage.setItem('tolvek_idioma', 'de');
    expect(elegirIdioma()).toBe('en');
    expect(localStorage.getItem('tolvek_idioma')).toBe('de');
  });

  test('choosing writes the code; start alone never writes', () => {
    conNavegador('en-US');
    elegirIdioma();
    expect(localStorage.getItem('tolvek_idioma')).toBeNull();
    guardarIdioma('it');
    expect(localStorage.getItem('tolvek_idioma')).toBe('it');
  });
});

describe('lookups', () => {
  test('section lookup falls back to es, then to the key; flat lookup to es, then nothing', () => {
    expect(traducir('zh', 'comun', 'signIn')).toBe('登录');
    expect(traducir('zh', 'chat', 'clave_que_no_existe')).toBe('clave_que_no_existe');
    expect(textoPlano('fr', 'clave_que_no_existe')).toBe('');
    expect(textoPlano('en', 'languageName')).toBe('English');
    expect(textoPlano('es', 'languageName')).toBe('Español (Costa Rica)');
  });

  test('each language names itself', () => {
    expect(idiomas.map((i) => textoPlano(i, 'languageName'))).toEqual([
      'Español (Costa Rica)',
      'Español (España)',
      'English',
      'Italiano',
      'Français',
      '中文',
    ]);
  });
});

// Every dictionary file of every feature, and every key the code looks up.
const src = resolve(process.cwd(), 'src');

function fuentes(dir) {
  return readdirSync(dir).flatMap((n) => {
    const ruta = join(dir, n);
    if (statSync(ruta).isDirectory()) return fuentes(ruta);
    return /\.(jsx?|mjs)$/.test(n) && !/\.test\.jsx?$/.test(n) && n !== 'textos.js' ? [ruta] : [];
  });
}

function clavesUsadas() {
  const usadas = [];
  const patrones = [
    [/\btextoChat\(\s*'([A-Za-z0-9_]+)'/g, 'chat'],
    [/\btextoComun\(\s*'([A-Za-z0-9_]+)'/g, 'comun'],
    [/\btextoPlano\(\s*(?:[A-Za-z.[\]]+\s*,\s*)?'([A-Za-z0-9_]+)'/g, 'plano'],
    [/\btraducir\([^,]+,\s*'(chat|comun)',\s*'([A-Za-z0-9_]+)'/g, null],
    // Components of the messaging features receive textoChat as `t`.
    [/\bt\(\s*'([A-Za-z0-9_]+)'/g, 'chat'],
  ];
  for (const archivo of fuentes(src)) {
    const texto = readFileSync(archivo, 'utf8');
    for (const [re, seccion] of patrones) {
      for (const m of texto.matchAll(re)) {
        usadas.push(seccion ? { seccion, clave: m[1], archivo } : { seccion: m[1], clave: m[2], archivo });
      }
    }
    // Keys chosen from a table of comun keys (sign-in failures) or flat keys in ternaries.
    for (const m of texto.matchAll(/textoPlano\(\s*[a-zA-Z]+\s*\?\s*'([A-Za-z0-9_]+)'\s*:\s*'([A-Za-z0-9_]+)'/g)) {
      usadas.push({ seccion: 'plano', clave: m[1], archivo }, { seccion: 'plano', clave: m[2], archivo });
    }
  }
  return usadas;
}

describe('dictionaries', () => {
  const partes = Object.entries(fuentesDeTextos);

  test('at least the frame dictionary is found', () => {
    expect(partes.map(([r]) => r)).toContain('../marco/textos.js');
  });

  test.each(partes)('%s: the six languages carry the same keys and no empty text', (_ruta, parte) => {
    expect(Object.keys(parte).sort()).toEqual([...idiomas].sort());
    for (const seccion of SECCIONES) {
      const base = Object.keys(parte.es[seccion] ?? {}).sort();
      for (const idioma of idiomas) {
        const d = parte[idioma][seccion] ?? {};
        expect(Object.keys(d).sort(), `${idioma}.${seccion}`).toEqual(base);
        for (const [k, v] of Object.entries(d)) {
          expect(typeof v === 'string' && v.trim() !== '', `${idioma}.${seccion}.${k}`).toBe(true);
        }
      }
    }
  });

  test('no key is defined by two features', () => {
    const visto = new Map();
    const repetidas = [];
    for (const [ruta, parte] of partes) {
      for (const seccion of SECCIONES) {
        for (const k of Object.keys(parte.es[seccion] ?? {})) {
          const id = `${seccion}.${k}`;
          if (visto.has(id)) repetidas.push(`${id} (${visto.get(id)}, ${ruta})`);
          visto.set(id, ruta);
        }
      }
    }
    expect(repetidas).toEqual([]);
  });

  test('every key looked up in the code exists', () => {
    const usadas = clavesUsadas();
    expect(usadas.length).toBeGreaterThan(20);
    const faltan = usadas
      .filter(({ seccion, clave }) =>
        seccion === 'plano' ? !(clave in diccionarioPlano.es) : !(clave in diccionarioSecciones.es[seccion]),
      )
      .map(({ seccion, clave, archivo }) => `${seccion}.${clave} in ${relative(src, archivo)}`);
    expect(faltan).toEqual([]);
  });
});

test('the conversation filter tabs have distinct names in every language', () => {
  for (const idioma of idiomas) {
    const nombres = ['labelAll', 'labelMessages', 'labelTasks', 'labelFiles', 'chat_filter_log'].map((k) =>
      traducir(idioma, 'chat', k),
    );
    expect(new Set(nombres).size, idioma).toBe(nombres.length);
  }
});
