// Realtime endpoint, protocol 2.0.0: JSON array text frames, binary user broadcasts (kind 3 in,
// kind 4 out), postgres_changes from the change feed, private channels, heartbeats.
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';
import { crearGuardia } from './guardia.js';

const KIND_PUSH = 3,
  KIND_BROADCAST = 4,
  JSON_ENC = 1;

// "col=op.value" row filters of a binding
function analizarFiltro(filtro, tabla) {
  if (filtro == null || filtro === '') return null;
  const m = String(filtro).match(/^([A-Za-z_][A-Za-z0-9_]*)=(eq|neq|lt|lte|gt|gte|in)\.(.*)$/s);
  if (!m || !tabla.columnas.has(m[1])) return undefined;
  let valor = m[3];
  if (m[2] === 'in') {
    const lista = valor.replace(/^\(/, '').replace(/\)$/, '');
    valor = lista === '' ? [] : lista.split(',').map((v) => v.trim().replace(/^"(.*)"$/, '$1'));
  }
  return { columna: m[1], op: m[2], valor };
}

function cumple(f, fila) {
  if (!f) return true;
  if (!fila) return false;
  const v = fila[f.columna];
  if (v === undefined) return false;
  const s = v === null ? 'null' : typeof v === 'object' ? JSON.stringify(v) : String(v);
  const cmp = () => {
    const a = Number(s),
      b = Number(f.valor);
    if (s !== '' && !Number.isNaN(a) && !Number.isNaN(b)) return a - b;
    return s < f.valor ? -1 : s > f.valor ? 1 : 0;
  };
  switch (f.op) {
    case 'eq':
      return s === f.valor;
    case 'neq':
      return s !== f.valor;
    case 'lt':
      return cmp() < 0;
    case 'lte':
      return cmp() <= 0;
    case 'gt':
      return cmp() > 0;
    case 'gte':
      return cmp() >= 0;
    case 'in':
      return f.valor.includes(s);
    default:
      return false;
  }
}

