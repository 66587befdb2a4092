// Benchmark of the chat list at scale against the stand-in: the same page signs in as users
// with 50, 500 and 2,000 chats, interleaved so all three see the same machine load.
// For each sign-in: the time from the click on "Entrar" to the frame that shows the list with
// its first row titled, and how much of it came after the backend's last list answer before it;
// when the last page of the chats came in; the
// backend requests one sign-in costs; then, once, the requests of an idle minute.
//   node bench/lista.mjs   (VUELTAS=5, INACTIVO_S=60)
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, servirPagina } from '../e2e/entorno.mjs';
import { PuenteFalso } from '../e2e/puente-falso.js';

const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);
const TAMANOS = [50, 500, 2000];
const VUELTAS = Number(process.env.VUELTAS ?? 5);
const INACTIVO_S = Number(process.env.INACTIVO_S ?? 60);
const CLAVE = 'Banco-de-prueba-2026';
const PERSONAS = 20;

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const r = (x) => Math.round(x);

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
// Each user is in the first N project chats and has PERSONAS personal chats, the newest
// of which tops the list, so its title (the other person's name) marks the finished list.
const otros = Array.from({ length: PERSONAS }, (_, i) => ({
  clave: 'p' + i,
  name: `Persona ${String(i).padStart(2, '0')} Prueba`,
  email: `p${i}@banco.test`,
  password: CLAVE,
  empresa: 'e',
}));
const usuarios = TAMANOS.map((n) => ({
  clave: 'u' + n,
  name: `Usuario ${n}`,
  email: `u${n}@banco.test`,
  password: CLAVE,
  empresa: 'e',
}));
const proyectos = TAMANOS.at(-1) - PERSONAS;
await c.sembrar({
  empresas: [{ clave: 'e', name: 'Banco' }],
  personas: [...usuarios, ...otros],
  chats: [
    ...Array.from({ length: proyectos }, (_, i) => ({
      clave: 'c' + i,
      empresa: 'e',
      tipo: 'project',
      name: `Proyecto ${String(i).padStart(4, '0')}`,
      miembros: ['p0', ...usuarios.filter((_, k) => i < TAMANOS[k] - PERSONAS).map((u) => u.clave)],
      mensajes: [{ de: 'p0', texto: `Último aviso del proyecto ${i}`, haceMinutos: i + 10 }],
    })),
    ...usuarios.flatMap((u) =>
      otros.map((o, k) => ({
        clave: `${u.clave}-${o.clave}`,
        empresa: 'e',
        tipo: 'personal',
        miembros: [u.clave, o.clave],
        mensajes: [{ de: o.clave, texto: `Hola de ${o.name}`, haceMinutos: k }],
      })),
    ),
  ],
});

const pagina = await construirPagina(inst.perfil);
const servidor = await servirPagina(pagina.salida);
const navegador = await abrirNavegador();
const LISTA =
  /chat_thread_members\?select=thread_id|\/chat_threads\?|chat_get_unread_counts|\/qo_users\?select=id%2Cname&|lookup_user_institutions/;

