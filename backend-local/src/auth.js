// Password and refresh-token grants, logout and the user endpoint, with JWT access tokens signed by
// a key made when the instance starts (or kept with a lasting database).
import crypto from 'node:crypto';
import { promisify } from 'node:util';
import { SignJWT, jwtVerify } from 'jose';
import { enTransaccion } from './postgres.js';

const scrypt = promisify(crypto.scrypt);
// Lower than a production cost: these accounts exist for a local test instance only.
const COSTE = { N: 4096, r: 8, p: 1 };

export class ErrorAuth extends Error {
  constructor(estado, codigo, mensaje) {
    super(mensaje);
    this.estado = estado;
    this.cuerpo = { code: estado, error_code: codigo, msg: mensaje };
  }
}

export async function cifrarClave(clave) {
  const sal = crypto.randomBytes(16);
  const h = await scrypt(clave, sal, 32, COSTE);
  return `scrypt$${sal.toString('base64')}$${h.toString('base64')}`;
}

async function claveCorrecta(clave, guardada) {
  const [tipo, sal, h] = String(guardada).split('$');
  if (tipo !== 'scrypt') return false;
  const calc = await scrypt(String(clave), Buffer.from(sal, 'base64'), 32, COSTE);
  const esperado = Buffer.from(h, 'base64');
  return esperado.length === calc.length && crypto.timingSafeEqual(calc, esperado);
}

const iso = (v) => (v ? new Date(v).toISOString() : null);

