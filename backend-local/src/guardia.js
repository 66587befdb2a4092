// The file service, the platform API and the assistant decide what a caller may touch with the same
// rules as REST: a question runs in PostgreSQL with the caller's verified claims and company header,
// through the security-definer helpers of reglas.sql. Without rules (the benchmark) every question
// answers yes.
import { ErrorHttp } from './http.js';
import { enTransaccion } from './postgres.js';

export function crearGuardia({ pool, reglas = true }) {
  // fn(c) runs in one transaction that sees the caller as the rules do
  function bajo(claims, empresa, fn) {
    return enTransaccion(pool, async (c) => {
      await c.query("select set_config('request.jwt.claims', $1, true), set_config('request.headers', $2, true)", [
        JSON.stringify(claims ?? {}),
        JSON.stringify(typeof empresa === 'string' && empresa ? { 'x-skiro-institution-id': empresa } : {}),
      ]);
      return fn(c);
    });
  }

  // expr: one SQL boolean over the parameters, e.g. 'interno.mensaje_propio($1)'
  async function puede(claims, empresa, expr, params = []) {
    if (!reglas) return true;
    return bajo(
      claims,
      empresa,
      async (c) => (await c.query(`select coalesce((${expr}), false) as ok`, params)).rows[0].ok === true,
    );
  }

  return { bajo, puede, reglas };
}

// A path segment as the client encoded it; a broken escape is the caller's error, never a 500.
export function decodificar(s, error = () => new ErrorHttp(400, { error: 'invalid_path' })) {
  try {
    return decodeURIComponent(s);
  } catch {
    throw error();
  }
}

// A media type that a response header can carry back: type/subtype and parameters, in visible
// ASCII. Anything else is refused when it is stored, or the file could never be opened.
const TIPO = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+\/[!#$%&'*+.^_`|~0-9A-Za-z-]+(?:[ \t]*;[\t\x20-\x7e]*)?$/;
export const tipoServible = (tipo) => typeof tipo === 'string' && TIPO.test(tipo);

// How a stored file is served: as a download, unless it is an image or a sound the page shows
// itself; never sniffed, never run as a page of the API's origin.
const EN_LINEA = /^(image\/(png|jpe?g|gif|webp|bmp|avif)|audio\/[a-z0-9.+-]+)$/i;
export function cabecerasArchivo(tipo, nombre) {
  // eslint-disable-next-line no-control-regex
  const limpio = String(nombre ?? 'archivo').replace(/[\u0000-\u001f\u007f"\\]/g, '_') || 'archivo';
  const ascii = limpio.replace(/[^\x20-\x7e]/g, '_');
  const disposicion = EN_LINEA.test(
    String(tipo ?? '')
      .split(';')[0]
      .trim(),
  )
    ? 'inline'
    : 'attachment';
  return {
    'Content-Type': tipo || 'application/octet-stream',
    'Content-Disposition': `${disposicion}; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(limpio)}`,
    'X-Content-Type-Options': 'nosniff',
    'Content-Security-Policy': "default-src 'none'; sandbox",
  };
}
