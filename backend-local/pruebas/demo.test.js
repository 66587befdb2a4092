// The demo that `make run` keeps: a lasting folder holds what was written and the kept session
// across restarts, is seeded once, and starts afresh when it cannot be kept; the seeded data
// agrees with itself.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { iniciarInstancia } from '../src/instancia.js';
import { cliente, memoria, LUCIA, CLAVE_DEMO, cerrar } from './ayuda.js';

const padres = [];
after(() => {
  for (const p of padres) fs.rmSync(p, { recursive: true, force: true });
});

// A folder that does not exist yet, under one every account may pass through (as root the
// database runs as postgres).
function carpetaNueva() {
  const padre = fs.mkdtempSync(path.join(os.tmpdir(), 'skiro-demo-prueba-'));
  fs.chmodSync(padre, 0o755);
  padres.push(padre);
  return path.join(padre, 'demo');
}

// A demo with one message written by Lucía's session, the session kept as the program keeps it.
async function demoUsada(carpeta) {
  const inst = await iniciarInstancia({ demo: true, carpeta });
  const almacen = memoria();
  const c = cliente(inst, { storage: almacen });
  const { data, error } = await c.auth.signInWithPassword({ email: LUCIA, password: CLAVE_DEMO });
  assert.equal(error, null);
  const [lucia] = await inst.control.leer('qo_users', { email: `eq.${LUCIA}` });
  const mensaje = await inst.control.mensajeDe({
    thread_id: inst.ids.chats.obra,
    sender_id: lucia.id,
    content: 'Escrito antes de cerrar',
  });
  await cerrar(c);
  const chats = (await inst.control.leer('chat_threads')).length;
  await inst.detener();
  return { almacen, usuario: data.user.id, mensaje, chats };
}

test('a lasting folder keeps the demo, what was written and the kept session; it is seeded once', async () => {
  const carpeta = carpetaNueva();
  const antes = await demoUsada(carpeta);

  const inst = await iniciarInstancia({ demo: true, carpeta });
  try {
    assert.equal(inst.nueva, false);
    assert.equal(inst.ids, null, 'the demo was seeded again');
    assert.equal((await inst.control.leer('chat_threads')).length, antes.chats);
    const [m] = await inst.control.leer('chat_messages', { id: `eq.${antes.mensaje.id}` });
    assert.equal(m?.content, 'Escrito antes de cerrar');
    // the session kept by the client still works: its access token and its refresh token
    const c = cliente(inst, { storage: antes.almacen });
    const { data: u, error: e1 } = await c.auth.getUser();
    assert.equal(e1, null);
    assert.equal(u.user.id, antes.usuario);
    const { data: r, error: e2 } = await c.auth.refreshSession();
    assert.equal(e2, null);
    assert.equal(r.user.id, antes.usuario);
    await cerrar(c);
  } finally {
    await inst.detener();
  }
});

test('a folder that cannot be kept is started afresh', async (t) => {
  const casos = [
    ['the schema changed since', (carpeta) => fs.writeFileSync(path.join(carpeta, 'esquema.sha256'), 'otra\n')],
    ['its first start never completed', (carpeta) => fs.rmSync(path.join(carpeta, 'esquema.sha256'))],
  ];
  for (const [nombre, romper] of casos) {
    await t.test(nombre, async () => {
      const carpeta = carpetaNueva();
      const antes = await demoUsada(carpeta);
      romper(carpeta);
      const inst = await iniciarInstancia({ demo: true, carpeta });
      try {
        assert.equal(inst.nueva, true);
        assert.equal(inst.rehecha, true);
        assert.ok(inst.ids?.chats?.obra, 'the demo was not seeded afresh');
        assert.deepEqual(await inst.control.leer('chat_messages', { id: `eq.${antes.mensaje.id}` }), []);
        assert.equal((await inst.control.leer('chat_threads')).length, antes.chats);
      } finally {
        await inst.detener();
      }
    });
  }
});

test('every demo chat shows its newest message as its preview and time', async () => {
  const inst = await iniciarInstancia({ demo: true });
  try {
    const chats = await inst.control.leer('chat_threads');
    assert.ok(chats.length >= 5);
    for (const chat of chats) {
      const [ultimo] = await inst.control.leer('chat_messages', {
        thread_id: `eq.${chat.id}`,
        message_type: 'neq.system',
        order: 'created_at.desc',
        limit: 1,
      });
      if (!ultimo) {
        assert.equal(chat.last_message ?? null, null, chat.name);
        continue;
      }
      const nombre = chat.name || chat.id;
      assert.equal(chat.last_message, ultimo.content.slice(0, 100), nombre);
      assert.equal(new Date(chat.last_message_at).getTime(), new Date(ultimo.created_at).getTime(), nombre);
      assert.equal(chat.last_sender_name, ultimo.sender_name, nombre);
    }
  } finally {
    await inst.detener();
  }
});

// The stand-in's process as the demo starts it (demo.sh passes no --control) and as a test harness
// starts it: its one line of addresses, then SIGTERM.
async function servidorCon(args) {
  const { spawn } = await import('node:child_process');
  const hijo = spawn(process.execPath, [path.join(import.meta.dirname, '../src/servidor.js'), ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let texto = '';
  const info = await new Promise((resolve, reject) => {
    hijo.once('exit', (c) => reject(new Error('the stand-in ended while starting: ' + c)));
    hijo.stdout.on('data', (d) => {
      texto += d;
      if (texto.includes('\n')) resolve(JSON.parse(texto.slice(0, texto.indexOf('\n'))));
    });
  });
  return {
    info,
    detener: () =>
      new Promise((resolve) => {
        hijo.removeAllListeners('exit');
        hijo.once('exit', resolve);
        hijo.kill('SIGTERM');
      }),
  };
}

test('the stand-in opens the control API only when asked, and then only with its secret', async () => {
  const demo = await servidorCon(['--demo']);
  try {
    assert.equal(demo.info.urlControl, null, 'the demo opened a control API');
    assert.equal(demo.info.claveControl, null);
    assert.ok(demo.info.urlBackend, 'the demo serves the backend');
  } finally {
    await demo.detener();
  }
  const pruebas = await servidorCon(['--control']);
  try {
    const { urlControl, claveControl } = pruebas.info;
    assert.match(claveControl, /^[0-9a-f]{64}$/);
    assert.equal((await fetch(urlControl + '/salud')).status, 401);
    const r = await fetch(urlControl + '/salud', { headers: { 'x-skiro-control': claveControl } });
    assert.equal(r.status, 200);
    assert.equal((await r.json()).ok, true);
  } finally {
    await pruebas.detener();
  }
});
