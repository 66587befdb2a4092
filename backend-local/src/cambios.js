// The change feed: one connection listening for the schema's change notices. After each notice the
// queue is drained, in commit order of arrival, each row once: into realtime, and through the
// private notices a hosted backend sends after some writes (avisos.d).
import pg from 'pg';

export async function iniciarCambios({ base, pool, realtime, avisadores }) {
  const feed = new pg.Client({ host: base.host, user: base.usuario, database: base.base });
  try {
    await feed.connect();
    let drenando = false,
      otraVez = false;
    const drenar = async () => {
      if (drenando) {
        otraVez = true;
        return;
      }
      drenando = true;
      try {
        do {
          otraVez = false;
          // with the rules, the listeners' rights to the changes come back with them; should that
          // check fail, the changes stay queued and are taken plainly, each table checked apart
          const oyentes = realtime.oyentes();
          let r = oyentes
            ? await feed.query('select * from interno.drenar($1::jsonb)', [oyentes.claims]).catch(() => null)
            : null;
          const previos = r ? oyentes.lugares : null;
          r ??= await feed.query('with d as (delete from interno.cambios returning *) select * from d order by id');
          if (r.rows.length) await realtime.entregarCambios(r.rows, (t, v) => feed.query(t, v), previos);
          for (const c of r.rows) {
            for (const a of avisadores) {
              await Promise.resolve(
                a.ejecutar({
                  cambio: c,
                  pool,
                  avisar: (usuario, payload) =>
                    realtime.difundir('chat:usuario:' + usuario, payload.tipo, payload, true),
                }),
              ).catch(() => {});
            }
          }
        } while (otraVez);
      } catch {
        /* connection closing */
      } finally {
        drenando = false;
      }
    };
    // a session deleted by any road (the account deleted with its sessions too) ends its channels
    feed.on('notification', (n) =>
      n.channel === 'interno_sesiones' ? realtime.terminarSesiones([n.payload]) : drenar(),
    );
    feed.on('error', () => {});
    await feed.query('listen interno_cambios');
    await feed.query('listen interno_sesiones');
  } catch (e) {
    await feed.end().catch(() => {});
    throw e;
  }
  return feed;
}
