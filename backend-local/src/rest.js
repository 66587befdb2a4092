// The REST subset the client speaks: /rest/v1/<table> and /rest/v1/rpc/<name>.
// Request text only ever becomes SQL parameters; identifiers are taken from the catalog.
import { comillas as q } from './catalogo.js';

export class ErrorRest extends Error {
  constructor(estado, code, message, details = null, hint = null) {
    super(message);
    this.estado = estado;
    this.cuerpo = { code, message, details, hint };
  }
}

const RESERVADOS = new Set(['select', 'order', 'limit', 'offset', 'on_conflict', 'columns']);
const OPERADORES = { eq: '=', neq: '<>', gt: '>', gte: '>=', lt: '<', lte: '<=' };

// Splits on commas that sit outside parentheses and double quotes.
function partir(texto, sep = ',') {
  const partes = [];
  let nivel = 0,
    comilla = false,
    actual = '';
  for (let i = 0; i < texto.length; i++) {
    const c = texto[i];
    if (comilla) {
      actual += c;
      if (c === '\\' && i + 1 < texto.length) {
        actual += texto[++i];
        continue;
      }
      if (c === '"') comilla = false;
      continue;
    }
    if (c === '"') comilla = true;
    else if (c === '(') nivel++;
    else if (c === ')') nivel--;
    if (c === sep && nivel === 0) {
      partes.push(actual);
      actual = '';
      continue;
    }
    actual += c;
  }
  if (nivel !== 0 || comilla) throw new ErrorRest(400, 'PGRST100', 'failed to parse: unbalanced parentheses or quotes');
  partes.push(actual);
  return partes;
}

// select=a,b,alias:c,rel!inner(x,y)
export function analizarSelect(texto) {
  const items = [];
  for (let parte of partir(texto ?? '*')) {
    parte = parte.trim();
    if (!parte) throw new ErrorRest(400, 'PGRST100', '"failed to parse select parameter"');
    let alias = null;
    const dos = parte.match(/^([A-Za-z_][A-Za-z0-9_]*):(?!:)(.*)$/s);
    if (dos) {
      alias = dos[1];
      parte = dos[2];
    }
    const emb = parte.match(/^([A-Za-z_][A-Za-z0-9_]*)(?:!([A-Za-z_][A-Za-z0-9_]*))?\((.*)\)$/s);
    if (emb) {
      // rel!inner() filters by the embed without returning it.
      items.push({
        tipo: 'embebido',
        rel: emb[1],
        pista: emb[2] ?? null,
        alias: alias ?? emb[1],
        vacio: emb[3].trim() === '',
        hijos: analizarSelect(emb[3] || '*'),
      });
    } else if (parte === '*') {
      items.push({ tipo: 'todo' });
    } else {
      items.push({ tipo: 'columna', camino: analizarCamino(parte), alias });
    }
  }
  return items;
}

// col, col->a->>b
function analizarCamino(texto) {
  const i = texto.indexOf('->');
  const columna = i < 0 ? texto : texto.slice(0, i);
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(columna))
    throw new ErrorRest(400, 'PGRST100', 'failed to parse column reference');
  const pasos = [];
  let resto = i < 0 ? '' : texto.slice(i);
  while (resto) {
    const op = resto.startsWith('->>') ? '->>' : '->';
    resto = resto.slice(op.length);
    const j = resto.indexOf('->');
    const clave = j < 0 ? resto : resto.slice(0, j);
    if (!clave) throw new ErrorRest(400, 'PGRST100', 'failed to parse JSON path');
    pasos.push({ op, clave });
    resto = j < 0 ? '' : resto.slice(j);
  }
  return { columna, pasos };
}

