// Benchmark of bridged rows: a linked chat of 5,000 messages, half of them written through the
// WhatsApp bridge, against the same chat without bridged rows. Click → rows painted, median of 10.
// node bench/whatsapp.mjs
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, servirPagina } from '../e2e/entorno.mjs';
import { anotar, razon, resumen, serie } from './cifras.mjs';
import { entrarEnVentana, medirApertura } from './comun.mjs';

const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);
const { idRemitente } = await import(fileURLToPath(new URL('../../backend-local/src/semilla.js', import.meta.url)));
const MENSAJES = 5000;
const VUELTAS = 10;
const CLAVE = 'Banco-de-prueba-2026';

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const ids = await c.sembrar({
  empresas: [{ clave: 'e', name: 'Banco' }],
  personas: [
    { clave: 'yo', name: 'Ana Medida', email: 'ana@banco.test', password: CLAVE, empresa: 'e' },
    { clave: 'otro', name: 'Beto Carga', email: 'beto@banco.test', password: CLAVE, empresa: 'e' },
  ],
  chats: ['Con puente', 'Sin puente'].map((name) => ({
    clave: name,
    empresa: 'e',
    tipo: 'project',
    name,
    miembros: ['yo', 'otro'],
  })),
});
const [enlace] = await c.insertar('chat_whatsapp_links', {
  thread_id: ids.chats['Con puente'],
  status: 'active',
  group_jid: '1@g.us',
});
const personas = await c.insertar(
  'chat_whatsapp_people',
  Array.from({ length: 20 }, (_, i) => ({ link_id: enlace.id, display_name: `Persona ${i}` })),
);
const base = Date.now() - MENSAJES * 1000;
for (const [chat, puente] of [
  [ids.chats['Con puente'], true],
  [ids.chats['Sin puente'], false],
]) {
  for (let i = 0; i < MENSAJES; i += 1000) {
    await c.insertar(
      'chat_messages',
      Array.from({ length: 1000 }, (_, k) => {
        const n = i + k;
        const p = personas[n % personas.length];
        const deWa = puente && n % 2 === 0;
        return {
          thread_id: chat,
          message_type: 'text',
          created_at: new Date(base + n * 1000).toISOString(),
          content: `Mensaje ${n} con algo de texto para que pese como uno real.`,
          sender_id: deWa ? idRemitente(p.id) : ids.personas.otro,
          sender_name: deWa ? p.display_name : 'Beto Carga',
          metadata: deWa
            ? {
                source: 'whatsapp',
                whatsapp: { person_id: p.id, display_name: p.display_name },
                bridge_link_id: enlace.id,
              }
            : null,
        };
      }),
    );
  }
}
const pagina = await construirPagina(inst.perfil);
const servidor = await servirPagina(pagina.salida);
const navegador = await abrirNavegador();
try {
  const { p } = await entrarEnVentana(navegador, servidor.url, 'ana@banco.test', CLAVE);

  const abrir = async (titulo) => (await medirApertura(p, titulo))[0];
  const con = serie();
  const sin = serie();
  for (let i = 0; i < VUELTAS; i++) {
    anotar(con, await abrir('Con puente'));
    anotar(sin, await abrir('Sin puente'));
  }
  const marcas = await (async () => {
    await abrir('Con puente');
    await p.waitForTimeout(300);
    return p.locator('.messages .wa-mark').count();
  })();
  console.log(
    `linked chat of ${MENSAJES} messages, half bridged (${marcas} bridged rows drawn): click → rows painted: ${resumen(con)}`,
  );
  console.log(`same chat without bridged rows: ${resumen(sin)}; ratio ${razon(con, sin)}`);
} finally {
  await navegador.close();
  await servidor.cerrar();
  await pagina.borrar();
  await inst.detener();
}
