// Screenshots of the sign-in screen, the shell and the settings panel in both palettes.
// node e2e/capturas.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, esperarQue, servirPagina } from './entorno.mjs';
import { CUENTA, ajustesPara, iniciarBackendFijo } from './backend-fijo.mjs';
import { PuenteFalso } from './puente-falso.js';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const backend = await iniciarBackendFijo();
const pagina = await construirPagina(ajustesPara(backend.url));
const servidor = await servirPagina(pagina.salida);
const navegador = await abrirNavegador();
try {
  for (const tema of ['light-default', 'dark-default']) {
    const nombre = tema.split('-')[0];
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 }, locale: 'es-CR' });
    await new PuenteFalso().instalar(contexto);
    await contexto.addInitScript((t) => {
      if (!localStorage.getItem('tolvek_tema')) localStorage.setItem('tolvek_tema', t);
    }, tema);
    const p = await contexto.newPage();
    await p.goto(servidor.url);
    await p.waitForSelector('.login form');
    await p.screenshot({ path: `${destino}/entrada-${nombre}.png` });
    await p.fill('input[type=email]', CUENTA.email);
    await p.fill('input[type=password]', 'equivocada');
    await p.click('button[type=submit]');
    await p.waitForSelector('.login [role=alert]');
    await p.screenshot({ path: `${destino}/entrada-error-${nombre}.png` });
    await p.fill('input[type=password]', CUENTA.password);
    await p.click('button[type=submit]');
    await p.waitForSelector('.app');
    await p.screenshot({ path: `${destino}/marco-${nombre}.png` });
    await p.click('.rail button[title="Ajustes"]');
    await p.waitForSelector('.settings');
    await p.screenshot({ path: `${destino}/ajustes-${nombre}.png` });
    await p.click('.settings button.quiet');
    await esperarQue(() => p.$('.toast'));
    await p.screenshot({ path: `${destino}/ajustes-aviso-${nombre}.png` });
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await navegador.close();
  await servidor.cerrar();
  await backend.cerrar();
  await pagina.borrar();
}