// "in" lists: (a,b,"c,d") — a quote opens a quoted value only at the start of an element;
// inside it a backslash escapes the next character.
export function analizarLista(texto) {
  if (!texto.startsWith('(') || !texto.endsWith(')'))
    throw new ErrorRest(400, 'PGRST100', 'failed to parse filter: in() expects a parenthesised list');
  const cuerpo = texto.slice(1, -1);
  const valores = [];
  if (cuerpo === '') return valores;
  let i = 0;
  for (;;) {
    let v = '';
    if (cuerpo[i] === '"') {
      i++;
      while (i < cuerpo.length && cuerpo[i] !== '"') {
        if (cuerpo[i] === '\\' && i + 1 < cuerpo.length) i++;
        v += cuerpo[i++];
      }
      if (i >= cuerpo.length)
        throw new ErrorRest(400, 'PGRST100', 'failed to parse filter: unterminated quote in in()');
      i++;
      if (i < cuerpo.length && cuerpo[i] !== ',')
        throw new ErrorRest(400, 'PGRST100', 'failed to parse filter: text after a quoted value in in()');
    } else {
      while (i < cuerpo.length && cuerpo[i] !== ',') v += cuerpo[i++];
      v = v.trim();
    }
    valores.push(v);
    if (i >= cuerpo.length) return valores;
    i++; // the comma
  }
}

function preferencias(cabecera) {
  const p = {};
  for (const parte of String(cabecera ?? '').split(',')) {
    const [k, v] = parte.split('=').map((s) => s?.trim());
    if (k) p[k] = v ?? true;
  }
  return p;
}

class Sql {
  constructor() {
    this.params = [];
  }
  p(valor) {
    this.params.push(valor);
    return '$' + this.params.length;
  }
}

