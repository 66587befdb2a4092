// The instance's database: a private PostgreSQL (in a lasting folder when one is given), its pool
// and, on a new database, the schema.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import pg from 'pg';
import { iniciarPostgres } from './postgres.js';
import { leerCatalogo } from './catalogo.js';
import { crearEsquema, textoEsquema } from './extensiones.js';

// A lasting folder keeps the database and the token key across runs. It is started afresh when
// it has never been completed or when the schema has changed since: `esquema.sha256` is written
// only once the schema (and the demo, when asked for) is in.
function prepararCarpeta(carpeta, esquema) {
  fs.mkdirSync(carpeta, { recursive: true, mode: 0o700 });
  const huella = crypto.createHash('sha256').update(esquema).digest('hex');
  const archivoHuella = path.join(carpeta, 'esquema.sha256');
  const anterior = fs.existsSync(archivoHuella) ? fs.readFileSync(archivoHuella, 'utf8').trim() : null;
  const habia = fs.existsSync(path.join(carpeta, 'postgres'));
  if (anterior !== huella) {
    fs.rmSync(path.join(carpeta, 'postgres'), { recursive: true, force: true });
    fs.rmSync(archivoHuella, { force: true });
  }
  const archivoSecreto = path.join(carpeta, 'secreto-jwt');
  if (!fs.existsSync(archivoSecreto)) fs.writeFileSync(archivoSecreto, crypto.randomBytes(32), { mode: 0o600 });
  return {
    secreto: fs.readFileSync(archivoSecreto),
    rehecha: habia && anterior !== huella,
    completar: () => fs.writeFileSync(archivoHuella, huella + '\n'),
  };
}

export async function iniciarBaseDatos({ carpeta, extensiones, reglas }) {
  // the access rules and the features' schema files are part of the schema: a lasting folder
  // made before a change in any of them is made again
  const esquema = textoEsquema(extensiones, reglas);
  const duradera = carpeta ? prepararCarpeta(carpeta, esquema) : null;
  const base = await iniciarPostgres({ carpeta });
  const nueva = !carpeta || base.nueva;
  const pool = new pg.Pool({ host: base.host, user: base.usuario, database: base.base, max: 24 });
  pool.on('error', () => {});
  const detener = async () => {
    await pool.end().catch(() => {});
    await base.detener();
  };
  try {
    if (nueva) await crearEsquema(pool, extensiones, reglas);
    const catalogo = await leerCatalogo(pool);
    return { base, pool, catalogo, nueva, duradera, detener };
  } catch (e) {
    await detener();
    throw e;
  }
}
