// The stand-in's extension points: folders beside this file (or under another base, for the
// stand-in's own tests) whose files are taken in name order. esquema.d/*.sql run after the core
// schema; semilla.d/*.js seed a fixture's feature keys; demo.d/*.js amend the demo data.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const aqui = path.dirname(fileURLToPath(import.meta.url));

export const BASE_EXTENSIONES = aqui;

export function archivosDe(carpeta, extension, base = aqui) {
  const dir = path.join(base, carpeta);
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).filter((n) => n.endsWith(extension)).sort().map((n) => path.join(dir, n));
}

// Each module's default export, in name order.
export async function modulosDe(carpeta, base = aqui) {
  const lista = [];
  for (const archivo of archivosDe(carpeta, '.js', base)) {
    const m = await import(pathToFileURL(archivo).href);
    if (typeof m.default !== 'function') throw new Error(`${carpeta}/${path.basename(archivo)}: falta la función por defecto`);
    lista.push({ nombre: path.basename(archivo), ejecutar: m.default });
  }
  return lista;
}

// The schema's files in the order crearEsquema runs them: the core schema, the access rules (their
// helpers serve the features' own policies), each feature's schema file, the change-feed triggers
// over all tables; then every table is guarded.
function archivosEsquema(base, reglas) {
  return [
    path.join(aqui, 'esquema.sql'),
    ...(reglas ? [path.join(aqui, 'reglas.sql')] : []),
    ...archivosDe('esquema.d', '.sql', base),
    path.join(aqui, 'cambios.sql'),
  ];
}
const PROTEGER = 'select interno.proteger_tablas();';

// The whole schema's text as crearEsquema runs it (for a lasting folder's fingerprint).
export function textoEsquema(base = aqui, { reglas = true } = {}) {
  return archivosEsquema(base, reglas).map((a) => fs.readFileSync(a, 'utf8')).join('\n') + (reglas ? '\n' + PROTEGER : '');
}

export async function crearEsquema(pool, base = aqui, { reglas = true } = {}) {
  for (const archivo of archivosEsquema(base, reglas)) {
    try {
      await pool.query(fs.readFileSync(archivo, 'utf8'));
    } catch (e) {
      e.message = `${path.relative(aqui, archivo)}: ${e.message}`;
      throw e;
    }
  }
  if (reglas) await pool.query(PROTEGER);
}
