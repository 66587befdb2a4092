// Delivery between two real windows, as two people meet it: Ana types in window A and clicks
// Send; the time from the click as the display server received it until the display server
// drew the text in window B (Beto, the same chat open), and in A (its own text). Beside it, in
// the same run and interleaved, the floors: two bare backend clients on the same stand-in
// (insert → realtime event at the other; the event plus a re-read of the newest 50 messages,
// the program's reload), the same with the sender's send as the program must make it (the
// look-up of the id and of the whole row side by side, then the insert): what any client
// sending that way waits; and a bare web view with the program's settings appending one bubble
// to a pane of 50 (bench/piso-burbuja.js), timed the same way from the click to the pixels:
// what drawing it costs on this view. Each window has its own data folder, bus and keyring.
// The breakdown sets the page's own marks beside the click and the pixels: when A handled the
// press, its insert reaching the backend, the event's way to B's page, React's commit of the
// row it brings, the reload's requests beside it, the frame and the pixels. Several programs
// (say, a build of before and one of after a change) run interleaved round by round, each pair
// of windows with people and a chat of its own, each named by its folder.
//   node bench/ventana-entrega.mjs <reloj_x> <bare web view> <program> [<program>…]   (VUELTAS=20)
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { entrarPorVentana, pausa, perfilDeInstancia } from '../e2e/programa.mjs';
import { Pantalla } from './pantalla.mjs';
import {
  anotar,
  arrancarVentana,
  capturar,
  cerrarVentana,
  clic,
  ejemploMediano,
  enfocar,
  escribirSonda,
  lineaPedido,
  lineaPulsacion,
  mediana,
  paginaPiso,
  posiciones,
  r,
  razon,
  resumen,
  serie,
  xdo,
} from './ventana.mjs';

const [relojX, desnuda, ...programas] = process.argv.slice(2);
const VUELTAS = Number(process.env.VUELTAS ?? 20);
const CLAVE = 'Banco-de-entrega-2026';
const SALA = 'Entregas';
const raizBackend = new URL('../../backend-local/', import.meta.url);
const { iniciarInstancia } = await import(fileURLToPath(new URL('src/instancia.js', raizBackend)));
const { cliente, suscrito } = await import(fileURLToPath(new URL('pruebas/ayuda.js', raizBackend)));

// Per program (and one more for the bare clients): a company, two people, their chat with 60
// messages, and 29 older chats.
const grupos = [...programas.keys(), 'piso'];
const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const cuenta = (g, quien) => ({ email: `${quien}.${g}@entrega.test`, password: CLAVE });
const ids = await c.sembrar({
  empresas: grupos.map((g) => ({ clave: 'e' + g, name: `Entregas ${g}` })),
  personas: grupos.flatMap((g) => [
    { clave: 'ana' + g, name: 'Ana Envía', ...cuenta(g, 'ana'), empresa: 'e' + g },
    { clave: 'beto' + g, name: 'Beto Recibe', ...cuenta(g, 'beto'), empresa: 'e' + g },
  ]),
  chats: grupos.flatMap((g) => [
    {
      clave: 'sala' + g,
      empresa: 'e' + g,
      tipo: 'project',
      name: SALA,
      miembros: ['ana' + g, 'beto' + g],
      mensajes: Array.from({ length: 60 }, (_, k) => ({
        de: (k % 2 ? 'ana' : 'beto') + g,
        texto: `Mensaje previo ${k} con algo de texto.`,
        haceMinutos: 120 - k,
      })),
    },
    ...Array.from({ length: 29 }, (_, i) => ({
      clave: `c${g}-${i}`,
      empresa: 'e' + g,
      tipo: 'project',
      name: `Obra ${String(i).padStart(2, '0')}`,
      miembros: ['ana' + g, 'beto' + g],
      mensajes: [{ de: 'beto' + g, texto: `Aviso de la obra ${i}`, haceMinutos: 200 + i }],
    })),
  ]),
});
const carpeta = mkdtempSync(join(tmpdir(), 'bench-entrega-'));
const perfil = perfilDeInstancia(inst, carpeta);
const sonda = escribirSonda(carpeta, { marca: 'entrega-\\d+-[a-z0-9]+' });
const nonce = Math.random().toString(36).slice(2, 8);

