// Screenshots of the sign-in screen, the shell, the settings panel and the update screen in
// both palettes, against the local stand-in with a small company's data.
// node e2e/capturas.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { esperarQue } from './entorno.mjs';
import { prepararEntorno } from './suite.mjs';
import { PuenteFalso } from './puente-falso.js';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });

const ANA = { email: 'ana.rojas@dorem.test', password: 'Clave-de-prueba-1' };
const persona = (clave, name) => ({
  clave,
  name,
  email: `${clave}@dorem.test`,
  password: 'Clave-de-prueba-2',
  empresa: 'e1',
});
const s = await prepararEntorno({ demo: false });
try {
  await s.control.sembrar({
    empresas: [
      { clave: 'e1', name: 'Dorem Logística' },
      { clave: 'e2', name: 'Estudio Nusta' },
    ],
    personas: [
      {
        clave: 'ana',
        name: 'Ana Rojas',
        email: ANA.email,
        password: ANA.password,
        empresa: 'e1',
        role: 'admin',
        otrasEmpresas: ['e2'],
      },
      persona('beto', 'Beto Díaz'),
      persona('carla', 'Carla Méndez'),
      persona('diego', 'Diego Salas'),
    ],
    chats: [
      {
        clave: 'h1',
        empresa: 'e1',
        tipo: 'personal',
        miembros: ['ana', 'beto'],
        creador: 'beto',
        mensajes: [
          { de: 'beto', texto: '¿Revisaste la ruta de mañana?', haceMinutos: 12 },
          { de: 'ana', texto: 'Sí, salimos a las 7:30.', haceMinutos: 9 },
        ],
      },
      {
        clave: 'h2',
        empresa: 'e1',
        tipo: 'project',
        name: 'Bodega Heredia',
        miembros: ['ana', 'carla', 'diego'],
        creador: 'carla',
        mensajes: [{ de: 'carla', texto: 'Subí el inventario actualizado.', haceMinutos: 40 }],
      },
      {
        clave: 'h3',
        empresa: 'e1',
        tipo: 'personal',
        miembros: ['ana', 'diego'],
        creador: 'diego',
        mensajes: [{ de: 'diego', texto: 'Gracias por la ayuda de hoy 🙌', haceMinutos: 180 }],
      },
    ],
  });

  for (const tema of ['light-default', 'dark-default']) {
    const nombre = tema.split('-')[0];
    const { contexto } = await s.nuevoContexto();
    await contexto.addInitScript((t) => {
      if (!localStorage.getItem('tolvek_tema')) localStorage.setItem('tolvek_tema', t);
    }, tema);
    const { pagina: p } = await s.abrir(contexto);
    await p.waitForSelector('.login form');
    await p.screenshot({ path: `${destino}/entrada-${nombre}.png` });
    await p.fill('input[type=email]', ANA.email);
    await p.fill('input[type=password]', 'equivocada');
    await p.click('button[type=submit]');
    await p.waitForSelector('.login [role=alert]');
    await p.screenshot({ path: `${destino}/entrada-error-${nombre}.png` });
    await p.fill('input[type=password]', ANA.password);
    await p.click('button[type=submit]');
    await p.waitForSelector('.app');
    await p.waitForSelector('.sidebar .thread', { timeout: 5000 }).catch(() => {});
    await p.waitForTimeout(400);
    await p.screenshot({ path: `${destino}/marco-${nombre}.png` });
    await p.click('.rail button[title="Ajustes"]');
    await p.waitForSelector('.settings');
    await p.screenshot({ path: `${destino}/ajustes-${nombre}.png` });
    await p.click('.settings .version button');
    await esperarQue(() => p.$('.toast'));
    await p.screenshot({ path: `${destino}/ajustes-aviso-${nombre}.png` });
    await contexto.close();

    // The update screen, then an install under way.
    const puente = new PuenteFalso();
    puente.responder('plugin:updater|check', () => ({ rid: 1, version: '0.2.0' }));
    puente.responder('plugin:updater|download_and_install', async (args, pf) => {
      await pf.emitirCanal(args.onEvent.__canal, { event: 'Started', data: { contentLength: 100 } });
      await pf.emitirCanal(args.onEvent.__canal, { event: 'Progress', data: { chunkLength: 42 } });
      return new Promise(() => {});
    });
    const otro = await s.nuevoContexto({ puente, reducedMotion: 'reduce' });
    await otro.contexto.addInitScript((t) => localStorage.setItem('tolvek_tema', t), tema);
    const { pagina: u } = await s.abrir(otro.contexto);
    await u.waitForSelector('.center.update button');
    await u.screenshot({ path: `${destino}/actualizacion-${nombre}.png` });
    await u.click('.center.update button');
    await u.waitForSelector('.update progress');
    await u.screenshot({ path: `${destino}/actualizacion-instalando-${nombre}.png` });
    await otro.contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await s.cerrar();
}
