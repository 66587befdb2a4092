// End-to-end: a voice note recorded from Chromium's fake microphone, uploaded as a 16 kHz WAV,
// transcribed through the fake bridge after the model consent, and played by another member.
// node --test e2e/voz.test.mjs
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { chromium } from 'playwright-core';
import { BANDERAS_CHROMIUM } from './entorno.mjs';
import { adjuntoDe, generados, reiniciarMundo } from './adjuntos-entorno.mjs';
import { LUCIA, MARTIN, abrirChat, entrar, esperarQue, prepararEntorno } from './suite.mjs';

const { wavTono } = generados;

let e;
let ids;
let carpeta;
let previos = new Set();
let microfono;
const abiertos = [];

before(
  async () => {
    e = await prepararEntorno();
    carpeta = await mkdtemp(join(tmpdir(), 'skiro-voz-'));
    const tono = join(carpeta, 'tono.wav');
    await writeFile(tono, wavTono(30, 330));
    // The same world, with a browser whose microphone plays the tone.
    microfono = await chromium.launch({
      executablePath: process.env.SKIRO_CHROMIUM || '/usr/bin/chromium',
      args: [
        ...BANDERAS_CHROMIUM,
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        `--use-file-for-fake-audio-capture=${tono}`,
        '--autoplay-policy=no-user-gesture-required',
      ],
    });
  },
  { timeout: 120000 },
);
after(async () => {
  await microfono?.close();
  await e?.cerrar();
  if (carpeta) await rm(carpeta, { recursive: true, force: true });
});
beforeEach(async () => {
  ({ ids, previos } = await reiniciarMundo(e, abiertos));
});

async function ventana(email) {
  const v = await entrar({ ...e, navegador: microfono }, email);
  abiertos.push(v.contexto);
  return v;
}

const notasNuevas = async () =>
  (await e.control.leer('chat_messages', { thread_id: `eq.${ids.chats.obra}`, order: 'created_at.asc' })).filter(
    (f) => f.metadata?.voice_note === true && !previos.has(f.id),
  );

async function bytesDe(fila) {
  const { access_token: token } = await e.control.sesion(LUCIA);
  const r = await fetch(`${e.inst.apiSkiro}/storage/families/references/${fila.metadata.reference_id}/open`, {
    headers: { Authorization: 'Bearer ' + token },
  });
  const { url } = await r.json();
  return Buffer.from(await (await fetch(url)).arrayBuffer());
}

