// End-to-end: attachments through the chooser, paste and drop, image re-encoding, refusals,
// failures, links and the cloud picker, against the stand-in in Debian's Chromium.
// node --test e2e/adjuntos.test.mjs
import assert from 'node:assert/strict';
import { mkdtemp, rm, truncate, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { generados, reiniciarMundo } from './adjuntos-entorno.mjs';
import { LUCIA, MARTIN, abrirChat, entrar, esperarQue, prepararEntorno } from './suite.mjs';

const { imagenObra, pdfSimple } = generados;

let e;
let ids;
let carpeta;
let previos = new Set();
const abiertos = [];

before(
  async () => {
    e = await prepararEntorno();
    carpeta = await mkdtemp(join(tmpdir(), 'skiro-adjuntos-'));
  },
  { timeout: 120000 },
);
after(async () => {
  await e?.cerrar();
  if (carpeta) await rm(carpeta, { recursive: true, force: true });
});
beforeEach(async () => {
  ({ ids, previos } = await reiniciarMundo(e, abiertos));
});

async function ventana(email, opciones) {
  const v = await entrar(e, email, opciones);
  abiertos.push(v.contexto);
  return v;
}

const TOAST = '.toast';
const ERROR = 'Algo salió mal. Conservamos lo que ya estaba guardado. Volvé a intentarlo o enviá un diagnóstico.';
const filasChat = () => e.control.leer('chat_messages', { thread_id: `eq.${ids.chats.obra}`, order: 'created_at.asc' });
// This test's attachments, not the demo's.
const adjuntosGuardados = async () => (await filasChat()).filter((f) => f.metadata?.file_name && !previos.has(f.id));
const completos = async (n) =>
  esperarQue(
    async () => {
      const a = (await adjuntosGuardados()).filter((f) => f.metadata.uploading === false && f.metadata.uploaded_by);
      return a.length >= n ? a : null;
    },
    30000,
    150,
  );

// Files made in the page, handed over as a paste into the composer or a drop on the conversation.
async function soltar(p, como, archivos) {
  await p.evaluate(
    async ([modo, lista]) => {
      const dt = new DataTransfer();
      for (const a of lista) {
        let blob;
        if (a.lienzo) {
          const c = document.createElement('canvas');
          c.width = a.lienzo.w;
          c.height = a.lienzo.h;
          const x = c.getContext('2d');
          const g = x.createLinearGradient(0, 0, a.lienzo.w, a.lienzo.h);
          g.addColorStop(0, '#7aa7d8');
          g.addColorStop(1, '#c49a5a');
          x.fillStyle = g;
          x.fillRect(0, 0, a.lienzo.w, a.lienzo.h);
          const d = x.getImageData(0, 0, a.lienzo.w, a.lienzo.h);
          let s = 11;
          for (let i = 0; i < d.data.length; i += 4) {
            s = (s * 1103515245 + 12345) & 0x7fffffff;
            const r = ((s >> 16) % 60) - 30;
            d.data[i] += r;
            d.data[i + 1] -= r;
            d.data[i + 2] += r;
            if (a.lienzo.transparente && (i / 4) % a.lienzo.w < 40) d.data[i + 3] = 0;
          }
          x.putImageData(d, 0, 0);
          blob = await new Promise((f) => c.toBlob(f, a.tipo, 0.95));
        } else {
          blob = new Blob([Uint8Array.from(atob(a.base64), (ch) => ch.charCodeAt(0))]);
        }
        dt.items.add(new File([blob], a.nombre, { type: a.tipo }));
      }
      if (modo === 'pegar') {
        document
          .querySelector('.composer textarea')
          .dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      } else {
        const main = document.querySelector('main.conversation');
        main.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
        main.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }
    },
    [como, archivos],
  );
}

async function elegir(p, rutas) {
  await p.setInputFiles('.composer input[type=file]', rutas);
}

async function archivo(nombre, datos) {
  const ruta = join(carpeta, nombre);
  await writeFile(ruta, datos);
  return ruta;
}

describe('sending attachments', () => {
  test('chooser (two files), paste and drop: rows for both users; image inline; the PDF opens through the shell; a refused host → toast', async () => {
    const { p, puente, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const otro = await ventana(MARTIN);
    await abrirChat(otro.p, 'Obra Mirador');
    await elegir(p, [
      await archivo('losa.jpg', imagenObra(320, 200)),
      await archivo('Informe.pdf', pdfSimple('Informe', ['Avance semanal'])),
    ]);
    await soltar(p, 'pegar', [
      { nombre: 'notas.txt', tipo: 'text/plain', base64: Buffer.from('Lista de pendientes').toString('base64') },
    ]);
    await soltar(p, 'soltar', [
      { nombre: 'medidas.csv', tipo: 'text/csv', base64: Buffer.from('eje,metros\n4,2.5\n').toString('base64') },
    ]);
    const filas = await completos(4);
    assert.deepEqual(filas.map((f) => f.metadata.file_name).sort(), [
      'Informe.pdf',
      'losa.jpg',
      'medidas.csv',
      'notas.txt',
    ]);
    const foto = filas.find((f) => f.metadata.file_name === 'losa.jpg');
    assert.equal(foto.message_type, 'image');
    assert.deepEqual([foto.metadata.attachment_width, foto.metadata.attachment_height], [320, 200]);
    for (const v of [p, otro.p]) {
      for (const n of ['Informe.pdf', 'notas.txt', 'medidas.csv', 'losa.jpg']) {
        await v.waitForSelector(`.attachment button:has-text("${n}"):not([disabled])`, { timeout: 15000 });
      }
      await esperarQue(
        () =>
          v.evaluate(() =>
            [...document.querySelectorAll('.attachment img')].some((i) => i.complete && i.naturalWidth === 320),
          ),
        10000,
      );
    }
    const pdf = filas.find((f) => f.metadata.file_name === 'Informe.pdf');
    await otro.p.click('.attachment button:has-text("Informe.pdf")');
    await esperarQue(() => otro.puente.llamadas('tolvek_abrir_enlace').length === 1, 5000);
    const url = otro.puente.llamadas('tolvek_abrir_enlace')[0].args.url;
    assert.ok(url.startsWith(`${e.inst.apiSkiro}/archivos/${pdf.metadata.storage_file_id}?token=`), url);
    assert.equal((await fetch(url)).status, 200);
    puente.responder('tolvek_abrir_enlace', () => {
      throw 'enlace_no_permitido';
    });
    await p.click('.attachment button:has-text("Informe.pdf")');
    await p.waitForSelector(`${TOAST}:has-text("${ERROR}")`, { timeout: 5000 });
    assert.deepEqual(errores, []);
  });

  test('a 12-megapixel JPEG arrives as a 2,048 × 1,536 JPEG; a transparent PNG stays PNG', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    await soltar(p, 'soltar', [
      { nombre: 'foto.jpg', tipo: 'image/jpeg', lienzo: { w: 4000, h: 3000 } },
      { nombre: 'plano.png', tipo: 'image/png', lienzo: { w: 800, h: 600, transparente: true } },
    ]);
    const filas = await completos(2);
    const foto = filas.find((f) => f.metadata.file_name === 'foto.jpg');
    const plano = filas.find((f) => f.metadata.file_name === 'plano.png');
    assert.equal(foto.metadata.mime_type, 'image/jpeg');
    assert.deepEqual([foto.metadata.attachment_width, foto.metadata.attachment_height], [2048, 1536]);
    assert.equal(plano.metadata.mime_type, 'image/png');
    assert.deepEqual([plano.metadata.attachment_width, plano.metadata.attachment_height], [800, 600]);
    const subida = (await e.control.registro({ servicio: 'api', metodo: 'POST' })).filter(
      (x) => x.ruta === `/storage/families/chat_message/${foto.id}/upload`,
    );
    assert.match(subida[0].cuerpo, /filename="foto\.jpg"\r\nContent-Type: image\/jpeg/);
  });

  test('refusals: a zip and a file one byte over 50 MB → their toasts, nothing written; exactly 50 MB is sent', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const grande = join(carpeta, 'grande.pdf');
    await writeFile(grande, '');
    await truncate(grande, 52_428_801);
    await e.control.vaciarRegistro();
    await elegir(p, [await archivo('obra.zip', Buffer.from('PK\x03\x04'))]);
    await p.waitForSelector(`${TOAST}:has-text("Este tipo de archivo todavía no se puede mandar por Nusta")`, {
      timeout: 5000,
    });
    await elegir(p, [grande]);
    await p.waitForSelector(`${TOAST}:has-text("El archivo supera 50 MB")`, { timeout: 5000 });
    await p.waitForTimeout(300);
    const escrituras = (await e.control.registro({ servicio: 'backend', ruta: '/rest/v1/chat_messages' })).filter(
      (x) => x.metodo !== 'GET',
    );
    assert.deepEqual(escrituras, []);
    assert.deepEqual(await e.control.registro({ servicio: 'api', metodo: 'POST' }), []);
    const justo = join(carpeta, 'justo.pdf');
    await writeFile(justo, '');
    await truncate(justo, 52_428_800);
    await elegir(p, [justo]);
    const [fila] = await completos(1);
    assert.equal(fila.metadata.file_size, 52_428_800);
    await p.waitForSelector('.attachment button:has-text("justo.pdf"):not([disabled])', { timeout: 30000 });
  });

  test('an upload that fails leaves nothing and says so; a failed final update is completed by another member’s next load', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    await e.control.fallar({
      servicio: 'api',
      metodo: 'POST',
      ruta: '/storage/families/chat_message/*',
      estado: 500,
      veces: 1,
    });
    await elegir(p, [await archivo('fallido.pdf', pdfSimple('x'))]);
    await p.waitForSelector(`${TOAST}:has-text("${ERROR}")`, { timeout: 10000 });
    await esperarQue(async () => (await adjuntosGuardados()).length === 0, 5000);
    await p.waitForSelector('.attachment button:has-text("fallido.pdf")', { state: 'detached', timeout: 5000 });
    await p.click(`${TOAST} button`);

    await e.control.fallar({ servicio: 'backend', tabla: 'chat_messages', op: 'update', estado: 500, veces: 1 });
    await elegir(p, [await archivo('Acta.pdf', pdfSimple('Acta'))]);
    await p.waitForSelector(`${TOAST}:has-text("${ERROR}")`, { timeout: 10000 });
    // The sender's own reloads may complete the row meanwhile; put it back as the failure left it,
    // with the sender gone, so what follows is the other member's load alone.
    await abiertos.pop().close();
    const [quedo] = await adjuntosGuardados();
    const { uploading, file_name, file_size, mime_type } = quedo.metadata;
    assert.ok(uploading === true || quedo.metadata.reference_id);
    await e.control.actualizar(
      'chat_messages',
      { id: `eq.${quedo.id}` },
      { metadata: { uploading: true, file_name, file_size, mime_type } },
    );
    const otro = await ventana(MARTIN);
    await abrirChat(otro.p, 'Obra Mirador');
    await otro.p.waitForSelector('.attachment button:has-text("Acta.pdf"):not([disabled])', { timeout: 10000 });
    const [despues] = await adjuntosGuardados();
    assert.equal(despues.metadata.uploading, true, 'another member writes nothing');
  });
});

