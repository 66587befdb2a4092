// Screenshots of attachments and voice notes in both palettes: a conversation with an inline
// image, a file and an upload in progress; the cloud picker; the recorder while recording;
// the model consent with its progress; the player with a note's text.
// node e2e/capturas-adjuntos.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { BANDERAS_CHROMIUM } from './entorno.mjs';
import { adjuntoDe, generados } from './adjuntos-entorno.mjs';
import { LUCIA, abrirChat, entrar, esperarQue, prepararEntorno } from './suite.mjs';
import { PuenteFalso } from './puente-falso.js';

const { imagenObra, pdfSimple, wavTono } = generados;

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const carpeta = await mkdtemp(join(tmpdir(), 'skiro-capturas-adjuntos-'));
const tono = join(carpeta, 'tono.wav');
await writeFile(tono, wavTono(60, 330));
const e = await prepararEntorno();
const navegador = await chromium.launch({
  executablePath: process.env.SKIRO_CHROMIUM || '/usr/bin/chromium',
  args: [
    ...BANDERAS_CHROMIUM,
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${tono}`,
  ],
});
const mundo = { ...e, navegador };
const viewport = { width: 1360, height: 960 };

async function archivo(nombre, datos) {
  const ruta = join(carpeta, nombre);
  await writeFile(ruta, datos);
  return ruta;
}

try {
  for (const tema of ['light-default', 'dark-default']) {
    const nombre = tema.split('-')[0];
    const ids = await e.control.reiniciar({ demo: true });
    // The same conversation whatever the demo holds: its attachments make way for these.
    for (const f of await e.control.leer('chat_messages', { thread_id: `eq.${ids.chats.obra}` })) {
      if (f.metadata?.file_name) await e.control.borrar('chat_messages', { id: `eq.${f.id}` });
    }
    const diego = { email: 'diego.herrera@andina.example', clave: 'diego' };
    await adjuntoDe(e, ids, {
      ...diego,
      nombre: 'Nota de voz.wav',
      tipo: 'audio/wav',
      datos: wavTono(6),
      extra: {
        voice_note: true,
        duration_ms: 6000,
        transcript: 'Ya terminamos el encofrado del segundo piso. Mañana temprano revisamos las columnas con Martín.',
        transcript_lang: 'es',
      },
    });
    await adjuntoDe(e, ids, {
      email: 'sofia.ramirez@andina.example',
      clave: 'sofia',
      nombre: 'Cronograma.pdf',
      tipo: 'application/pdf',
      datos: pdfSimple('Cronograma'),
    });
    await adjuntoDe(e, ids, {
      ...diego,
      nombre: 'encofrado.jpg',
      tipo: 'image/jpeg',
      datos: imagenObra(800, 533),
      extra: { attachment_width: 800, attachment_height: 533 },
    });
    for (const [file_name, provider, mime_type, datos] of [
      ['Planos estructurales.pdf', 'supabase', 'application/pdf', pdfSimple('Planos')],
      ['Fachada norte.jpg', 'supabase', 'image/jpeg', imagenObra(320, 210)],
      ['Presupuesto acabados.pdf', 'supabase', 'application/pdf', pdfSimple('Presupuesto')],
      ['Acta de reunión.pdf', 'google_drive', 'application/pdf', pdfSimple('Acta')],
      ['Foto del terreno.jpg', 'google_drive', 'image/jpeg', imagenObra(320, 210)],
    ]) {
      await e.control.archivo({
        file_name,
        provider,
        mime_type,
        base64: datos.toString('base64'),
        institution_id: ids.empresas.andina,
      });
    }
    const puente = new PuenteFalso();
    const { p, contexto } = await entrar(mundo, LUCIA, { tema, viewport, puente });
    await abrirChat(p, 'Obra Mirador');
    // An upload held in flight by a slow stand-in shows its placeholder.
    await e.control.fallar({
      servicio: 'api',
      metodo: 'POST',
      ruta: '/storage/families/chat_message/*',
      retraso: 8000,
      veces: 1,
    });
    await p.setInputFiles('.composer input[type=file]', [
      await archivo('Memoria de cálculo.pdf', pdfSimple('Memoria de calculo')),
    ]);
    await p.waitForSelector('.attachment.uploading button:has-text("Memoria de cálculo.pdf")', { timeout: 10000 });
    await esperarQue(
      () =>
        p.evaluate(() =>
          [...document.querySelectorAll('.attachment img')].every((i) => i.complete && i.naturalWidth > 0),
        ),
      10000,
    );
    await p.evaluate(() => {
      const m = document.querySelector('.messages');
      m.scrollTop = m.scrollHeight;
    });
    await p.waitForTimeout(400);
    await p.screenshot({ path: `${destino}/adjuntos-conversacion-${nombre}.png` });

    await p.click('.composer button[title="Desde Skiro o Drive"]');
    await p.waitForSelector('.cloud-picker .file-list button');
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${destino}/adjuntos-nube-${nombre}.png` });
    await p.click('.cloud-picker button.quiet');

    await p
      .locator('.voice-message')
      .first()
      .evaluate((el) => el.closest('article').scrollIntoView({ block: 'center' }));
    await p.locator('.voice-message').first().locator('button:has-text("Reproducir nota")').click();
    await p.locator('.voice-message audio').first().waitFor();
    await esperarQue(
      () =>
        p
          .locator('.voice-message audio')
          .first()
          .evaluate((a) => a.readyState >= 1),
      10000,
    );
    await p.locator('.voice-message').first().locator('button:has-text("1×")').click();
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${destino}/voz-reproductor-${nombre}.png` });

    await p.click('.composer button[title="Grabar voz"]');
    await p.click('.composer button[title="Grabar voz"]');
    await p.waitForSelector('.voice-recorder time');
    await p.waitForTimeout(3300);
    await p.screenshot({ path: `${destino}/voz-grabando-${nombre}.png` });
    puente.pasosDescarga = 40;
    await p.click('.voice-recorder button:has-text("Detener y enviar")');
    await p.waitForSelector('.voice-recorder .voice-consent', { timeout: 15000 });
    await p.click('.voice-consent button:has-text("Bajar y transcribir")');
    await esperarQue(
      () => p.evaluate(() => Number(document.querySelector('.voice-recorder progress')?.value ?? 0) >= 40),
      15000,
    );
    await p.screenshot({ path: `${destino}/voz-consentimiento-${nombre}.png` });
    await p.waitForSelector('.voice-recorder .voice-consent', { state: 'detached', timeout: 20000 });
    await e.control.limpiarFallos();
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await navegador.close();
  await e.cerrar();
  await rm(carpeta, { recursive: true, force: true });
}