// `secreto`: the signing key; a kept demo database passes its own so sessions outlive a restart.
export function crearAuth({ pool, emisor, secreto = crypto.randomBytes(32) }) {
  const kid = crypto.createHash('sha256').update(secreto).digest('hex').slice(0, 12);
  let duracion = 3600;
  // A used refresh token presented again within this many seconds (two tabs, a retried request)
  // answers with the session's current token; later, the session ends.
  let reuso = 10;

  function usuarioPublico(u) {
    const datosId = { email: u.email, email_verified: true, phone_verified: false, sub: u.id };
    return {
      id: u.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: u.email,
      email_confirmed_at: iso(u.created_at),
      phone: '',
      confirmed_at: iso(u.created_at),
      last_sign_in_at: iso(u.last_sign_in_at),
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: { ...u.user_metadata, ...datosId },
      identities: [
        {
          identity_id: crypto
            .createHash('sha256')
            .update('identidad:' + u.id)
            .digest('hex')
            .replace(/^(.{8})(.{4})(.{4})(.{4})(.{12}).*$/, '$1-$2-$3-$4-$5'),
          id: u.id,
          user_id: u.id,
          identity_data: datosId,
          provider: 'email',
          last_sign_in_at: iso(u.last_sign_in_at),
          created_at: iso(u.created_at),
          updated_at: iso(u.created_at),
          email: u.email,
        },
      ],
      created_at: iso(u.created_at),
      updated_at: iso(u.last_sign_in_at ?? u.created_at),
      is_anonymous: false,
    };
  }

  async function firmar(u, sesion) {
    const ahora = Math.floor(Date.now() / 1000);
    const exp = ahora + duracion;
    const usuario = usuarioPublico(u);
    const token = await new SignJWT({
      email: u.email,
      phone: '',
      app_metadata: usuario.app_metadata,
      user_metadata: usuario.user_metadata,
      role: 'authenticated',
      aal: 'aal1',
      amr: [{ method: 'password', timestamp: ahora }],
      session_id: sesion,
      is_anonymous: false,
    })
      .setProtectedHeader({ alg: 'HS256', typ: 'JWT', kid })
      .setSubject(u.id)
      .setAudience('authenticated')
      .setIssuer(emisor())
      .setIssuedAt(ahora)
      .setExpirationTime(exp)
      .sign(secreto);
    return { token, exp, usuario };
  }

  async function sesionNueva(cliente, u, sesion) {
    const refresh = crypto.randomBytes(12).toString('base64url');
    await cliente.query('insert into interno.tokens_refresco (token, sesion) values ($1, $2)', [refresh, sesion]);
    const { token, exp, usuario } = await firmar(u, sesion);
    return {
      access_token: token,
      token_type: 'bearer',
      expires_in: duracion,
      expires_at: exp,
      refresh_token: refresh,
      user: usuario,
      weak_password: null,
    };
  }

  // A token is good while its signature holds, it has not expired and its session still exists
  // (a sign-out or a revoked session ends its access tokens too).
  async function firma(token) {
    if (!token) return null;
    try {
      return (await jwtVerify(token, secreto, { audience: 'authenticated', algorithms: ['HS256'] })).payload;
    } catch {
      return null;
    }
  }

  async function verificar(token) {
    const payload = await firma(token);
    return payload && (await sesionViva(payload)) ? payload : null;
  }

  const conCliente = (fn) => enTransaccion(pool, fn);

  async function iniciarSesion(email, clave) {
    if (typeof email !== 'string' || typeof clave !== 'string' || !email || !clave) {
      throw new ErrorAuth(400, 'validation_failed', 'missing email or phone');
    }
    return conCliente(async (c) => {
      const r = await c.query('select * from interno.usuarios_auth where lower(email) = lower($1)', [email.trim()]);
      const u = r.rows[0];
      if (!u || !(await claveCorrecta(clave, u.clave)))
        throw new ErrorAuth(400, 'invalid_credentials', 'Invalid login credentials');
      const act = await c.query('update interno.usuarios_auth set last_sign_in_at = now() where id = $1 returning *', [
        u.id,
      ]);
      const s = await c.query('insert into interno.sesiones (usuario) values ($1) returning id', [u.id]);
      return sesionNueva(c, act.rows[0], s.rows[0].id);
    });
  }

  async function renovar(refresh) {
    if (typeof refresh !== 'string' || !refresh)
      throw new ErrorAuth(400, 'validation_failed', 'refresh_token required');
    return conCliente(async (c) => {
      const r = await c.query(
        `update interno.tokens_refresco set revocado = true, revocado_en = now()
                                where token = $1 and not revocado returning sesion`,
        [refresh],
      );
      if (!r.rows.length) {
        const usado = await c.query(
          'select sesion, revocado_en > now() - make_interval(secs => $2) as reciente from interno.tokens_refresco where token = $1 for update',
          [refresh, reuso],
        );
        if (!usado.rows.length)
          throw new ErrorAuth(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
        const { sesion, reciente } = usado.rows[0];
        const vigente =
          reciente &&
          (
            await c.query(
              'select token from interno.tokens_refresco where sesion = $1 and not revocado order by creado desc limit 1',
              [sesion],
            )
          ).rows[0];
        if (vigente) {
          const u = await c.query(
            `select u.* from interno.sesiones s join interno.usuarios_auth u on u.id = s.usuario where s.id = $1`,
            [sesion],
          );
          const { token, exp, usuario } = await firmar(u.rows[0], sesion);
          return {
            access_token: token,
            token_type: 'bearer',
            expires_in: duracion,
            expires_at: exp,
            refresh_token: vigente.token,
            user: usuario,
            weak_password: null,
          };
        }
        // Presented again later: the token leaked. The whole session ends, every token with it.
        await c.query('delete from interno.sesiones where id = $1', [sesion]);
        return { revocada: sesion };
      }
      const u = await c.query(
        `select u.* from interno.sesiones s join interno.usuarios_auth u on u.id = s.usuario where s.id = $1`,
        [r.rows[0].sesion],
      );
      return sesionNueva(c, u.rows[0], r.rows[0].sesion);
    }).then((x) => {
      if (x.revocada) avisarFin([x.revocada]);
      if (x.revocada) throw new ErrorAuth(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
      return x;
    });
  }

  // who must know when sessions end (realtime drops what they joined)
  const alTerminar = [];
  const avisarFin = (ids) => {
    if (ids.length) for (const f of alTerminar) f(ids);
  };

  async function sesionViva(claims) {
    if (!claims?.session_id) return false;
    const r = await pool.query('select 1 from interno.sesiones where id = $1', [claims.session_id]);
    return r.rows.length > 0;
  }

  async function usuario(claims) {
    if (!claims) throw new ErrorAuth(401, 'no_authorization', 'This endpoint requires a valid Bearer token');
    if (!(await sesionViva(claims)))
      throw new ErrorAuth(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
    const r = await pool.query('select * from interno.usuarios_auth where id = $1', [claims.sub]);
    if (!r.rows.length) throw new ErrorAuth(403, 'user_not_found', 'User from sub claim in JWT does not exist');
    return usuarioPublico(r.rows[0]);
  }

  async function salir(claims, alcance) {
    if (!claims) throw new ErrorAuth(401, 'no_authorization', 'This endpoint requires a valid Bearer token');
    let r;
    if (alcance === 'global')
      r = await pool.query('delete from interno.sesiones where usuario = $1 returning id', [claims.sub]);
    else if (alcance === 'others')
      r = await pool.query('delete from interno.sesiones where usuario = $1 and id <> $2 returning id', [
        claims.sub,
        claims.session_id,
      ]);
    else r = await pool.query('delete from interno.sesiones where id = $1 returning id', [claims.session_id]);
    avisarFin(r.rows.map((x) => x.id));
  }

  async function crearUsuario({ id, email, clave, metadata = {} }) {
    const r = await pool.query(
      `insert into interno.usuarios_auth (id, email, clave, user_metadata)
                                values (coalesce($1, gen_random_uuid()), $2, $3, $4) returning id`,
      [id ?? null, email, await cifrarClave(clave), metadata],
    );
    return r.rows[0].id;
  }

  // A full session for a user, as a password sign-in would give: what tests use to act as someone.
  async function sesionDe(email) {
    return conCliente(async (c) => {
      const r = await c.query('select * from interno.usuarios_auth where lower(email) = lower($1)', [email]);
      if (!r.rows.length) throw new ErrorAuth(404, 'user_not_found', 'User not found');
      const s = await c.query('insert into interno.sesiones (usuario) values ($1) returning id', [r.rows[0].id]);
      return sesionNueva(c, r.rows[0], s.rows[0].id);
    });
  }

  return {
    iniciarSesion,
    renovar,
    usuario,
    salir,
    verificar,
    firma,
    crearUsuario,
    sesionDe,
    alTerminarSesiones: (f) => alTerminar.push(f),
    fijarDuracion(segundos) {
      duracion = Math.max(1, Math.floor(segundos));
    },
    fijarReuso(segundos) {
      reuso = Math.max(0, Number(segundos) || 0);
    },
    reuso: () => reuso,
    duracion: () => duracion,
    async firmarTemporal(datos, segundos) {
      return new SignJWT(datos)
        .setProtectedHeader({ alg: 'HS256' })
        .setIssuedAt()
        .setExpirationTime(Math.floor(Date.now() / 1000) + segundos)
        .sign(secreto);
    },
    async verificarTemporal(token) {
      try {
        return (await jwtVerify(token, secreto, { algorithms: ['HS256'] })).payload;
      } catch {
        return null;
      }
    },
  };
}