// One fresh window signed in as `u`; resolves with the page's own marks.
async function entrar(u) {
  const contexto = await navegador.newContext({ viewport: { width: 1360, height: 860 }, locale: 'es-CR' });
  const puente = new PuenteFalso();
  await puente.instalar(contexto);
  const p = await contexto.newPage();
  await p.goto(servidor.url);
  await p.waitForSelector('.login form');
  await p.fill('input[type=email]', u.email);
  await p.fill('input[type=password]', CLAVE);
  await c.vaciarRegistro();
  const marcas = await p.evaluate(
    ({ titulo, lista }) =>
      new Promise((fin) => {
        const t = performance.now();
        window.inicioEntrada = t;
        const patron = new RegExp(lista);
        const listo = () => document.querySelector('.sidebar .thread b')?.textContent.startsWith(titulo);
        const o = new MutationObserver(() => {
          if (!listo()) return;
          o.disconnect();
          requestAnimationFrame(() =>
            setTimeout(() => {
              const pintada = performance.now() - t;
              const respaldo = performance
                .getEntriesByType('resource')
                .filter((e) => e.startTime >= t && patron.test(e.name) && e.responseEnd - t <= pintada)
                .reduce((m, e) => Math.max(m, e.responseEnd - t), 0);
              fin({ pintada, respaldo, filas: document.querySelectorAll('.sidebar .thread').length });
            }, 0),
          );
        });
        o.observe(document.body, { childList: true, subtree: true, characterData: true });
        document.querySelector('button[type=submit]').click();
      }),
    { titulo: otros[0].name, lista: LISTA.source },
  );
  // What the sign-in costs, up to the outbox's first periodic tick.
  await p.waitForTimeout(5000);
  const peticiones = (await c.registro({ servicio: 'backend' })).filter((x) => x.metodo !== 'WS');
  // The first screenful may paint before a long list's last page is in: when that came.
  const completa = await p.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .filter((e) => e.startTime >= window.inicioEntrada && /\/chat_threads\?/.test(e.name))
      .reduce((m, e) => Math.max(m, e.responseEnd - window.inicioEntrada), 0),
  );
  return { contexto, p, puente, ...marcas, completa, peticiones };
}

try {
  const medidas = Object.fromEntries(TAMANOS.map((n) => [n, []]));
  for (let v = 0; v < VUELTAS; v++) {
    for (const [k, n] of TAMANOS.entries()) {
      const m = await entrar(usuarios[k]);
      await m.contexto.close();
      medidas[n].push(m);
    }
  }
  const pintada = (n) => mediana(medidas[n].map((m) => m.pintada));
  for (const n of TAMANOS) {
    const ms = medidas[n];
    const tras = mediana(ms.map((m) => m.pintada - m.respaldo));
    const lista = ms[0].peticiones.filter((x) => LISTA.test(x.ruta + '?' + (x.consulta ?? '')));
    console.log(
      `lista de ${n} chats: pintada ${r(pintada(n))} ms tras «Entrar» (mediana de ${VUELTAS}; ` +
        `última respuesta del respaldo ${r(mediana(ms.map((m) => m.respaldo)))} ms, después de ella ${r(tras)} ms); ` +
        `última página de chats ${r(mediana(ms.map((m) => m.completa)))} ms; ` +
        `${ms[0].filas} filas en el DOM; peticiones por entrada: ${mediana(ms.map((m) => m.peticiones.length))} ` +
        `(${lista.length} de la lista)`,
    );
  }
  console.log(
    `razón 2000/50: ${(pintada(2000) / pintada(50)).toFixed(2)}; razón 500/50: ${(pintada(500) / pintada(50)).toFixed(2)}`,
  );
  if (process.env.DETALLE) {
    for (const x of medidas[500][0].peticiones)
      console.log('  ' + x.metodo + ' ' + x.ruta + ' ' + (x.consulta ?? '').slice(0, 80));
  }

  if (INACTIVO_S > 0) {
    const m = await entrar(usuarios[1]);
    await m.p.waitForTimeout(2000);
    await c.vaciarRegistro();
    const guardados = m.puente.llamadas('tolvek_cache_guardar').length;
    await m.p.waitForTimeout(INACTIVO_S * 1000);
    const peticiones = (await c.registro({ servicio: 'backend' })).filter((x) => x.metodo !== 'WS');
    const porMinuto = (x) => ((x * 60) / INACTIVO_S).toFixed(1);
    console.log(
      `cliente inactivo con 500 chats: ${porMinuto(peticiones.length)} peticiones por minuto ` +
        `(${INACTIVO_S} s medidos), ${porMinuto(m.puente.llamadas('tolvek_cache_guardar').length - guardados)} escrituras de caché por minuto`,
    );
    console.log('  rutas: ' + [...new Set(peticiones.map((x) => x.metodo + ' ' + x.ruta))].join(', '));
    await m.contexto.close();
  }
  console.log(`carga de la máquina (1 min): ${(await import('node:os')).loadavg()[0].toFixed(1)}`);
} finally {
  await navegador.close();
  await servidor.cerrar();
  await pagina.borrar();
  await inst.detener();
}
