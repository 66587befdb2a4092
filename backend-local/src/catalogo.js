// What the REST layer may name: tables, columns, keys and functions of the public schema, read once
// from the catalog. Every identifier in a request is looked up here before it reaches SQL.
export async function leerCatalogo(pool) {
  const tablas = new Map();
  const cols = await pool.query(`
    select c.table_name, c.column_name, c.data_type, c.udt_name, c.is_nullable = 'YES' as nulo,
           c.column_default is not null as con_defecto, c.ordinal_position
      from information_schema.columns c
      join information_schema.tables t on t.table_schema = c.table_schema and t.table_name = c.table_name
     where c.table_schema = 'public' and t.table_type = 'BASE TABLE'
     order by c.table_name, c.ordinal_position`);
  for (const r of cols.rows) {
    if (!tablas.has(r.table_name))
      tablas.set(r.table_name, { nombre: r.table_name, columnas: new Map(), pk: [], unicas: [], fks: [] });
    tablas
      .get(r.table_name)
      .columnas.set(r.column_name, { nombre: r.column_name, tipo: r.data_type, udt: r.udt_name, nulo: r.nulo });
  }
  const restr = await pool.query(`
    select rel.relname as tabla, con.contype as tipo,
           array(select a.attname from unnest(con.conkey) with ordinality k(n, o)
                   join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n order by k.o)::text[] as columnas,
           frel.relname as destino,
           array(select a.attname from unnest(con.confkey) with ordinality k(n, o)
                   join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.n order by k.o)::text[] as columnas_destino
      from pg_constraint con
      join pg_class rel on rel.oid = con.conrelid
      join pg_namespace ns on ns.oid = rel.relnamespace
      left join pg_class frel on frel.oid = con.confrelid
     where ns.nspname = 'public' and con.contype in ('p', 'u', 'f')`);
  for (const r of restr.rows) {
    const t = tablas.get(r.tabla);
    if (!t) continue;
    if (r.tipo === 'p') {
      t.pk = r.columnas;
      t.unicas.push(r.columnas);
    }
    if (r.tipo === 'u') t.unicas.push(r.columnas);
    if (r.tipo === 'f') t.fks.push({ columnas: r.columnas, destino: r.destino, columnasDestino: r.columnas_destino });
  }
  const funciones = new Map();
  const fns = await pool.query(`
    select p.proname as nombre, p.proretset as conjunto, format_type(p.prorettype, null) as devuelve,
           coalesce(p.proargnames, '{}') as nombres, p.proargmodes as modos,
           array(select format_type(t, null) from unnest(p.proargtypes) t) as tipos
      from pg_proc p join pg_namespace n on n.oid = p.pronamespace
     where n.nspname = 'public' and p.prokind = 'f'`);
  for (const f of fns.rows) {
    const nentrada = f.tipos.length;
    const args = [];
    for (let i = 0; i < nentrada; i++) args.push({ nombre: f.nombres[i], tipo: f.tipos[i] });
    funciones.set(f.nombre, { nombre: f.nombre, conjunto: f.conjunto, devuelve: f.devuelve, args });
  }
  return { tablas, funciones };
}

export function comillas(id) {
  return '"' + String(id).replace(/"/g, '""') + '"';
}