describe('one person, two windows', () => {
  test('an upload still running in one window shows as on its way in the other, never as failed, and completes in both', async () => {
    const a = await ventana(LUCIA);
    const b = await ventana(LUCIA);
    await abrirChat(a.p, 'Obra Mirador');
    await abrirChat(b.p, 'Obra Mirador');
    await e.control.fallar({
      servicio: 'api',
      metodo: 'POST',
      ruta: '/storage/families/chat_message/*',
      retraso: 10000,
      veces: 1,
    });
    await elegir(a.p, [await archivo('Planos.pdf', pdfSimple('Planos'))]);
    const enB = b.p.locator('.attachment:has(button:has-text("Planos.pdf"))');
    await enB.waitFor({ timeout: 8000 });
    assert.equal(await enB.getAttribute('class'), 'attachment uploading');
    assert.equal(await b.p.locator('.attachment-failed').count(), 0);
    await completos(1);
    await b.p.waitForSelector('.attachment button:has-text("Planos.pdf"):not([disabled])', { timeout: 15000 });
    assert.equal(await b.p.locator('.attachment.failed').count(), 0);
    assert.deepEqual(b.errores, []);
  });
});

describe('cloud files', () => {
  test('the picker filters by name; a platform image shows inline, a Drive PDF does not', async () => {
    const empresa = ids.empresas.andina;
    for (const [file_name, provider, mime_type, datos] of [
      ['Informe.pdf', 'supabase', 'application/pdf', pdfSimple('Informe')],
      ['Plano.jpg', 'supabase', 'image/jpeg', imagenObra(300, 200)],
      ['Acta de obra.pdf', 'google_drive', 'application/pdf', pdfSimple('Acta')],
      ['Lista.csv', 'google_drive', 'text/csv', Buffer.from('a,b\n')],
    ]) {
      await e.control.archivo({
        file_name,
        provider,
        mime_type,
        base64: datos.toString('base64'),
        institution_id: empresa,
      });
    }
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    await p.click('.composer button[title="Desde Skiro o Drive"]');
    await p.waitForSelector('.cloud-picker .file-list button');
    await p.fill('.cloud-picker input', 'PDF');
    const nombres = await p.$$eval('.cloud-picker .file-list button', (b) => b.map((x) => x.textContent));
    assert.ok(
      nombres.includes('Informe.pdf') && nombres.includes('Acta de obra.pdf') && !nombres.includes('Plano.jpg'),
      nombres.join('|'),
    );
    await p.fill('.cloud-picker input', '');
    await p.click('.cloud-picker .file-list button:has-text("Plano.jpg")');
    await p.waitForSelector('.cloud-picker', { state: 'detached', timeout: 10000 });
    await esperarQue(
      () =>
        p.evaluate(() =>
          [...document.querySelectorAll('.attachment img')].some(
            (i) => i.alt === 'Plano.jpg' && i.complete && i.naturalWidth === 300,
          ),
        ),
      10000,
    );
    await p.click('.composer button[title="Desde Skiro o Drive"]');
    await p.click('.cloud-picker .file-list button:has-text("Acta de obra.pdf")');
    await p.waitForSelector('.cloud-picker', { state: 'detached', timeout: 10000 });
    await p.waitForSelector('.attachment button:has-text("Acta de obra.pdf")');
    assert.equal(await p.locator('.attachment img[alt="Acta de obra.pdf"]').count(), 0);
    const filas = await adjuntosGuardados();
    assert.deepEqual(
      filas
        .filter((f) => f.metadata.source_file_id)
        .map((f) => [f.metadata.file_name, f.message_type])
        .sort(),
      [
        ['Acta de obra.pdf', 'text'],
        ['Plano.jpg', 'image'],
      ],
    );
    assert.deepEqual(errores, []);
  });
});
