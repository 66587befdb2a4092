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

// Core schema, then each feature's schema file, then the change-feed triggers over all tables.
export async function crearEsquema(pool, base = aqui) {
  await pool.query(fs.readFileSync(path.join(aqui, 'esquema.sql'), 'utf8'));
  for (const archivo of archivosDe('esquema.d', '.sql', base)) {
    try {
      await pool.query(fs.readFileSync(archivo, 'utf8'));
    } catch (e) {
      e.message = `esquema.d/${path.basename(archivo)}: ${e.message}`;
      throw e;
    }
  }
  await pool.query(fs.readFileSync(path.join(aqui, 'cambios.sql'), 'utf8'));
}