// A bare client as the application builds it, signed in, its company in the header.
async function desnudo(quien) {
  const k = cliente(inst);
  const { data, error } = await k.auth.signInWithPassword(quien);
  if (error) throw error;
  const p = await k.from('qo_users').select('id,institution_id').eq('auth_id', data.user.id).single();
  k.empresa = p.data.institution_id;
  k.perfil = p.data;
  k.realtime.setAuth(data.session.access_token);
  return k;
}

// A window signed in with the chat open, at its place on the screen (pairs side by side, one
// pair under the other), so a click in one never lands on another.
async function ventanaCon(bin, quien, x, y) {
  const v = await arrancarVentana({ programa: bin, datos: mkdtempSync(join(carpeta, 'v-')), perfil, sonda });
  abiertas.push(v);
  await xdo('windowmove', v.ventana, String(x), String(y));
  await v.marcas.esperar((m) => m.que === 'formulario', { previas: true, que: 'el formulario' });
  await entrarPorVentana(v.ventana, quien, c);
  await v.marcas.esperar((m) => m.que === 'lista', { previas: true, que: 'la lista' });
  await pausa(1500);
  const fila = (await posiciones(v)).filas.find((f) => f.titulo === SALA);
  if (!fila) throw new Error(`no row "${SALA}"`);
  await clic(v, fila);
  await v.marcas.esperar((m) => m.que === 'apertura' && m.titulo === SALA, { previas: true, que: 'el chat abierto' });
  return v;
}

// One round in a pair: the text typed in A, Send clicked, until both windows drew it.
async function ronda(par, i) {
  const { A, B, lugar, medidas: w } = par;
  const texto = `entrega-${i}-${par.g}${nonce}`;
  // WebKit hands keys to the page one at a time and a click may overtake them: the probe's
  // own key (F9) comes after every typed one, so its answer shows the whole text typed.
  for (let intento = 0; ; intento++) {
    await enfocar(A);
    await clic(A, lugar.texto);
    await xdo('key', '--clearmodifiers', 'ctrl+a', 'BackSpace');
    await xdo('type', '--delay', '15', texto);
    if ((await posiciones(A)).borrador === texto) break;
    if (intento === 4) throw new Error('the text never reached the composer');
  }
  const enB = B.marcas.esperar((m) => m.que === 'mensaje' && m.texto === texto, { ms: 30_000, que: 'el texto en B' });
  const enA = A.marcas.esperar((m) => m.que === 'mensaje' && m.texto === texto, { ms: 30_000, que: 'el texto en A' });
  const antes = Date.now();
  await clic(A, lugar.enviar);
  const [b, a] = await Promise.all([enB, enA]);
  // The click as the server took it, and the first drawing over each bubble after its page
  // began the frame that shows it.
  const entrada = pantalla.entradaTras(antes, 'boton');
  const [pb, pa] = await Promise.all([
    pantalla.pixelesTras(b.cuadro, B.ventana, b.rect),
    pantalla.pixelesTras(a.cuadro, A.ventana, a.rect),
  ]);
  if (i === 1) await capturar(`entrega-${par.nombre}`);
  await pausa(1200);
  if (i === 0) return; // the first round warms the windows up
  const e = entrada ? entrada.t : NaN;
  const tras = (t) => (t == null ? NaN : t - e);
  const insercion = (await c.registro({ servicio: 'backend', metodo: 'POST', ruta: '/rest/v1/chat_messages' })).find(
    (x) => x.cuerpo?.includes(texto),
  );
  anotar(w.entrega, tras(pb?.t));
  anotar(w.propio, tras(pa?.t));
  anotar(w.entregaMarcas, b.pintado - a.clic);
  anotar(w.propioMarcas, a.pintado - a.clic);
  const manejo = a.pulsacion?.find((x) => x.tipo === 'pointerdown') ?? a.pulsacion?.[0];
  w.manejo.push(tras(manejo?.en));
  w.sello.push(tras(a.clic));
  w.propioCommit.push(tras(a.commit));
  w.propioInicio.push(tras(a.cuadro));
  w.propioPintado.push(tras(a.pintado));
  w.propioEjemplos.push({ total: tras(pa?.t), a, e });
  const llegoBackend = insercion ? Date.parse(insercion.momento) : NaN;
  w.aBackend.push(tras(llegoBackend));
  // The send's look-ups before its insert, by the id in the insert's body.
  const id = insercion ? /"id":"([^"]+)"/.exec(insercion.cuerpo)?.[1] : null;
  const busquedas = id
    ? (await c.registro({ servicio: 'backend', metodo: 'GET', ruta: '/rest/v1/chat_messages' })).filter((x) =>
        x.consulta?.includes(id),
      )
    : [];
  w.aBusqueda.push(busquedas.length ? tras(Date.parse(busquedas[0].momento)) : NaN);
  w.alEvento.push(tras(b.llegada));
  const recarga = b.red.filter((x) => x.t0 >= b.llegada);
  // The row the event brings is drawn without waiting for the reload: its requests are
  // counted, and whether any answered before the commit, but they are not on the way.
  w.commit.push(tras(b.commit));
  w.espera.push(recarga.length ? Math.min(...recarga.map((x) => x.t0)) - b.llegada : NaN);
  w.respondidos.push(recarga.filter((x) => x.t1 && x.t1 <= b.commit).length);
  w.inicioCuadro.push(tras(b.cuadro));
  w.pintado.push(tras(b.pintado));
  w.pedidos.push(recarga.filter((x) => !x.u.startsWith('ipc ')).length);
  w.lecturas.push(recarga.filter((x) => x.u.startsWith('ipc ')).length);
  w.ejemplos.push({ total: tras(pb?.t), b, recarga });
}

