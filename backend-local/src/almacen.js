// The backend's storage: uploads, signed links and the signed GET, under the access rules.
import { ErrorHttp } from './http.js';
import { cabecerasArchivo, decodificar, tipoServible } from './guardia.js';
import { analizarJson } from './servicio.js';

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;
// bytes of a whole key (bucket/path), as object stores bound it; the database's index could not take
// much longer ones
const LARGO_CLAVE = 1024;

export function crearAlmacen({ auth, guardia, pool, reglas }) {
  async function almacen({ req, url, cuerpo, claims, token }) {
    const metodo = req.method;
    const resto = url.pathname.slice('/storage/v1'.length);
    const error = (estado, codigo, mensaje) =>
      new ErrorHttp(estado, { statusCode: String(estado), error: codigo, message: mensaje });
    // bucket/path, each piece decoded once; empty, "." and ".." pieces and control characters are refused
    const partes = (pref) => {
      const invalida = () => error(400, 'invalid_key', 'Invalid key');
      const trozos = resto
        .slice(pref.length)
        .split('/')
        .map((x) => decodificar(x, invalida));
      if (
        trozos.length < 2 ||
        trozos.some((x) => x === '' || x === '.' || x === '..' || x.includes('/') || CONTROL.test(x))
      )
        throw invalida();
      if (Buffer.byteLength(trozos.join('/')) > LARGO_CLAVE) throw invalida();
      return { bucket: trozos[0], ruta: trozos.slice(1).join('/') };
    };
    const legible = (bucket, ruta) =>
      guardia.puede(claims, req.headers['x-skiro-institution-id'], 'interno.objeto_legible($1, $2)', [bucket, ruta]);
    const servir = async (bucket, ruta, extra) => {
      const r = await pool.query(
        `select o.tipo, o.datos, (select a.file_name from interno.archivos a where a.bucket = o.bucket and a.storage_path = o.ruta limit 1) as nombre
                                  from interno.objetos o where o.bucket = $1 and o.ruta = $2`,
        [bucket, ruta],
      );
      if (!r.rows.length) throw error(404, 'not_found', 'Object not found');
      const f = r.rows[0];
      return {
        estado: 200,
        cuerpo: f.datos,
        cabeceras: { ...cabecerasArchivo(f.tipo, f.nombre ?? ruta.split('/').pop()), ...extra },
      };
    };
    if (resto.startsWith('/object/sign/') && metodo === 'GET') {
      const { bucket, ruta } = partes('/object/sign/');
      const t = await auth.verificarTemporal(url.searchParams.get('token') ?? '');
      if (!t || t.url !== `${bucket}/${ruta}`) throw error(400, 'InvalidSignature', 'invalid signature');
      return servir(bucket, ruta, { 'Cache-Control': 'max-age=3600' });
    }
    if (token && !claims) throw error(400, 'InvalidJWT', 'jwt expired or invalid');
    if (!claims) throw error(400, 'Unauthorized', "headers must have required property 'authorization'");
    if (resto.startsWith('/object/sign/') && metodo === 'POST') {
      const { bucket, ruta } = partes('/object/sign/');
      const b = analizarJson(cuerpo) ?? {};
      const segundos = Number(b.expiresIn);
      if (!Number.isFinite(segundos) || segundos < 1)
        throw error(400, 'invalid_expiry', 'expiresIn must be a positive number');
      const r = await pool.query('select 1 from interno.objetos where bucket = $1 and ruta = $2', [bucket, ruta]);
      if (!r.rows.length || !(await legible(bucket, ruta))) throw error(404, 'not_found', 'Object not found');
      const firma = await auth.firmarTemporal({ url: `${bucket}/${ruta}` }, Math.min(segundos, 7 * 86400));
      return { estado: 200, cuerpo: { signedURL: `/object/sign/${bucket}/${ruta}?token=${firma}` } };
    }
    if (resto.startsWith('/object/authenticated/') && metodo === 'GET') {
      const { bucket, ruta } = partes('/object/authenticated/');
      if (!(await legible(bucket, ruta))) throw error(404, 'not_found', 'Object not found');
      return servir(bucket, ruta, {});
    }
    if (resto.startsWith('/object/') && (metodo === 'POST' || metodo === 'PUT')) {
      const { bucket, ruta } = partes('/object/');
      let datos = cuerpo,
        tipo = req.headers['content-type'] ?? 'application/octet-stream';
      if (/multipart\/form-data/i.test(tipo)) {
        const { analizarMultipart } = await import('./plataforma.js');
        const p = analizarMultipart(cuerpo, tipo).find((x) => x.archivo !== undefined || x.nombre === '');
        if (!p) throw error(400, 'invalid_body', 'no file part');
        datos = Buffer.from(p.datos);
        tipo = p.tipo ?? 'application/octet-stream';
      }
      if (!tipoServible(tipo)) throw error(400, 'invalid_mime_type', 'Invalid Content-Type');
      // under one's own message or in one's company's cloud folder; an object is replaced only by
      // the account that stored it
      const denegado = () => error(403, 'Unauthorized', 'new row violates row-level security policy');
      if (
        !(await guardia.puede(claims, req.headers['x-skiro-institution-id'], 'interno.objeto_escribible($1, $2)', [
          bucket,
          ruta,
        ]))
      )
        throw denegado();
      const reemplazar = metodo === 'PUT' || String(req.headers['x-upsert']) === 'true';
      const r = await pool.query(
        `insert into interno.objetos (bucket, ruta, tipo, datos, dueno) values ($1, $2, $3, $4, $5)
          on conflict (bucket, ruta) do ${
            reemplazar
              ? `update set tipo = excluded.tipo, datos = excluded.datos, creado = now()
            where ${reglas ? 'interno.objetos.dueno = excluded.dueno' : 'true'}`
              : 'nothing'
          } returning ruta`,
        [bucket, ruta, tipo, datos, claims.sub],
      );
      if (!r.rows.length) throw reemplazar ? denegado() : error(409, 'Duplicate', 'The resource already exists');
      return { estado: 200, cuerpo: { Key: `${bucket}/${ruta}`, Id: `${bucket}/${ruta}` } };
    }
    throw error(404, 'not_found', 'Not found');
  }

  return almacen;
}
