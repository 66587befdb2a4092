// The stand-in's extension points: folders beside this file (or under another base, for the
// stand-in's own tests) whose files are taken in name order. esquema.d/*.sql run after the core
// schema; semilla.d/*.js seed a fixture's feature keys; demo.d/*.js amend the demo data;
// avisos.d/*.js send private notices after row changes.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const aqui = path.dirname(fileURLToPath(import.meta.url));

export const BASE_EXTENSIONES = aqui;

export function archivosDe(carpeta, extension, base = aqui) {
  const dir = path.join(base, carpeta);
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir)
    .filter((n) => n.endsWith(extension))
    .sort()
    .map((n) => path.join(dir, n));
}

// Each module's default export, in name order.
export async function modulosDe(carpeta, base = aqui) {
  const lista = [];
  for (const archivo of archivosDe(carpeta, '.js', base)) {
    const m = await import(pathToFileURL(archivo).href);
    if (typeof m.default !== 'function')
      throw new Error(`${carpeta}/${path.basename(archivo)}: falta la función por defecto`);
    lista.push({ nombre: path.basename(archivo), ejecutar: m.default });
  }
  return lista;
}

// The schema in the order it is made: the core's tables, the core's access rules, each feature's
// file (its tables and their rules), the rules switched on for every table (a feature table
// without a rule of its own stays closed, as on the hosted backend) and realtime's readers made
// from them, the change-feed triggers.
export function partesEsquema(base = aqui, reglas = true) {
  const leer = (a) => [path.relative(aqui, a), fs.readFileSync(a, 'utf8')];
  return [
    leer(path.join(aqui, 'esquema.sql')),
    ...(reglas ? [leer(path.join(aqui, 'reglas.sql'))] : []),
    ...archivosDe('esquema.d', '.sql', base).map((a) => [`esquema.d/${path.basename(a)}`, fs.readFileSync(a, 'utf8')]),
    ...(reglas ? [['proteger_tablas', 'select interno.proteger_tablas(); select interno.preparar_lectores();']] : []),
    leer(path.join(aqui, 'cambios.sql')),
  ];
}

// The whole text (for a lasting folder's fingerprint).
export function textoEsquema(base = aqui, reglas = true) {
  return partesEsquema(base, reglas)
    .map(([, t]) => t)
    .join('\n');
}

export async function crearEsquema(pool, base = aqui, reglas = true) {
  for (const [nombre, texto] of partesEsquema(base, reglas)) {
    try {
      await pool.query(texto);
    } catch (e) {
      e.message = `${nombre}: ${e.message}`;
      throw e;
    }
  }
}