export function crearRealtime({ auth, clave, catalogo, pool, registrar, reglas = true }) {
  const guardia = crearGuardia({ pool, reglas });
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
  const conexiones = new Set();
  const opciones = { anteriorCompleto: false };

  function enviar(ws, marco) {
    if (ws.readyState === 1) ws.send(typeof marco === 'string' ? marco : JSON.stringify(marco));
  }

  // Private topics: "chat:usuario:<id>" belongs to the person whose account is signed in (while
  // that person is enabled); "chat_typing_<chat id>" to the chat's members (in any of their
  // companies); no other private topic is granted to anyone.
  async function puedePrivado(claims, nombre) {
    if (!claims?.sub) return false;
    const escribiendo = nombre.match(/^chat_typing_([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/i);
    if (escribiendo)
      return guardia.puede(claims, null, '$1::uuid = any ((select interno.mis_chats())::uuid[])', [escribiendo[1]]);
    const m = nombre.match(/^chat:usuario:(.+)$/);
    if (!m) return false;
    if (!reglas) {
      const r = await pool.query('select 1 from qo_users where id::text = $1 and auth_id = $2', [m[1], claims.sub]);
      return r.rows.length > 0;
    }
    return guardia.puede(claims, null, '$1 = any ((select interno.mis_usuarios())::text[])', [m[1]]);
  }

  // Ends one joined channel: the client is told why, then phx_close, and nothing more reaches it.
  function cerrarCanal(ws, estado, topic, canal, mensaje) {
    if (estado.canales.get(topic) !== canal) return;
    estado.canales.delete(topic);
    enviar(ws, [
      canal.joinRef,
      null,
      topic,
      'system',
      { message: mensaje, status: 'error', extension: 'system', channel: topic.replace(/^realtime:/, '') },
    ]);
    enviar(ws, [canal.joinRef, canal.joinRef, topic, 'phx_close', {}]);
  }

  function cadaCanal(fn) {
    for (const { ws, estado } of [...conexiones])
      for (const [topic, canal] of [...estado.canales]) fn(ws, estado, topic, canal);
  }

  // A channel lives as long as its token: one that expires without a fresh access_token ends, as
  // hosted realtime ends it.
  const vigilancia = setInterval(() => {
    const ahora = Date.now() / 1000;
    cadaCanal((ws, estado, topic, canal) => {
      if (canal.claims?.exp !== undefined && canal.claims.exp <= ahora)
        cerrarCanal(ws, estado, topic, canal, 'Token has expired');
    });
  }, 500);
  vigilancia.unref?.();
  const vigente = (claims) => !!claims?.sub && !(claims.exp <= Date.now() / 1000);

  // Rights to a private topic end when the membership or the person behind them does (a member
  // removed, a person or company disabled): every private channel is asked again after such a change.
  const TABLAS_DE_DERECHOS = new Set(['chat_thread_members', 'qo_users', 'qo_user_institutions', 'qo_institutions']);
  async function revisarPrivados() {
    const privados = [];
    cadaCanal((ws, estado, topic, canal) => canal.privado && privados.push([ws, estado, topic, canal]));
    for (const [ws, estado, topic, canal] of privados) {
      const sigue = await puedePrivado(canal.claims, topic.replace(/^realtime:/, '')).catch(() => false);
      if (!sigue)
        cerrarCanal(ws, estado, topic, canal, 'Unauthorized: You no longer have permissions to this Channel topic');
    }
  }

  async function credencial(token) {
    if (!token || token === clave) return null;
    const c = await auth.verificar(token);
    if (!c) throw new Error('Invalid JWT');
    return c;
  }

  async function unirse(ws, estado, [joinRef, ref, topic, , payload]) {
    const responder = (status, response) => enviar(ws, [joinRef, ref, topic, 'phx_reply', { status, response }]);
    const config = payload?.config ?? {};
    let claims;
    try {
      claims = await credencial(payload?.access_token ?? estado.token);
    } catch {
      return responder('error', { reason: 'Invalid JWT: the token is expired or its signature is wrong' });
    }
    const nombre = topic.replace(/^realtime:/, '');
    // bounds per socket, far above what the application joins
    if (!estado.canales.has(topic) && estado.canales.size >= 200)
      return responder('error', { reason: 'Too many channels on this connection' });
    if ((config.postgres_changes ?? []).length > 50)
      return responder('error', { reason: 'Too many postgres_changes bindings' });
    if (config.private) {
      if (!(await puedePrivado(claims, nombre)))
        return responder('error', {
          reason: 'Unauthorized: You do not have permissions to read from this Channel topic: ' + nombre,
        });
    }
    const bindings = [];
    for (const b of config.postgres_changes ?? []) {
      const tabla = catalogo.tablas.get(b?.table);
      const filtro = tabla ? analizarFiltro(b.filter, tabla) : undefined;
      if (
        (b?.schema ?? 'public') !== 'public' ||
        !tabla ||
        filtro === undefined ||
        !['*', 'INSERT', 'UPDATE', 'DELETE'].includes(b.event)
      ) {
        return responder('error', { reason: `Invalid postgres_changes binding: ${JSON.stringify(b)}` });
      }
      if (!claims) return responder('error', { reason: 'Unauthorized: sign in to receive database changes' });
      bindings.push({
        id: crypto.randomInt(1, 2 ** 31),
        event: b.event,
        schema: 'public',
        table: b.table,
        filter: b.filter,
        _f: filtro,
      });
    }
    estado.canales.set(topic, {
      joinRef,
      claims,
      privado: !!config.private,
      bindings,
      yo: !!config.broadcast?.self,
      ack: !!config.broadcast?.ack,
    });
    responder('ok', {
      postgres_changes: bindings.map(({ id, event, schema, table, filter }) => ({
        id,
        event,
        schema,
        table,
        ...(filter !== undefined ? { filter } : {}),
      })),
    });
    if (bindings.length) {
      enviar(ws, [
        joinRef,
        null,
        topic,
        'system',
        { message: 'Subscribed to PostgreSQL', status: 'ok', extension: 'postgres_changes', channel: nombre },
      ]);
    }
  }

  // A private topic and a public channel of the same name are different channels.
  function relevar(origen, topic, event, carga, binaria, privado) {
    for (const { ws, estado } of conexiones) {
      const canal = estado.canales.get(topic);
      if (!canal || canal.privado !== privado) continue;
      if (privado && !vigente(canal.claims)) continue;
      if (ws === origen && !estado.canales.get(topic)?.yo) continue;
      if (binaria) {
        const t = Buffer.from(topic),
          e = Buffer.from(event);
        ws.readyState === 1 &&
          ws.send(Buffer.concat([Buffer.from([KIND_BROADCAST, t.length, e.length, 0, 0]), t, e, carga]));
      } else {
        enviar(ws, [null, null, topic, 'broadcast', { type: 'broadcast', event, payload: carga }]);
      }
    }
  }

  function binario(ws, estado, buf) {
    if (buf.length < 7 || buf[0] !== KIND_PUSH) return;
    const [, lJoin, lRef, lTopic, lEvento, lMeta, cod] = buf;
    let o = 7;
    const leer = (n) => {
      const s = buf.subarray(o, o + n).toString('utf8');
      o += n;
      return s;
    };
    const joinRef = leer(lJoin),
      ref = leer(lRef),
      topic = leer(lTopic),
      evento = leer(lEvento);
    leer(lMeta);
    if (o > buf.length) return;
    const datos = buf.subarray(o);
    const canal = estado.canales.get(topic);
    if (!canal)
      return enviar(ws, [
        joinRef || null,
        ref || null,
        topic,
        'phx_reply',
        { status: 'error', response: { reason: 'unmatched topic' } },
      ]);
    if (cod === JSON_ENC) {
      let carga;
      try {
        carga = JSON.parse(datos.toString('utf8'));
      } catch {
        return;
      }
      relevar(ws, topic, evento, carga, false, canal.privado);
    } else {
      relevar(ws, topic, evento, Buffer.from(datos), true, canal.privado);
    }
    if (canal.ack && ref) enviar(ws, [joinRef || null, ref, topic, 'phx_reply', { status: 'ok', response: {} }]);
  }

  async function texto(ws, estado, datos) {
    let m;
    try {
      m = JSON.parse(datos);
    } catch {
      return;
    }
    if (!Array.isArray(m) || m.length !== 5) return;
    const [joinRef, ref, topic, evento, payload] = m;
    if (typeof topic !== 'string' || typeof evento !== 'string') return;
    const ok = (response = {}) => enviar(ws, [joinRef, ref, topic, 'phx_reply', { status: 'ok', response }]);
    if (topic === 'phoenix' && evento === 'heartbeat') return ok();
    if (evento === 'phx_join') return unirse(ws, estado, m);
    const canal = estado.canales.get(topic);
    if (!canal)
      return enviar(ws, [
        joinRef,
        ref,
        topic,
        'phx_reply',
        { status: 'error', response: { reason: 'unmatched topic' } },
      ]);
    switch (evento) {
      case 'phx_leave':
        estado.canales.delete(topic);
        ok();
        return enviar(ws, [joinRef, joinRef, topic, 'phx_close', {}]);
      case 'access_token': {
        const c = await auth.verificar(payload?.access_token);
        if (c && (!canal.claims || canal.claims.sub === c.sub)) {
          canal.claims = c;
          estado.token = payload.access_token;
        }
        return;
      }
      case 'broadcast':
        relevar(ws, topic, payload?.event, payload?.payload, false, canal.privado);
        if (canal.ack) ok();
        return;
      case 'presence':
        return ok();
      default:
        return ok();
    }
  }

  function manejarUpgrade(req, socket, cabeza, url) {
    if (url.searchParams.get('apikey') !== clave) {
      socket.end('HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    wss.handleUpgrade(req, socket, cabeza, (ws) => {
      const estado = { canales: new Map(), token: null };
      const entrada = { ws, estado };
      conexiones.add(entrada);
      registrar?.({
        servicio: 'backend',
        metodo: 'WS',
        ruta: url.pathname,
        consulta: url.search,
        cabeceras: req.headers,
        cuerpo: '',
      });
      let cola = Promise.resolve();
      ws.on('message', (datos, esBinario) => {
        // one frame at a time per socket, so a join completes before the frames sent after it
        cola = cola
          .then(() => (esBinario ? binario(ws, estado, Buffer.from(datos)) : texto(ws, estado, datos.toString('utf8'))))
          .catch(() => {});
      });
      ws.on('close', () => conexiones.delete(entrada));
      ws.on('error', () => {});
    });
  }

  // Who listens to each table right now, for the change feed to have their rights checked in the
  // same round trip that takes the changes (a verdict depends on the person, `sub`, alone): per
  // table the claims of each person once, and each person's place in that list, counted from 1.
  // Null without rules or listeners.
  function oyentes() {
    if (!reglas) return null;
    const claims = {},
      lugares = new Map();
    for (const { estado } of conexiones)
      for (const canal of estado.canales.values()) {
        if (!vigente(canal.claims)) continue;
        for (const b of canal.bindings) {
          if (!lugares.has(b.table)) {
            lugares.set(b.table, new Map());
            claims[b.table] = [];
          }
          const lugar = lugares.get(b.table);
          if (!lugar.has(canal.claims.sub)) lugar.set(canal.claims.sub, claims[b.table].push(canal.claims));
        }
      }
    return lugares.size ? { claims, lugares } : null;
  }

  // A change reaches a binding only when its subscriber may read the row under the row rules (the
  // new row, or the old one of a DELETE), evaluated in PostgreSQL with the subscriber's claims: one
  // query per table for a whole batch of changes, so a backlog is checked at once, not row by row.
  // `previos`: the places of oyentes() whose verdicts came with the changes (each change's
  // `lectores`); only a subscriber who was not among them then is asked about here.
  async function entregarCambios(cambios, consultar = (t, v) => pool.query(t, v), previos = null) {
    const planes = cambios.map((cambio) => {
      const tabla = catalogo.tablas.get(cambio.tabla);
      const destinos = [];
      if (!tabla) return { cambio, destinos };
      for (const { ws, estado } of conexiones) {
        for (const [topic, canal] of estado.canales) {
          const ids = canal.bindings
            .filter(
              (b) =>
                b.table === cambio.tabla &&
                (b.event === '*' || b.event === cambio.tipo) &&
                (cambio.tipo === 'DELETE' || cumple(b._f, cambio.registro)),
            )
            .map((b) => b.id);
          if (ids.length && vigente(canal.claims)) destinos.push({ ws, topic, ids, claims: canal.claims });
        }
      }
      return { cambio, tabla, destinos };
    });
    // per table: its changed rows and the distinct subscribers that listen to it
    const porTabla = new Map();
    for (const p of planes) {
      if (!p.destinos.length) continue;
      if (!porTabla.has(p.cambio.tabla)) porTabla.set(p.cambio.tabla, { filas: [], cambios: [], sujetos: new Map() });
      const g = porTabla.get(p.cambio.tabla);
      p.n = g.filas.push(p.cambio.registro ?? p.cambio.anterior);
      g.cambios.push(p.cambio);
      p.g = g;
      for (const d of p.destinos)
        if (!g.sujetos.has(d.claims.sub)) g.sujetos.set(d.claims.sub, { claims: d.claims, i: g.sujetos.size + 1 });
    }
    for (const [nombre, g] of porTabla) {
      g.permitido = new Set();
      if (!reglas) {
        for (const x of g.sujetos.values()) g.filas.forEach((_, f) => g.permitido.add(`${x.i}:${f + 1}`));
        continue;
      }
      const lugares = previos?.get(nombre);
      const faltan = [];
      for (const x of g.sujetos.values()) {
        const lugar = lugares?.get(x.claims.sub);
        if (lugar === undefined) faltan.push(x);
        else g.cambios.forEach((c, f) => c.lectores?.includes(lugar) && g.permitido.add(`${x.i}:${f + 1}`));
      }
      if (!faltan.length) continue;
      try {
        const r = await consultar('select sujeto, fila from interno.lectores($1, $2, $3::jsonb[])', [
          nombre,
          JSON.stringify(g.filas),
          faltan.map((x) => JSON.stringify(x.claims)),
        ]);
        for (const x of r.rows) g.permitido.add(`${faltan[x.sujeto - 1].i}:${x.fila}`);
      } catch {
        /* nothing is delivered that could not be checked */
      }
    }
    let entregas = 0;
    for (const { cambio, tabla, destinos, g, n } of planes) {
      if (!destinos.length) continue;
      const columnas = [...tabla.columnas.values()].map((c) => ({ name: c.nombre, type: c.udt }));
      let anterior = cambio.anterior;
      if (anterior && !opciones.anteriorCompleto) anterior = Object.fromEntries(tabla.pk.map((k) => [k, anterior[k]]));
      const data = {
        schema: 'public',
        table: cambio.tabla,
        commit_timestamp: new Date(cambio.momento).toISOString(),
        type: cambio.tipo,
        columns: columnas,
        errors: null,
      };
      if (cambio.registro) data.record = cambio.registro;
      if (anterior) data.old_record = anterior;
      for (const d of destinos) {
        if (!g.permitido.has(`${g.sujetos.get(d.claims.sub).i}:${n}`)) continue;
        enviar(d.ws, [null, null, d.topic, 'postgres_changes', { ids: d.ids, data }]);
        entregas++;
      }
    }
    if (cambios.some((c) => TABLAS_DE_DERECHOS.has(c.tabla) && c.tipo !== 'INSERT')) await revisarPrivados();
    return entregas;
  }

  // A session that ends, for any reason (sign-out, a leaked refresh token, the account deleted with
  // its sessions), takes its channels with it: each channel joined with that session's token is
  // closed, as the hosted service closes a channel whose token is no longer good.
  function terminarSesiones(ids) {
    const fin = new Set(ids);
    cadaCanal((ws, estado, topic, canal) => {
      if (canal.claims?.session_id && fin.has(canal.claims.session_id))
        cerrarCanal(ws, estado, topic, canal, 'Session ended');
    });
  }
  auth.alTerminarSesiones?.(terminarSesiones);

  return {
    manejarUpgrade,
    oyentes,
    entregarCambios,
    terminarSesiones,
    opciones,
    puedePrivado,
    // server-side broadcast (control API and the HTTP endpoint): no sender to skip; a private one
    // reaches only the private channel of that name, a public one only public channels
    difundir(nombre, event, payload, privado = false) {
      let n = 0;
      const topic = 'realtime:' + nombre;
      for (const { ws, estado } of conexiones) {
        if (estado.canales.get(topic)?.privado !== privado) continue;
        enviar(ws, [null, null, topic, 'broadcast', { type: 'broadcast', event, payload }]);
        n++;
      }
      return n;
    },
    conexiones: () => conexiones.size,
    // drops every socket, as a network loss would; clients reconnect and join again
    cortarTodas() {
      const n = conexiones.size;
      for (const { ws } of conexiones) ws.terminate();
      conexiones.clear();
      return n;
    },
    cerrar() {
      clearInterval(vigilancia);
      for (const { ws } of conexiones) ws.terminate();
      conexiones.clear();
      wss.close();
    },
  };
}
