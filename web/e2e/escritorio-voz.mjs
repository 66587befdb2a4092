// The real program under Xvfb records a voice note from WebKit's mock microphone (a test-build
// switch), sends it, downloads a small generated model from a loopback HTTPS server after the
// user's yes, and whisper.cpp's text of the note lands on its row.
//   node e2e/escritorio-voz.mjs <build folder>   (under scripts/entorno-grafico.sh)
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import { arrancarPrograma, cerrarAbiertos, cerrarPrograma, entrarPorVentana, perfilDeInstancia, ventanaDe } from './programa.mjs';

const ejecutar = promisify(execFile);
const raiz = fileURLToPath(new URL('../..', import.meta.url));
const build = resolve(process.env.SKIRO_BUILD ?? process.argv[2] ?? join(raiz, 'build'));
const programa = join(build, 'skiro-nusta');
const TAM_MODELO = 59_707_625;

const ANA = { email: 'ana.voz@dorem.test', password: 'Clave-de-prueba-3' };
let inst;
let ids;
let datos;
let perfil;
let https;
let motivo = null;

// tests/comun/servidor_https.py: a throw-away CA, loopback TLS, each answer scripted by its query.
async function servidorHttps(carpeta) {
  const hijo = spawn('python3', [join(raiz, 'tests/comun/servidor_https.py'), carpeta], { stdio: ['pipe', 'pipe', 'inherit'] });
  const linea = await new Promise((ok, mal) => {
    let texto = '';
    hijo.stdout.on('data', (d) => {
      texto += d;
      if (texto.includes('\n')) ok(texto.split('\n')[0]);
    });
    hijo.once('exit', (c) => mal(new Error('servidor_https.py terminó: ' + c)));
  });
  const [, puerto, ca] = linea.split(' ');
  return { puerto: Number(puerto), ca, cerrar: () => hijo.stdin.end() };
}

function huella(ruta) {
  return new Promise((ok, mal) => {
    const h = createHash('sha256');
    createReadStream(ruta).on('data', (d) => h.update(d)).on('end', () => ok(h.digest('hex'))).on('error', mal);
  });
}

before(async () => {
  if (!existsSync(programa)) motivo = `no program at ${programa}`;
  else if (!process.env.DISPLAY) motivo = 'no X display (run under scripts/entorno-grafico.sh)';
  if (motivo) return;
  const { iniciarInstancia } = await import(join(raiz, 'backend-local/src/instancia.js'));
  inst = await iniciarInstancia();
  ids = await inst.control.sembrar({
    empresas: [{ clave: 'e1', name: 'Dorem Logística' }],
    personas: [
      { clave: 'ana', name: 'Ana Voz', email: ANA.email, password: ANA.password, empresa: 'e1' },
      { clave: 'beto', name: 'Beto Ruta', email: 'beto.voz@dorem.test', password: ANA.password, empresa: 'e1' },
    ],
    chats: [{ clave: 'bitacora', empresa: 'e1', tipo: 'project', name: 'Bitácora de ruta', miembros: ['ana', 'beto'], mensajes: [{ de: 'beto', texto: 'Mandá un audio' }] }],
  });
  datos = mkdtempSync(join(tmpdir(), 'skiro-escritorio-voz-'));
  // The generated model answers "hola mundo" (Spanish) whatever it hears; padded to the real size.
  const modelo = join(datos, 'modelo.bin');
  await ejecutar('python3', [join(raiz, 'tests/voz/generar_modelo.py'), modelo, '--variante', 'hola', '--tam', String(TAM_MODELO)]);
  https = await servidorHttps(mkdtempSync(join(datos, 'tls-')));
  perfil = perfilDeInstancia(inst, datos);
  const p = JSON.parse(readFileSync(perfil, 'utf8'));
  p.urlModelo = `https://127.0.0.1:${https.puerto}/ggml-base-q5_1.bin?archivo=${encodeURIComponent(modelo)}`;
  p.huellaModelo = await huella(modelo);
  writeFileSync(perfil, JSON.stringify(p));
});

after(async () => {
  await cerrarAbiertos();
  https?.cerrar();
  await inst?.detener();
  if (datos) rmSync(datos, { recursive: true, force: true });
});

