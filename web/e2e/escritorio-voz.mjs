// The real program under Xvfb records a voice note from WebKit's mock microphone (a test-build
// switch), sends it, downloads a small generated model from a loopback HTTPS server after the
// user's yes, and whisper.cpp's text of the note lands on its row.
//   node e2e/escritorio-voz.mjs <build folder>   (under scripts/entorno-grafico.sh)
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createReadStream, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { get as getHttps } from 'node:https';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import { entornoEscritorio, pausa, raiz, ventanaDe } from './programa.mjs';

const ejecutar = promisify(execFile);
const TAM_MODELO = 59_707_625;
const ESPERA = 60_000;

const ANA = { email: 'ana.voz@dorem.test', password: 'Clave-de-prueba-3' };
let https;

// tests/comun/servidor_https.py: a throw-away CA, loopback TLS, each answer scripted by its query.
async function servidorHttps(carpeta) {
  const hijo = spawn('python3', [join(raiz, 'tests/comun/servidor_https.py'), carpeta], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const linea = await new Promise((ok, mal) => {
    let texto = '';
    hijo.stdout.on('data', (d) => {
      texto += d;
      if (texto.includes('\n')) ok(texto.split('\n')[0]);
    });
    hijo.once('exit', (c) => mal(new Error('servidor_https.py terminó: ' + c)));
  });
  const [, puerto, ca] = linea.split(' ');
  // the scripted requests so far, one line each
  const peticiones = () =>
    new Promise((ok, mal) => {
      getHttps({ host: '127.0.0.1', port: Number(puerto), path: '/_peticiones', ca: readFileSync(ca) }, (r) => {
        let t = '';
        r.on('data', (d) => {
          t += d;
        })
          .on('end', () => ok(t.split('\n').filter(Boolean)))
          .on('error', mal);
      }).on('error', mal);
    });
  return { puerto: Number(puerto), ca, peticiones, cerrar: () => hijo.stdin.end() };
}

function huella(ruta) {
  return new Promise((ok, mal) => {
    const h = createHash('sha256');
    createReadStream(ruta)
      .on('data', (d) => h.update(d))
      .on('end', () => ok(h.digest('hex')))
      .on('error', mal);
  });
}

const e = entornoEscritorio({
  nombre: 'escritorio-voz',
  fixture: {
    empresas: [{ clave: 'e1', name: 'Dorem Logística' }],
    personas: [
      { clave: 'ana', name: 'Ana Voz', email: ANA.email, password: ANA.password, empresa: 'e1' },
      { clave: 'beto', name: 'Beto Ruta', email: 'beto.voz@dorem.test', password: ANA.password, empresa: 'e1' },
    ],
    chats: [
      {
        clave: 'bitacora',
        empresa: 'e1',
        tipo: 'project',
        name: 'Bitácora de ruta',
        miembros: ['ana', 'beto'],
        mensajes: [{ de: 'beto', texto: 'Mandá un audio' }],
      },
    ],
  },
  // The generated model answers "hola mundo" (Spanish) whatever it hears; padded to the real size.
  async preparar({ datos, perfil }) {
    const modelo = join(datos, 'modelo.bin');
    await ejecutar('python3', [
      join(raiz, 'tests/voz/generar_modelo.py'),
      modelo,
      '--variante',
      'hola',
      '--tam',
      String(TAM_MODELO),
    ]);
    https = await servidorHttps(mkdtempSync(join(datos, 'tls-')));
    const p = JSON.parse(readFileSync(perfil, 'utf8'));
    p.urlModelo = `https://127.0.0.1:${https.puerto}/ggml-base-q5_1.bin?archivo=${encodeURIComponent(modelo)}`;
    p.huellaModelo = await huella(modelo);
    writeFileSync(perfil, JSON.stringify(p));
  },
});
after(() => https?.cerrar());

const tecla = (ventana, ...teclas) => ejecutar('xdotool', ['key', '--window', ventana, '--clearmodifiers', ...teclas]);
const nota = async () =>
  (await e.inst.control.leer('chat_messages', { thread_id: `eq.${e.ids.chats.bitacora}` })).find(
    (f) => f.metadata?.voice_note === true,
  );

test('record, send, agree to the model: the note is a valid WAV and its row gets whisper’s text', async (t) => {
  if (e.motivo) return t.skip(e.motivo);
  const vivo = e.arrancar({ SKIRO_PRUEBAS_MICROFONO: '1', SKIRO_PRUEBAS_CA: https.ca, GGML_NO_BACKTRACE: '1' });
  const ventana = await ventanaDe(vivo.hijo.pid);
  const registro = (ruta) => e.registro({ ruta });
  await e.entrar(ventana, ANA);
  assert.ok(
    await esperarQue(async () => (await registro('/rest/v1/chat_threads')).length > 0, ESPERA).catch(() => false),
    'the chat list was never asked for',
  );
  await pausa(1500);
  await ejecutar('xdotool', ['mousemove', '--window', ventana, '240', '205', 'click', '1']);
  await esperarQue(async () => (await registro('/rest/v1/chat_messages')).length > 0, ESPERA);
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
  const enviada = await esperarQue(
    async () => {
      const n = await nota();
      return n?.metadata?.uploading === false ? n : null;
    },
    ESPERA,
    200,
  );
  assert.ok(
    enviada.metadata.duration_ms > 500 && enviada.metadata.duration_ms < 5000,
    String(enviada.metadata.duration_ms),
  );

  const { access_token: token } = await e.inst.control.sesion(ANA.email);
  const { url } = await (
    await fetch(`${e.inst.apiSkiro}/storage/families/references/${enviada.metadata.reference_id}/open`, {
      headers: { Authorization: 'Bearer ' + token },
    })
  ).json();
  const wav = Buffer.from(await (await fetch(url)).arrayBuffer());
  assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
  assert.deepEqual(
    [wav.readUInt16LE(20), wav.readUInt16LE(22), wav.readUInt32LE(24), wav.readUInt16LE(34)],
    [1, 1, 16000, 16],
  );
  assert.equal(wav.readUInt32LE(40), wav.length - 44);
  assert.ok(Math.abs(wav.readUInt32LE(40) / 32 - enviada.metadata.duration_ms) <= 1);
  let fuerte = 0;
  for (let i = 44; i < wav.length; i += 2) fuerte = Math.max(fuerte, Math.abs(wav.readInt16LE(i)));
  assert.ok(fuerte > 500, 'the mock microphone’s tone is in the note');

  // No model yet: the consent box follows the record button; Tab reaches its "download" button.
  await pausa(1500);
  await tecla(ventana, 'Tab');
  await tecla(ventana, 'Return');
  const pedido = await esperarQue(
    async () => (await https.peticiones()).some((x) => x.includes('ggml-base')),
    ESPERA,
    200,
  ).catch(() => false);
  assert.ok(pedido, 'the model was never asked for: the consent box did not take the key');
  // download, check, load and transcribe: minutes on a busy machine
  const conTexto = await esperarQue(
    async () => {
      const n = await nota();
      return n?.metadata?.transcript ? n : null;
    },
    300_000,
    500,
  );
  if (process.env.SKIRO_CAPTURA)
    await ejecutar('import', ['-window', 'root', process.env.SKIRO_CAPTURA]).catch(() => {});
  assert.equal(conTexto.metadata.transcript, 'hola mundo');
  assert.equal(conTexto.metadata.transcript_lang, 'es');
  assert.equal(conTexto.metadata.reference_id, enviada.metadata.reference_id);
  assert.ok(
    existsSync(join(e.datos, 'com.dorem.skiroNusta', 'ggml-base-q5_1.bin')),
    'the model was stored in the data folder',
  );
});