// The paint floor's round: Send in the bare view, until the server drew its new bubble.
async function rondaPintura(i) {
  const texto = `piso-${i}`;
  const llega = piso.ventana.marcas.esperar((m) => m.que === 'mensaje' && m.texto === texto, {
    ms: 30_000,
    que: 'la burbuja del piso',
  });
  await enfocar(piso.ventana);
  const antes = Date.now();
  await clic(piso.ventana, piso.enviar);
  const m = await llega;
  const entrada = pantalla.entradaTras(antes, 'boton');
  const px = await pantalla.pixelesTras(m.cuadro, piso.ventana.ventana, m.rect);
  await pausa(300);
  if (i === 0) return;
  const e = entrada ? entrada.t : NaN;
  anotar(piso.pintura, px ? px.t - e : NaN);
  piso.pinturaMarcas.push(m.pintado - e);
  piso.pinturaCommit.push(m.commit - e);
}

const abiertas = [];
let ka = null;
let kb = null;
const pantalla = new Pantalla(relojX);
const piso = { evento: serie(), conRelectura: serie(), envioComoPrograma: serie() };
piso.pintura = serie();
piso.pinturaMarcas = [];
piso.pinturaCommit = [];
try {
  await pantalla.lista();
  const pares = [];
  for (const [g, bin] of programas.entries()) {
    const A = await ventanaCon(bin, cuenta(g, 'ana'), 0, g * 850);
    const B = await ventanaCon(bin, cuenta(g, 'beto'), 1260, g * 850);
    await pausa(2000);
    pares.push({
      g,
      bin,
      A,
      B,
      lugar: await posiciones(A),
      nombre: basename(dirname(bin)),
      medidas: {
        entrega: serie(),
        propio: serie(),
        entregaMarcas: serie(),
        propioMarcas: serie(),
        manejo: [],
        sello: [],
        propioCommit: [],
        propioInicio: [],
        propioPintado: [],
        propioEjemplos: [],
        pintado: [],
        aBackend: [],
        aBusqueda: [],
        alEvento: [],
        espera: [],
        respondidos: [],
        commit: [],
        inicioCuadro: [],
        pedidos: [],
        lecturas: [],
        ejemplos: [],
      },
    });
  }

  // The paint floor: the bare view below the pairs.
  piso.ventana = await arrancarVentana({
    programa: desnuda,
    datos: mkdtempSync(join(carpeta, 'piso-')),
    argumentos: [await paginaPiso(carpeta, 'piso-burbuja.js')],
  });
  abiertas.push(piso.ventana);
  await xdo('windowmove', piso.ventana.ventana, '0', String(programas.length * 850));
  piso.enviar = (
    await piso.ventana.marcas.esperar((m) => m.que === 'pagina', { previas: true, que: 'el piso' })
  ).enviar;

  // The floor's two clients, B listening on their chat as the program's channel does.
  ka = await desnudo(cuenta('piso', 'ana'));
  kb = await desnudo(cuenta('piso', 'beto'));
  const sala = ids.chats.salapiso;
  const llegadas = new Map();
  const canal = kb
    .channel(`bench_entrega_${sala}`)
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${sala}` },
      (p) => llegadas.get(p.new?.id)?.(performance.now()),
    );
  await suscrito(canal);
  // B's event and its re-read, timed from `t`.
  const recibir = async (llego, t) => {
    const t1 = await Promise.race([llego, pausa(10_000).then(() => NaN)]);
    const relectura = await kb
      .from('chat_messages')
      .select('*')
      .eq('thread_id', sala)
      .order('created_at', { ascending: false })
      .limit(50);
    if (relectura.error || relectura.data.length !== 50) throw new Error('bare re-read failed');
    return [t1 - t, performance.now() - t];
  };
  const fila = (id, texto) => ({
    id,
    thread_id: sala,
    sender_id: ka.perfil.id,
    sender_name: 'Ana Envía',
    message_type: 'text',
    content: texto,
  });

  for (let i = 0; i < VUELTAS + 1; i++) {
    for (const par of pares) await ronda(par, i);
    await rondaPintura(i);
    const id = randomUUID();
    const llego = new Promise((ok) => llegadas.set(id, ok));
    const t = performance.now();
    const res = await ka
      .from('chat_messages')
      .insert(fila(id, `piso-${i}-${nonce}`))
      .select()
      .single();
    if (res.error) throw new Error('bare insert failed: ' + res.error.message);
    const [evento, conRelectura] = await recibir(llego, t);
    await pausa(400);
    // A send as the program's: the two look-ups answer before the insert leaves.
    const id2 = randomUUID();
    const llego2 = new Promise((ok) => llegadas.set(id2, ok));
    const t2 = performance.now();
    const busquedas = await Promise.all([
      ka.from('chat_messages').select('id').eq('id', id2).maybeSingle(),
      ka.from('chat_messages').select('*').eq('id', id2).maybeSingle(),
    ]);
    if (busquedas.some((b) => b.error || b.data)) throw new Error('bare look-up failed');
    const res2 = await ka
      .from('chat_messages')
      .insert(fila(id2, `piso-parte-${i}-${nonce}`))
      .select('*')
      .single();
    if (res2.error) throw new Error('bare insert failed: ' + res2.error.message);
    const [, envioComoPrograma] = await recibir(llego2, t2);
    if (i > 0) {
      anotar(piso.evento, evento);
      anotar(piso.conRelectura, conRelectura);
      anotar(piso.envioComoPrograma, envioComoPrograma);
    }
    await pausa(400);
  }

  const m = (xs) => {
    const buenos = xs.filter((x) => Number.isFinite(x));
    return buenos.length ? r(mediana(buenos)) : '–';
  };
  console.log(
    `delivery between two real windows, ${VUELTAS} rounds, interleaved with the floors; from the click as the display ` +
      `server took it to the server's drawing of the text (clock offset to the server ±${pantalla.incertidumbre().toFixed(1)} ms):`,
  );
  console.log(`  bare clients, insert → event at the other: ${resumen(piso.evento)}`);
  console.log(`  bare clients, event + re-read of the newest 50: ${resumen(piso.conRelectura)}`);
  console.log(
    `  bare clients, a send as the program's (two look-ups, then the insert) → event + re-read: ${resumen(piso.envioComoPrograma)}`,
  );
  console.log(
    `  bare web view with the program's settings, Send appends one bubble to 50 (click → pixels): ${resumen(piso.pintura)}`,
  );
  console.log(
    `    its page's marks (ms after the click): commit ${m(piso.pinturaCommit)}, frame drawn ${m(piso.pinturaMarcas)}`,
  );
  for (const { nombre, bin, medidas: w } of pares) {
    if (pares.length > 1) console.log(`  ${nombre} (${bin}):`);
    console.log(`  window B draws the text (click → pixels): ${resumen(w.entrega)}`);
    console.log(`    the page's own marks (its click stamp → frame drawn): ${resumen(w.entregaMarcas)}`);
    console.log(`  window A draws its own text (click → pixels): ${resumen(w.propio)} (goal ≤ 50 ms)`);
    console.log(`    the page's own marks (its click stamp → frame drawn): ${resumen(w.propioMarcas)}`);
    console.log(
      `  ratio of B to the floor (event + re-read): ${razon(w.entrega, piso.conRelectura)} (goal ≤ 3); ` +
        `to a send as the program's: ${razon(w.entrega, piso.envioComoPrograma)}`,
    );
    console.log(`  ratio of A's own text to the paint floor: ${razon(w.propio, piso.pintura)}`);
    console.log("  where the window's time goes (medians, ms after the click as the server took it):");
    console.log(
      `    A: the press handled ${m(w.manejo)} (the click event's own stamp says ${m(w.sello)}); its text in the DOM ${m(w.propioCommit)}, ` +
        `its frame begun ${m(w.propioInicio)}, drawn ${m(w.propioPintado)}, on the screen ${m(w.propio)}`,
    );
    console.log(`    A: its first look-up reaches the backend ${m(w.aBusqueda)}; its insert ${m(w.aBackend)}`);
    console.log(
      `    B: the event reaches its page ${m(w.alEvento)}; React's commit of the row it brings ${m(w.commit)}`,
    );
    console.log(
      `    B: its reload: the first request ${m(w.espera)} after the event; ${m(w.pedidos)} backend requests and ${m(w.lecturas)} bridge calls before the frame was drawn, ${m(w.respondidos)} answered before the commit`,
    );
    console.log(`    B: its frame begun ${m(w.inicioCuadro)}, drawn ${m(w.pintado)}, on the screen ${m(w.entrega)}`);
    const propioTipico = ejemploMediano(
      w.propioEjemplos.filter((x) => Number.isFinite(x.total)),
      (x) => x.total,
    );
    if (propioTipico) {
      const { a, e } = propioTipico;
      if (a.pulsacion)
        console.log(
          '    the press in the median round (ms after the server took the click: stamped / handled): ' +
            lineaPulsacion(a.pulsacion, e),
        );
      console.log(
        "    the median round's requests in A from the click to its text (ms after the server took the click: sent → answered):",
      );
      for (const x of a.red.filter((y) => y.t0 >= a.clic)) console.log(`      ${lineaPedido(x, e)}`);
    }
    const tipico = ejemploMediano(
      w.ejemplos.filter((x) => Number.isFinite(x.total)),
      (x) => x.total,
    );
    if (tipico) {
      console.log("  the median round's requests in B after the event (ms after the event: sent → answered):");
      for (const x of tipico.recarga) console.log(`    ${lineaPedido(x, tipico.b.llegada)}`);
    }
  }
} finally {
  for (const v of abiertas) await cerrarVentana(v).catch(() => {});
  for (const k of [ka, kb]) if (k) await k.removeAllChannels().catch(() => {});
  pantalla.cerrar();
  await inst.detener();
  rmSync(carpeta, { recursive: true, force: true });
}