const tecla = (ventana, ...teclas) => ejecutar('xdotool', ['key', '--window', ventana, '--clearmodifiers', ...teclas]);
const pausa = (ms) => new Promise((ok) => setTimeout(ok, ms));
const nota = async () => (await inst.control.leer('chat_messages', { thread_id: `eq.${ids.chats.bitacora}` }))
  .find((f) => f.metadata?.voice_note === true);

test('record, send, agree to the model: the note is a valid WAV and its row gets whisper’s text', async (t) => {
  if (motivo) return t.skip(motivo);
  const vivo = arrancarPrograma(programa, datos, perfil, { SKIRO_PRUEBA_MICROFONO: '1', SKIRO_PRUEBAS_CA: https.ca, GGML_NO_BACKTRACE: '1' });
  t.after(() => cerrarPrograma(vivo).catch(() => {}));
  const ventana = await ventanaDe(vivo.hijo.pid);
  const registro = (ruta) => inst.control.registro({ servicio: 'backend', ruta });
  const entro = await entrarPorVentana(ventana, ANA, () =>
    esperarQue(async () => (await registro('/rest/v1/chat_threads')).length > 0, 8000).catch(() => false));
  assert.ok(entro, 'the chat list was never asked for');
  await pausa(1500);
  await ejecutar('xdotool', ['mousemove', '--window', ventana, '240', '205', 'click', '1']);
  await esperarQue(async () => (await registro('/rest/v1/chat_messages')).length > 0, 8000);
  await pausa(1000);
  // Into the message box (wide at the bottom of the conversation), then by keyboard: the send
  // button is disabled while the box is empty, so Tab reaches the record button.
  await ejecutar('xdotool', ['mousemove', '--window', ventana, '700', '755', 'click', '1']);
  await tecla(ventana, 'Tab');
  await tecla(ventana, 'Return'); // the microphone notice
  await pausa(300);
  await tecla(ventana, 'Return'); // recording; the stop button takes the focus
  await pausa(2600);
  await tecla(ventana, 'Return'); // stop and send; the record button takes the focus back
  const enviada = await esperarQue(async () => {
    const n = await nota();
    return n?.metadata?.uploading === false ? n : null;
  }, 20000, 200);
  assert.ok(enviada.metadata.duration_ms > 500 && enviada.metadata.duration_ms < 5000, String(enviada.metadata.duration_ms));

  const { access_token: token } = await inst.control.sesion(ANA.email);
  const { url } = await (await fetch(`${inst.apiSkiro}/storage/families/references/${enviada.metadata.reference_id}/open`, { headers: { Authorization: 'Bearer ' + token } })).json();
  const wav = Buffer.from(await (await fetch(url)).arrayBuffer());
  assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
  assert.deepEqual([wav.readUInt16LE(20), wav.readUInt16LE(22), wav.readUInt32LE(24), wav.readUInt16LE(34)], [1, 1, 16000, 16]);
  assert.equal(wav.readUInt32LE(40), wav.length - 44);
  assert.ok(Math.abs(wav.readUInt32LE(40) / 32 - enviada.metadata.duration_ms) <= 1);
  let fuerte = 0;
  for (let i = 44; i < wav.length; i += 2) fuerte = Math.max(fuerte, Math.abs(wav.readInt16LE(i)));
  assert.ok(fuerte > 500, 'the mock microphone’s tone is in the note');

  // No model yet: the consent box follows the record button; Tab reaches its "download" button.
  await pausa(1500);
  await tecla(ventana, 'Tab');
  await tecla(ventana, 'Return');
  const conTexto = await esperarQue(async () => {
    const n = await nota();
    return n?.metadata?.transcript ? n : null;
  }, 120000, 500);
  if (process.env.SKIRO_CAPTURA) await ejecutar('import', ['-window', 'root', process.env.SKIRO_CAPTURA]).catch(() => {});
  assert.equal(conTexto.metadata.transcript, 'hola mundo');
  assert.equal(conTexto.metadata.transcript_lang, 'es');
  assert.equal(conTexto.metadata.reference_id, enviada.metadata.reference_id);
  assert.ok(existsSync(join(datos, 'com.dorem.skiroNusta', 'ggml-base-q5_1.bin')), 'the model was stored in the data folder');
});
