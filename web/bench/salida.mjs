// The end of the real program, asked by the window's close button or by SIGTERM, with the same
// page state each way: signed in and idle; a sign-out whose logout the stand-in holds up (the
// page finishes it on this computer); a text just sent whose insert the stand-in holds up (the
// page puts it in the outbox and waits up to 2 s for its answer). For each: from the request
// until the window left the screen and until the process was gone, timed by one helper already
// connected to the display (bench/cierre_x.py), so the close button costs no start of a helper.
// Several programs (say, a build of before and one of after a change) run interleaved round by
// round, each named by its folder.
//   node bench/salida.mjs <program> [<program>…]   (VUELTAS=10)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { esperarQue } from '../e2e/entorno.mjs';
import {
  LUGARES,
  arrancarPrograma,
  cerrarPrograma,
  entrarPorVentana,
  pausa,
  perfilDeInstancia,
  vaciarLlavero,
  ventanaDe,
} from '../e2e/programa.mjs';
import { anotar, resumen, serie, xdo } from './ventana.mjs';

const programas = process.argv.slice(2);
const VUELTAS = Number(process.env.VUELTAS ?? 10);
const ESPERA = 60_000;
const CLAVE = 'Banco-de-salida-2026';
const LUCIA = { email: 'lucia@salida.test', password: CLAVE };
const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
await c.sembrar({
  empresas: [{ clave: 'e1', name: 'Salidas' }],
  personas: [
    { clave: 'lucia', name: 'Lucía Sale', ...LUCIA, empresa: 'e1' },
    { clave: 'martin', name: 'Martín Queda', email: 'martin@salida.test', password: CLAVE, empresa: 'e1' },
  ],
  chats: [
    {
      clave: 'obra',
      empresa: 'e1',
      tipo: 'project',
      name: 'Obra',
      miembros: ['lucia', 'martin'],
      mensajes: [{ de: 'martin', texto: 'Arrancamos el lunes' }],
    },
  ],
});
const carpeta = mkdtempSync(join(tmpdir(), 'bench-salida-'));
const perfil = perfilDeInstancia(inst, carpeta);
const registro = (filtros) => c.registro({ servicio: 'backend', ...filtros });
const clic = async (ventana, [x, y]) => {
  await xdo('windowfocus', '--sync', ventana).catch(() => {});
  await xdo('mousemove', '--window', ventana, String(x), String(y), 'click', '1');
};

const reloj = spawn('python3', [fileURLToPath(new URL('./cierre_x.py', import.meta.url))], {
  stdio: ['pipe', 'pipe', 'inherit'],
});
const respuestas = createInterface({ input: reloj.stdout })[Symbol.asyncIterator]();
async function medir(como, ventana, pid) {
  reloj.stdin.write(`${como} ${ventana} ${pid}\n`);
  const { value } = await respuestas.next();
  const m = /^oculta=(-?\d+) salida=(-?\d+)$/.exec(value ?? '');
  if (!m) throw new Error(`the clock said ${JSON.stringify(value)}`);
  const valor = (t) => (Number(t) < 0 ? NaN : Number(t));
  return { oculta: valor(m[1]), salida: valor(m[2]) };
}

// Each state brings a signed-in window to the moment of the request.
const ESTADOS = {
  inactiva: async () => {},
  saliendo: async (ventana) => {
    await c.fallar({ servicio: 'backend', ruta: '/auth/v1/logout', retraso: ESPERA, veces: 1 });
    await c.vaciarRegistro();
    await clic(ventana, LUGARES.ajustes);
    await pausa(500);
    await clic(ventana, LUGARES.salir);
    await esperarQue(async () => (await registro({ ruta: '/auth/v1/logout' })).length > 0, ESPERA, 20);
  },
  enviando: async (ventana, i) => {
    await c.fallar({ servicio: 'backend', metodo: 'POST', ruta: '/rest/v1/chat_messages', retraso: ESPERA, veces: 1 });
    const abiertas = async () => (await registro({ metodo: 'GET', ruta: '/rest/v1/chat_messages' })).length;
    const antes = await abiertas();
    await esperarQue(
      async () => {
        await clic(ventana, LUGARES.primerChat);
        return (await abiertas()) > antes;
      },
      ESPERA,
      1000,
    );
    await pausa(800);
    await clic(ventana, LUGARES.compositor);
    const texto = `Salgo con esto ${i}`;
    await xdo('type', '--delay', '15', texto);
    await xdo('key', 'Return');
    await esperarQue(
      async () =>
        (await registro({ metodo: 'POST', ruta: '/rest/v1/chat_messages' })).some((x) => x.cuerpo.includes(texto)),
      ESPERA,
      20,
    );
  },
};
const FORMAS = ['boton', 'SIGTERM'];

const medidas = new Map();
const de = (programa, estado, como) => {
  const k = `${programa}|${estado}|${como}`;
  if (!medidas.has(k)) medidas.set(k, { oculta: serie(), salida: serie() });
  return medidas.get(k);
};

for (let i = 0; i < VUELTAS; i++) {
  for (const [estado, preparar] of Object.entries(ESTADOS)) {
    for (const como of FORMAS) {
      for (const programa of programas) {
        await vaciarLlavero();
        const p = arrancarPrograma(programa, mkdtempSync(join(carpeta, 'd-')), perfil);
        try {
          const ventana = await ventanaDe(p.hijo.pid);
          const antes = (await registro({ ruta: '/rest/v1/rpc/qo_desktop_app_link_skiro' })).length;
          await entrarPorVentana(ventana, LUCIA, c);
          // the page links the desktop once it is signed in and has its list
          await esperarQue(
            async () => (await registro({ ruta: '/rest/v1/rpc/qo_desktop_app_link_skiro' })).length > antes,
            ESPERA,
            100,
          );
          await pausa(1500);
          await preparar(ventana, i);
          const m = await medir(como, ventana, p.hijo.pid);
          const fila = de(programa, estado, como);
          anotar(fila.oculta, m.oculta);
          anotar(fila.salida, m.salida);
        } finally {
          await cerrarPrograma(p);
          await c.limpiarFallos();
        }
      }
    }
  }
}

const nombre = (programa) => (programas.length > 1 ? `${basename(dirname(programa))}: ` : '');
for (const estado of Object.keys(ESTADOS)) {
  for (const como of FORMAS) {
    for (const programa of programas) {
      const m = de(programa, estado, como);
      console.log(`${nombre(programa)}${estado}, ${como}: window off the screen ${resumen(m.oculta)}`);
      console.log(`${nombre(programa)}${estado}, ${como}: process gone ${resumen(m.salida)}`);
    }
  }
}
reloj.stdin.end();
await inst.detener();
rmSync(carpeta, { recursive: true, force: true });