test('record about 2 s → a valid 16 kHz WAV; consent, progress, the same bytes transcribed; the text for both users; the player plays and changes speed', async () => {
  const { p, puente, errores } = await ventana(LUCIA);
  await abrirChat(p, 'Obra Mirador');
  const otro = await ventana(MARTIN);
  await abrirChat(otro.p, 'Obra Mirador');
  puente.transcripcion = { lang: 'es', text: '  Revisen la losa antes del vaciado  ' };
  puente.pasosDescarga = 6;

  await p.click('.composer button[title="Grabar voz"]');
  await p.waitForSelector('.voice-recorder small:has-text("Nusta pedirá permiso")');
  await p.click('.composer button[title="Grabar voz"]');
  await p.waitForSelector('.voice-recorder time');
  await p.waitForTimeout(2200);
  await p.click('.voice-recorder button:has-text("Detener y enviar")');

  const [nota] = await esperarQue(
    async () => {
      const n = (await notasNuevas()).filter((f) => f.metadata.uploading === false);
      return n.length ? n : null;
    },
    20000,
    150,
  );
  assert.equal(nota.content, '📎 [Nota de voz](#)');
  assert.ok(nota.metadata.duration_ms > 1500 && nota.metadata.duration_ms < 4000, String(nota.metadata.duration_ms));
  const wav = await bytesDe(nota);
  assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
  assert.equal(wav.readUInt32LE(4), wav.length - 8);
  assert.equal(wav.toString('ascii', 8, 16), 'WAVEfmt ');
  assert.deepEqual(
    [
      wav.readUInt16LE(20),
      wav.readUInt16LE(22),
      wav.readUInt32LE(24),
      wav.readUInt32LE(28),
      wav.readUInt16LE(32),
      wav.readUInt16LE(34),
    ],
    [1, 1, 16000, 32000, 2, 16],
  );
  assert.equal(wav.toString('ascii', 36, 40), 'data');
  const datos = wav.readUInt32LE(40);
  assert.equal(datos, wav.length - 44);
  assert.ok(
    Math.abs(datos / 2 / 16 - nota.metadata.duration_ms) <= 1,
    `${datos} bytes, ${nota.metadata.duration_ms} ms`,
  );
  let fuerte = 0;
  for (let i = 44; i < wav.length; i += 2) fuerte = Math.max(fuerte, Math.abs(wav.readInt16LE(i)));
  assert.ok(fuerte > 1000, 'the tone was captured');

  // No model yet: consent, then the progress bar up to 100.
  await p.waitForSelector('.voice-recorder .voice-consent', { timeout: 10000 });
  assert.deepEqual(puente.llamadas('tolvek_transcribir'), []);
  const avance = [];
  await p.exposeFunction('__avance', (v) => avance.push(v));
  await p.evaluate(() => {
    new MutationObserver(() => {
      const b = document.querySelector('.voice-recorder progress');
      if (b) window.__avance(Number(b.value));
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  await p.click('.voice-consent button:has-text("Bajar y transcribir")');
  await p.waitForSelector('.voice-recorder .voice-consent', { state: 'detached', timeout: 15000 });
  assert.ok(avance.includes(50) && avance.at(-1) === 100, avance.join(','));
  const [llamada] = puente.llamadas('tolvek_transcribir');
  assert.ok(Buffer.isBuffer(llamada.args) && llamada.args.equals(wav), 'the bytes transcribed are the bytes uploaded');

  const guardada = await esperarQue(async () => (await notasNuevas()).find((f) => f.metadata.transcript), 10000);
  assert.equal(guardada.metadata.transcript, 'Revisen la losa antes del vaciado');
  assert.equal(guardada.metadata.transcript_lang, 'es');
  assert.equal(guardada.metadata.reference_id, nota.metadata.reference_id);
  for (const v of [p, otro.p])
    await v.waitForSelector(`#message-${nota.id} .voice-text:has-text("Revisen la losa antes del vaciado")`, {
      timeout: 10000,
    });

  // Martín plays it at another speed.
  const burbuja = otro.p.locator(`#message-${nota.id}`);
  await burbuja.locator('button:has-text("Reproducir nota")').click();
  const audio = burbuja.locator('audio');
  await audio.waitFor();
  await esperarQue(() => audio.evaluate((a) => a.readyState >= 1), 10000);
  await burbuja.locator('button:has-text("1×")').click();
  assert.equal(await audio.evaluate((a) => a.playbackRate), 1.5);
  await audio.evaluate((a) => a.play());
  await esperarQue(() => audio.evaluate((a) => a.currentTime > 0.2), 10000);
  assert.deepEqual(errores, []);
});

test('someone else’s note without text: “get text” shows it in that window only', async () => {
  const nota = await adjuntoDe(e, ids, {
    email: MARTIN,
    clave: 'martin',
    nombre: 'Nota de voz.wav',
    tipo: 'audio/wav',
    datos: wavTono(2),
    extra: { voice_note: true, duration_ms: 2000 },
  });
  const { p, puente } = await ventana(LUCIA);
  puente.modelo = true;
  puente.transcripcion = { lang: 'es', text: 'Llego a la obra a las ocho' };
  await abrirChat(p, 'Obra Mirador');
  await p.locator(`#message-${nota.id} button:has-text("Obtener texto aquí")`).click();
  await p.waitForSelector(`#message-${nota.id} .voice-text:has-text("Llego a la obra a las ocho")`);
  const [despues] = await e.control.leer('chat_messages', { id: `eq.${nota.id}` });
  assert.equal(despues.metadata.transcript, undefined);
  assert.ok(Buffer.isBuffer(puente.llamadas('tolvek_transcribir')[0].args));
});