export function crearRest({ pool, catalogo, limiteFilas = 10000, reglas = true }) {
  const { tablas, funciones } = catalogo;

  function tabla(nombre) {
    const t = tablas.get(nombre);
    if (!t) throw new ErrorRest(404, 'PGRST205', `Could not find the table 'public.${nombre}' in the schema cache`);
    return t;
  }
  function columna(t, nombre) {
    const c = t.columnas.get(nombre);
    if (!c) throw new ErrorRest(400, '42703', `column ${t.nombre}.${nombre} does not exist`);
    return c;
  }
  function expresion(sql, t, alias, camino) {
    const c = columna(t, camino.columna);
    let e = `${alias}.${q(c.nombre)}`;
    if (camino.pasos.length) {
      if (c.tipo !== 'jsonb' && c.tipo !== 'json')
        throw new ErrorRest(400, '42883', `operator does not exist: ${c.tipo} -> unknown`);
      for (const paso of camino.pasos) {
        const clave = /^-?\d+$/.test(paso.clave) ? `${sql.p(Number(paso.clave))}::int` : `${sql.p(paso.clave)}::text`;
        e = `(${e} ${paso.op} ${clave})`;
      }
    }
    return e;
  }

  // Embeds: many-to-one (object) through a foreign key of the parent, one-to-many (array) otherwise.
  function relacion(t, rel) {
    const destino = tabla(rel);
    const directa = t.fks.filter((f) => f.destino === destino.nombre);
    if (directa.length === 1) return { destino, uno: true, fk: directa[0] };
    const inversa = destino.fks.filter((f) => f.destino === t.nombre);
    if (inversa.length === 1 && directa.length === 0) return { destino, uno: false, fk: inversa[0] };
    if (directa.length + inversa.length > 1)
      throw new ErrorRest(
        300,
        'PGRST201',
        `Could not embed because more than one relationship was found for '${t.nombre}' and '${rel}'`,
      );
    throw new ErrorRest(
      400,
      'PGRST200',
      `Could not find a relationship between '${t.nombre}' and '${rel}' in the schema cache`,
    );
  }

  let contadorAlias = 0;
  // Builds the select list of one level; filtros is a map from embed path to its filter list.
  function construirNivel(sql, t, alias, items, filtrosPorRuta, ruta) {
    const lista = [],
      uniones = [],
      internos = [];
    for (const it of items) {
      if (it.tipo === 'todo') lista.push(`${alias}.*`);
      else if (it.tipo === 'columna') {
        const e = expresion(sql, t, alias, it.camino);
        const nombre = it.alias ?? (it.camino.pasos.length ? it.camino.pasos.at(-1).clave : it.camino.columna);
        lista.push(`${e} as ${q(nombre)}`);
      } else {
        const r = relacion(t, it.rel);
        const a = `e${++contadorAlias}`;
        const subruta = ruta ? `${ruta}.${it.rel}` : it.rel;
        const nivel = construirNivel(sql, r.destino, a, it.hijos, filtrosPorRuta, subruta);
        const union = r.uno
          ? r.fk.columnas.map((c, i) => `${a}.${q(r.fk.columnasDestino[i])} = ${alias}.${q(c)}`)
          : r.fk.columnas.map((c, i) => `${a}.${q(c)} = ${alias}.${q(r.fk.columnasDestino[i])}`);
        const conds = [
          ...union,
          ...nivel.internos,
          ...condiciones(sql, r.destino, a, filtrosPorRuta.get(subruta) ?? []),
        ];
        const desde = `from public.${q(r.destino.nombre)} ${a} ${nivel.uniones.join(' ')} where ${conds.join(' and ')}`;
        const l = `l${contadorAlias}`;
        const interno = it.pista === 'inner';
        if (it.pista && !interno && it.pista !== 'left')
          throw new ErrorRest(
            400,
            'PGRST200',
            `Could not find a relationship between '${t.nombre}' and '${it.rel}' in the schema cache`,
          );
        if (it.vacio) {
          if (interno) internos.push(`exists (select 1 ${desde})`);
          continue;
        }
        if (r.uno)
          uniones.push(
            `left join lateral (select to_jsonb(x) as j from (select ${nivel.lista.join(', ')} ${desde} limit 1) x) ${l} on true`,
          );
        else
          uniones.push(
            `left join lateral (select coalesce(jsonb_agg(to_jsonb(x)), '[]'::jsonb) as j from (select ${nivel.lista.join(', ')} ${desde}) x) ${l} on true`,
          );
        lista.push(`${l}.j as ${q(it.alias)}`);
        // A one-to-many inner embed is also a semi-join the planner can start from the child's
        // index (the user's memberships) instead of reading every parent row.
        if (interno) internos.push(r.uno ? `${l}.j is not null` : `exists (select 1 ${desde})`);
      }
    }
    return { lista, uniones, internos };
  }

  function condiciones(sql, t, alias, filtros) {
    const out = [];
    for (const { camino, valor } of filtros) {
      const e = expresion(sql, t, alias, camino);
      let v = valor,
        negar = false;
      if (v.startsWith('not.')) {
        negar = true;
        v = v.slice(4);
      }
      const punto = v.indexOf('.');
      if (punto < 0) throw new ErrorRest(400, 'PGRST100', 'failed to parse filter: operator expected');
      const op = v.slice(0, punto),
        arg = v.slice(punto + 1);
      let c;
      if (OPERADORES[op]) c = `${e} ${OPERADORES[op]} ${sql.p(arg)}`;
      else if (op === 'like' || op === 'ilike') c = `${e}::text ${op} ${sql.p(arg.replace(/\*/g, '%'))}`;
      else if (op === 'in') c = `${e} = any(${sql.p(analizarLista(arg))})`;
      else if (op === 'is') {
        const k = { null: 'null', true: 'true', false: 'false', unknown: 'unknown', not_null: 'not null' }[
          arg.toLowerCase()
        ];
        if (!k) throw new ErrorRest(400, 'PGRST100', 'failed to parse filter: is expects null, true, false or unknown');
        c = `${e} is ${k}`;
      } else throw new ErrorRest(400, 'PGRST100', `failed to parse filter: unknown operator`);
      out.push(negar ? `not (${c})` : c);
    }
    return out;
  }

  function leerFiltros(consulta) {
    const porRuta = new Map();
    for (const [clave, valor] of consulta) {
      if (RESERVADOS.has(clave)) continue;
      // rel.col or rel.sub.col filters an embed; the last segment is the column (with its JSON path)
      const flecha = clave.indexOf('->');
      const base = flecha < 0 ? clave : clave.slice(0, flecha);
      const segs = base.split('.');
      const ruta = segs.slice(0, -1).join('.');
      if (segs.slice(0, -1).some((s) => !/^[A-Za-z_][A-Za-z0-9_]*$/.test(s)))
        throw new ErrorRest(400, 'PGRST100', 'failed to parse filter');
      if (!porRuta.has(ruta)) porRuta.set(ruta, []);
      porRuta.get(ruta).push({ camino: analizarCamino(segs.at(-1) + (flecha < 0 ? '' : clave.slice(flecha))), valor });
    }
    return porRuta;
  }

  function orden(sql, t, alias, texto) {
    if (!texto) return '';
    const partes = partir(texto).map((p) => {
      const segs = p.trim().split('.');
      let dir = '',
        nulos = '';
      while (segs.length > 1) {
        const ult = segs.at(-1);
        if (ult === 'asc' || ult === 'desc') {
          dir = ult;
          segs.pop();
        } else if (ult === 'nullsfirst' || ult === 'nullslast') {
          nulos = ult === 'nullsfirst' ? 'nulls first' : 'nulls last';
          segs.pop();
        } else break;
      }
      const e = expresion(sql, t, alias, analizarCamino(segs.join('.')));
      return `${e} ${dir} ${nulos}`.trim();
    });
    return ` order by ${partes.join(', ')}`;
  }

  function entero(texto, nombre) {
    if (texto == null) return null;
    if (!/^\d{1,9}$/.test(texto)) throw new ErrorRest(400, 'PGRST100', `failed to parse ${nombre}`);
    return Number(texto);
  }

  // select over a row source (a table or the rows a write returned) into one JSON array
  function consultaLectura(sql, t, fuente, consulta, filtrosPorRuta, conFiltros) {
    contadorAlias = 0;
    const items = analizarSelect(consulta.get('select') ?? '*');
    const nivel = construirNivel(sql, t, 'm0', items, filtrosPorRuta, '');
    const conds = [...nivel.internos, ...(conFiltros ? condiciones(sql, t, 'm0', filtrosPorRuta.get('') ?? []) : [])];
    for (const ruta of filtrosPorRuta.keys()) {
      if (ruta && !items.some((i) => i.tipo === 'embebido' && (ruta === i.rel || ruta.startsWith(i.rel + '.'))))
        throw new ErrorRest(400, 'PGRST108', `'${ruta.split('.')[0]}' is not an embedded resource in this request`);
    }
    const limite = entero(consulta.get('limit'), 'limit');
    const salto = entero(consulta.get('offset'), 'offset');
    let texto = `select ${nivel.lista.join(', ')} from ${fuente} m0 ${nivel.uniones.join(' ')}`;
    if (conds.length) texto += ` where ${conds.join(' and ')}`;
    texto += orden(sql, t, 'm0', consulta.get('order'));
    texto += ` limit ${Math.min(limite ?? limiteFilas, limiteFilas)}`;
    if (salto) texto += ` offset ${salto}`;
    // The rows leave as PostgreSQL wrote them, with their count: parsing them here only to write
    // the same JSON again costs as much as the query for a page of big texts.
    return `select coalesce(json_agg(t), '[]'::json)::text as filas, count(*)::int as n from (${texto}) t`;
  }

  function columnasCuerpo(t, cuerpo, consulta) {
    const filas = Array.isArray(cuerpo) ? cuerpo : [cuerpo];
    if (!filas.length) return { filas, cols: [] };
    for (const f of filas)
      if (!f || typeof f !== 'object' || Array.isArray(f))
        throw new ErrorRest(400, 'PGRST102', 'All object keys must match');
    let cols;
    const c = consulta.get('columns');
    if (c) cols = c.split(',').map((s) => s.trim().replace(/^"(.*)"$/, '$1'));
    else cols = [...new Set(filas.flatMap((f) => Object.keys(f)))];
    for (const nombre of cols) {
      if (!t.columnas.has(nombre))
        throw new ErrorRest(
          400,
          'PGRST204',
          `Could not find the '${nombre}' column of '${t.nombre}' in the schema cache`,
        );
    }
    return { filas, cols };
  }

  // A user's request runs as "authenticated", under the row rules, with the verified claims and
  // the request's headers (the selected company) where the rules read them; the service's own
  // requests (control API) keep the owner's rights.
  async function enTransaccion(claims, fn, cabeceras = {}) {
    const cliente = await pool.connect();
    try {
      await cliente.query('begin');
      const usuario = reglas && claims?.role !== 'service_role';
      const empresa = cabeceras['x-skiro-institution-id'];
      await cliente.query(
        `select set_config('request.jwt.claims', $1, true), set_config('request.headers', $2, true)${usuario ? ", set_config('role', 'authenticated', true)" : ''}`,
        [
          JSON.stringify(claims ?? {}),
          JSON.stringify(typeof empresa === 'string' ? { 'x-skiro-institution-id': empresa } : {}),
        ],
      );
      const r = await fn(cliente);
      await cliente.query(r?.deshacer ? 'rollback' : 'commit');
      return r;
    } catch (e) {
      await cliente.query('rollback').catch(() => {});
      throw e;
    } finally {
      cliente.release();
    }
  }

  // `filas`: the rows as a JSON array's text (consultaLectura), `n` how many it holds.
  function respuesta(estado, { filas, n }, { unico, devolver, metodo }) {
    const cab = { 'Content-Type': 'application/json; charset=utf-8' };
    if (unico && n !== 1) {
      throw new ErrorRest(
        406,
        'PGRST116',
        'Cannot coerce the result to a single JSON object',
        `The result contains ${n} rows`,
      );
    }
    cab['Content-Range'] = n ? `0-${n - 1}/*` : '*/*';
    if (!devolver)
      return {
        estado: metodo === 'POST' ? 201 : 204,
        cabeceras: { 'Content-Range': cab['Content-Range'] },
        cuerpo: '',
      };
    if (unico) cab['Content-Type'] = 'application/vnd.pgrst.object+json; charset=utf-8';
    // json_agg's text is "[" + the rows + "]": the one row is what lies between.
    return { estado, cabeceras: cab, cuerpo: unico ? filas.slice(1, -1) : filas };
  }

  async function rpc(nombre, ctx) {
    const f = funciones.get(nombre);
    let args = {};
    if (ctx.metodo === 'POST') args = ctx.json ?? {};
    else if (ctx.metodo === 'GET')
      for (const [k, v] of ctx.consulta)
        if (!RESERVADOS.has(k)) args[k] = v;
        else throw new ErrorRest(405, 'PGRST117', 'Unsupported HTTP method');
    if (!args || typeof args !== 'object' || Array.isArray(args))
      throw new ErrorRest(400, 'PGRST102', 'Invalid body: expected an object of named arguments');
    const claves = Object.keys(args).sort();
    const esperadas = f ? f.args.map((a) => a.nombre).sort() : null;
    // a function with an unnamed parameter cannot be called by named arguments
    if (!f || f.args.some((a) => !a.nombre) || claves.join(',') !== esperadas.join(',')) {
      throw new ErrorRest(
        404,
        'PGRST202',
        `Could not find the function public.${nombre}(${claves.join(', ')}) in the schema cache`,
      );
    }
    const sql = new Sql();
    const lista = f.args
      .map((a) => {
        let v = args[a.nombre];
        if (v !== null && (a.tipo === 'jsonb' || a.tipo === 'json')) v = JSON.stringify(v);
        else if (v !== null && typeof v === 'object' && !(Array.isArray(v) && a.tipo.endsWith('[]')))
          v = JSON.stringify(v);
        return `${q(a.nombre)} => ${sql.p(v)}::${a.tipo}`;
      })
      .join(', ');
    const texto = f.conjunto
      ? `select coalesce(json_agg(t), '[]'::json) as r from public.${q(f.nombre)}(${lista}) t`
      : `select to_json(public.${q(f.nombre)}(${lista})) as r`;
    return enTransaccion(
      ctx.claims,
      async (c) => {
        const r = (await c.query(texto, sql.params)).rows[0].r;
        if (f.devuelve === 'void') return { estado: 204, cabeceras: {}, cuerpo: '' };
        return {
          estado: 200,
          cabeceras: { 'Content-Type': 'application/json; charset=utf-8' },
          cuerpo: JSON.stringify(r),
        };
      },
      ctx.cabeceras,
    );
  }

  // ctx: { metodo, ruta (after /rest/v1/), consulta: URLSearchParams, cabeceras, json, claims }
  async function manejar(ctx) {
    const segs = ctx.ruta.split('/');
    if (segs[0] === 'rpc' && segs.length === 2) return rpc(segs[1], ctx);
    if (segs.length !== 1 || !segs[0]) throw new ErrorRest(404, 'PGRST125', 'Invalid path specified in request URL');
    const t = tabla(segs[0]);
    const pref = preferencias(ctx.cabeceras.prefer);
    const unico = String(ctx.cabeceras.accept ?? '').includes('application/vnd.pgrst.object+json');
    const devolver = pref.return === 'representation';
    const filtros = leerFiltros(ctx.consulta);
    const sql = new Sql();
    const fuenteT = `public.${q(t.nombre)}`;

    if (ctx.metodo === 'GET' || ctx.metodo === 'HEAD') {
      const texto = consultaLectura(sql, t, fuenteT, ctx.consulta, filtros, true);
      const filas = (await enTransaccion(ctx.claims, (c) => c.query(texto, sql.params), ctx.cabeceras)).rows[0];
      const r = respuesta(200, filas, { unico, devolver: true });
      if (ctx.metodo === 'HEAD') r.cuerpo = '';
      return r;
    }

    let escritura;
    if (ctx.metodo === 'POST') {
      if (ctx.json === undefined) throw new ErrorRest(400, 'PGRST102', 'Empty or invalid json');
      const { filas, cols } = columnasCuerpo(t, ctx.json, ctx.consulta);
      if (!cols.length) throw new ErrorRest(400, 'PGRST102', 'Empty or invalid json');
      const lista = cols.map(q).join(', ');
      escritura = `insert into ${fuenteT} as m0 (${lista}) select ${lista} from json_populate_recordset(null::${fuenteT}, ${sql.p(JSON.stringify(filas))}::json)`;
      const resol = pref.resolution;
      if (resol === 'merge-duplicates' || resol === 'ignore-duplicates') {
        const oc = ctx.consulta.get('on_conflict')
          ? ctx.consulta
              .get('on_conflict')
              .split(',')
              .map((s) => s.trim())
          : t.pk;
        for (const c of oc) columna(t, c);
        if (!t.unicas.some((u) => u.length === oc.length && u.every((c) => oc.includes(c)))) {
          throw new ErrorRest(
            400,
            '42P10',
            'there is no unique or exclusion constraint matching the ON CONFLICT columns',
          );
        }
        const resto = cols.filter((c) => !oc.includes(c));
        escritura += ` on conflict (${oc.map(q).join(', ')}) `;
        if (resol === 'ignore-duplicates') escritura += 'do nothing';
        else if (resto.length)
          escritura += `do update set ${resto.map((c) => `${q(c)} = excluded.${q(c)}`).join(', ')}`;
        else escritura += `do update set ${q(oc[0])} = excluded.${q(oc[0])}`;
      }
    } else if (ctx.metodo === 'PATCH') {
      if (!ctx.json || typeof ctx.json !== 'object' || Array.isArray(ctx.json))
        throw new ErrorRest(400, 'PGRST102', 'Empty or invalid json');
      const { cols } = columnasCuerpo(t, ctx.json, new URLSearchParams());
      const conds = condiciones(sql, t, 'm0', filtros.get('') ?? []);
      if (!conds.length) throw new ErrorRest(400, '21000', 'UPDATE requires a WHERE clause');
      if (!cols.length) {
        escritura = `select m0.* from ${fuenteT} m0 where ${conds.length ? conds.join(' and ') : 'true'}`;
      } else {
        escritura = `update ${fuenteT} as m0 set ${cols.map((c) => `${q(c)} = j.${q(c)}`).join(', ')}
          from json_populate_record(null::${fuenteT}, ${sql.p(JSON.stringify(ctx.json))}::json) as j`;
        if (conds.length) escritura += ` where ${conds.join(' and ')}`;
      }
    } else if (ctx.metodo === 'DELETE') {
      const conds = condiciones(sql, t, 'm0', filtros.get('') ?? []);
      if (!conds.length) throw new ErrorRest(400, '21000', 'DELETE requires a WHERE clause');
      escritura = `delete from ${fuenteT} as m0`;
      if (conds.length) escritura += ` where ${conds.join(' and ')}`;
    } else {
      throw new ErrorRest(405, 'PGRST117', 'Unsupported HTTP method');
    }
    // Without return=representation the written rows are not read back, so, as on the hosted
    // backend, a write needs no right to read what it wrote (a member leaving says so afterwards).
    if (!devolver && !escritura.startsWith('select')) {
      return enTransaccion(
        ctx.claims,
        async (c) => {
          const r = await c.query(escritura, sql.params);
          return respuesta(200, { filas: '', n: r.rowCount ?? 0 }, { devolver: false, metodo: ctx.metodo });
        },
        ctx.cabeceras,
      );
    }
    if (!escritura.startsWith('select')) escritura += ' returning m0.*';
    const filtrosEmbebidos = new Map([...filtros].filter(([k]) => k !== ''));
    const lectura = consultaLectura(sql, t, 'r', ctx.consulta, filtrosEmbebidos, false);
    const texto = `with r as (${escritura}) ${lectura}`;
    return enTransaccion(
      ctx.claims,
      async (c) => {
        const filas = (await c.query(texto, sql.params)).rows[0];
        try {
          return respuesta(200, filas, { unico: unico && devolver, devolver, metodo: ctx.metodo });
        } catch (e) {
          // .single() on a write that touched other than one row: undo it, as the real server does
          if (e instanceof ErrorRest) return { deshacer: true, error: e };
          throw e;
        }
      },
      ctx.cabeceras,
    ).then((r) => {
      if (r.error) throw r.error;
      return r;
    });
  }

  return { manejar };
}

// PostgreSQL errors as the REST server reports them; anything outside the expected classes is
// reported without the server's text.
export function errorDePostgres(e) {
  if (e instanceof ErrorRest) return { estado: e.estado, cuerpo: e.cuerpo };
  const code = e.code;
  if (typeof code !== 'string')
    return { estado: 500, cuerpo: { code: 'PGRST000', message: 'Internal server error', details: null, hint: null } };
  const cuerpo = { code, message: e.message, details: e.detail ?? null, hint: e.hint ?? null };
  if (code === '23505' || code === '23503') return { estado: 409, cuerpo };
  if (code === '42501') return { estado: 403, cuerpo };
  if (code.startsWith('22') || code.startsWith('23') || code === 'P0001' || code === '42P10' || code === '21000')
    return { estado: 400, cuerpo };
  if (code === '54001')
    return {
      estado: 400,
      cuerpo: { code: '22023', message: 'JSON value nested too deeply', details: null, hint: null },
    };
  if (code === '42703') return { estado: 400, cuerpo };
  if (code === '57014') return { estado: 504, cuerpo };
  return { estado: 500, cuerpo: { code, message: 'Internal server error', details: null, hint: null } };
}
