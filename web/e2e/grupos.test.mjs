// End-to-end: new conversations, people search, groups, the group editor, archiving and
// reopening, against the stand-in with demo data in Debian's Chromium.
// node --test e2e/grupos.test.mjs
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { LUCIA, MARTIN, abrirChat, entrar, esperarQue, prepararEntorno, reiniciarDemo } from './suite.mjs';

const CAMILA = 'camila.rojas@lumbre.example';
const DIEGO = 'diego.herrera@andina.example';

let e;
let ids;
const abiertos = [];

before(
  async () => {
    e = await prepararEntorno();
  },
  { timeout: 120000 },
);
after(async () => {
  await e?.cerrar();
});
afterEach(async () => {
  const errores = abiertos.flatMap((v) => v.errores.map((x) => `${v.email}: ${x}`));
  while (abiertos.length)
    await abiertos
      .pop()
      .contexto.close()
      .catch(() => {});
  assert.deepEqual(errores, []);
});
beforeEach(async () => {
  ids = await reiniciarDemo(e);
});

async function ventana(email, opciones) {
  const v = await entrar(e, email, opciones);
  abiertos.push({ ...v, email });
  return v;
}

const leer = (tabla, filtros) => e.control.leer(tabla, filtros);
const filaChat = (p, titulo) => p.locator('.sidebar .thread', { hasText: titulo });
const titulo = (p) => p.locator('main.conversation header h2').textContent();
const claveDe = (a, b) => [a, b].sort().join('-');
// Refused writes (row rules) answer 403 or 42501: none may happen in these flows.
async function rechazos() {
  return (await e.control.registro({ servicio: 'backend', ruta: '/rest/v1/*' })).filter(
    (x) => x.estado === 403 || x.estado >= 500,
  );
}

async function nuevoChat(p) {
  await p.click('.rail button[title="Nuevo chat"]');
  await p.waitForSelector('main.panel[data-paridad^="canales.nuevo"] .person-list label');
}
const persona = (p, nombre) => p.locator('.person-list label', { hasText: nombre }).locator('input');
const botonCrear = (p) => p.locator('main.panel .groups-actions button');

describe('personal chats and the platform search', () => {
  test('a personal chat is made once and found again; an archived one opens and stays open', async () => {
    const { p } = await ventana(LUCIA);
    await nuevoChat(p);
    assert.equal(await botonCrear(p).isDisabled(), true);
    assert.equal(await persona(p, 'Diego Herrera').getAttribute('type'), 'radio');
    await persona(p, 'Diego Herrera').check();
    assert.equal(await botonCrear(p).textContent(), 'Nuevo chat');
    await botonCrear(p).click();
    await p.waitForSelector('main.conversation header h2:text-is("Diego Herrera")');
    const clave = claveDe(ids.personas.lucia, ids.personas.diego);
    const [chat] = await leer('chat_threads', { context_id: `eq.${clave}` });
    assert.equal(chat.context_type, 'personal');
    assert.equal((await leer('chat_thread_members', { thread_id: `eq.${chat.id}` })).length, 2);
    await filaChat(p, 'Diego Herrera').waitFor();

    await nuevoChat(p);
    await persona(p, 'Diego Herrera').check();
    await botonCrear(p).click();
    await p.waitForSelector('main.conversation');
    assert.equal((await leer('chat_threads', { context_id: `eq.${clave}` })).length, 1);

    await e.control.actualizar('chat_threads', { id: `eq.${ids.chats['lucia-sofia']}` }, { active: false });
    await nuevoChat(p);
    await persona(p, 'Sofía Ramírez').check();
    await botonCrear(p).click();
    await p.waitForSelector('main.conversation header button:has-text("Reabrir")');
    assert.equal(await titulo(p), 'Sofía Ramírez');
    await p.waitForTimeout(800);
    assert.equal(await p.locator('main.conversation header h2').textContent(), 'Sofía Ramírez');
    assert.equal(await p.locator('.sidebar input[type=checkbox]').nth(1).isChecked(), true);
    assert.deepEqual(await rechazos(), []);
  });

  test('the platform search finds Camila of another company; the new chat reaches her window live', async () => {
    const camila = await ventana(CAMILA);
    const { p } = await ventana(LUCIA);
    await nuevoChat(p);
    assert.equal(await p.locator('.person-list label', { hasText: 'Camila' }).count(), 0);
    await p.fill('input[aria-label="Buscar en toda la plataforma"]', 'Cam');
    const hit = p.locator('.person-list label', { hasText: 'Camila Rojas' });
    await hit.waitFor();
    assert.equal(await hit.locator('small').textContent(), 'camila.rojas@lumbre.example');
    // one character keeps only the company's own people
    await p.fill('input[aria-label="Buscar en toda la plataforma"]', 'C');
    await hit.waitFor({ state: 'detached' });
    await p.fill('input[aria-label="Buscar en toda la plataforma"]', 'Cam');
    await hit.locator('input').check();
    await botonCrear(p).click();
    await p.waitForSelector('main.conversation header h2:text-is("Camila Rojas")');
    await filaChat(camila.p, 'Lucía Fernández').waitFor({ timeout: 10000 });
    const [chat] = await leer('chat_threads', { context_id: `eq.${claveDe(ids.personas.lucia, ids.personas.camila)}` });
    const filas = await leer('chat_thread_members', { thread_id: `eq.${chat.id}` });
    const externa = Object.fromEntries(filas.map((f) => [f.user_id, f.external_institution_id]));
    assert.deepEqual(externa, { [ids.personas.lucia]: null, [ids.personas.camila]: ids.empresas.lumbre });
    assert.deepEqual(await rechazos(), []);
  });
});

describe('groups', () => {
  async function crearGrupo(p, nombre, cliente, personas) {
    await nuevoChat(p);
    await p.fill('main.panel input[type=text]', nombre);
    await p.selectOption('main.panel select', { label: cliente });
    for (const x of personas) {
      assert.equal(await persona(p, x).getAttribute('type'), 'checkbox');
      await persona(p, x).check();
    }
    assert.equal(await botonCrear(p).textContent(), 'Crear grupo');
    await botonCrear(p).click();
    await p.waitForSelector('main.conversation');
  }

  test('with projects on, a group with a client becomes a project chat; without, it stays a plain group', async () => {
    const { p } = await ventana(LUCIA);
    await crearGrupo(p, '  Entrega de llaves ', 'Hotel Mirador del Valle', ['Sofía Ramírez', 'Diego Herrera']);
    assert.equal(await titulo(p), '[Hotel Mirador del Valle] Entrega de llaves');
    await p.locator('.messages', { hasText: 'Lucía Fernández creó este chat' }).waitFor();
    const [chat] = await leer('chat_threads', { name: 'eq.[Hotel Mirador del Valle] Entrega de llaves' });
    assert.ok(chat.project_id);
    const [proyecto] = await leer('app_projects', { id: `eq.${chat.project_id}` });
    assert.equal(proyecto.client_id, ids.clientes.hotel);
    assert.equal(proyecto.name, chat.name);
    const roles = Object.fromEntries(
      (await leer('app_project_members', { project_id: `eq.${proyecto.id}` })).map((m) => [m.user_id, m.role]),
    );
    assert.deepEqual(roles, {
      [ids.personas.lucia]: 'owner',
      [ids.personas.sofia]: 'member',
      [ids.personas.diego]: 'member',
    });
    assert.equal(await p.locator('main.conversation header button:has-text("Eliminar proyecto")').count(), 1);

    const camila = await ventana(CAMILA);
    await crearGrupo(camila.p, 'Revisión de textos', 'Editorial Quipu', ['Tomás Silva']);
    assert.equal(await titulo(camila.p), '[Editorial Quipu] Revisión de textos');
    const [plano] = await leer('chat_threads', { name: 'eq.[Editorial Quipu] Revisión de textos' });
    assert.equal(plano.project_id, null);
    assert.equal(await camila.p.locator('main.conversation header button:has-text("Archivar")').count(), 1);
    assert.deepEqual(await rechazos(), []);
  });
});

describe('group editor', () => {
  // A project chat of Lucía, Martín and Sofía, as the new-chat screen leaves one.
  async function compras() {
    const [proyecto] = await e.control.insertar('app_projects', {
      institution_id: ids.empresas.andina,
      user_id: ids.personas.lucia,
      name: 'Compras',
      active: true,
    });
    const [chat] = await e.control.insertar('chat_threads', {
      institution_id: ids.empresas.andina,
      context_type: 'project',
      context_id: 'group_' + randomUUID(),
      name: 'Compras',
      created_by: ids.personas.lucia,
      project_id: proyecto.id,
      last_message_at: new Date().toISOString(),
      last_message: 'Hola',
    });
    await e.control.insertar(
      'chat_thread_members',
      ['lucia', 'martin', 'sofia'].map((k) => ({ thread_id: chat.id, user_id: ids.personas[k] })),
    );
    await e.control.insertar('app_project_members', [
      { project_id: proyecto.id, user_id: ids.personas.lucia, role: 'owner' },
      { project_id: proyecto.id, user_id: ids.personas.martin, role: 'member' },
      { project_id: proyecto.id, user_id: ids.personas.sofia, role: 'member' },
    ]);
    await e.control.mensajeDe({ thread_id: chat.id, sender_id: ids.personas.martin, content: 'Hola' });
    return { chat, proyecto };
  }

  async function abrirEditor(p, nombre) {
    await abrirChat(p, nombre);
    await p.click('main.conversation header button[title="Editar grupo"]');
    await p.waitForSelector('main.panel[data-paridad^="canales.grupo"] .groups-actions button:not([disabled])');
  }

  test('rename, add Diego, remove Martín: their lists follow live, his open chat closes, the messages show', async () => {
    const { chat, proyecto } = await compras();
    const martin = await ventana(MARTIN);
    await abrirChat(martin.p, 'Compras');
    const diego = await ventana(DIEGO);
    const { p } = await ventana(LUCIA);
    await abrirEditor(p, 'Compras');
    assert.equal(await p.locator('main.panel select').isDisabled(), false);
    assert.equal(await persona(p, 'Martín Gómez').isChecked(), true);
    assert.equal(await persona(p, 'Diego Herrera').isChecked(), false);
    assert.equal(await p.locator('.person-list label', { hasText: 'Lucía Fernández' }).count(), 0);
    await p.fill('main.panel input[type=text]', 'Compras 2026');
    await persona(p, 'Diego Herrera').check();
    await persona(p, 'Martín Gómez').uncheck();
    await p.click('main.panel .groups-actions button:has-text("Guardar")');
    await p.waitForSelector('main.conversation header h2:text-is("Compras 2026")');
    await p.locator('.messages', { hasText: 'Lucía Fernández agregó a Diego Herrera' }).waitFor();
    await p.locator('.messages', { hasText: 'Lucía Fernández quitó a Martín Gómez del grupo' }).waitFor();

    await filaChat(diego.p, 'Compras 2026').waitFor({ timeout: 10000 });
    await martin.p.waitForSelector('main.conversation', { state: 'detached', timeout: 10000 });
    await filaChat(martin.p, 'Compras').waitFor({ state: 'detached', timeout: 10000 });

    const miembros = (await leer('app_project_members', { project_id: `eq.${proyecto.id}` }))
      .map((m) => m.user_id)
      .sort();
    assert.deepEqual(miembros, [ids.personas.lucia, ids.personas.sofia, ids.personas.diego].sort());
    const avisos = (await e.control.avisos()).filter((a) => a.tipo === 'chat-member-added');
    assert.deepEqual(
      avisos.map((a) => a.cuerpo),
      [
        {
          thread_id: chat.id,
          project_id: proyecto.id,
          thread_name: 'Compras',
          added_by_name: 'Lucía Fernández',
          added_user_ids: [ids.personas.diego],
        },
      ],
    );
    // Martín's open chat may mark the removal notice read before his page hears he left: a
    // best-effort write the rules rightly refuse, which the page drops without a word.
    assert.deepEqual(
      (await rechazos()).filter((x) => x.ruta !== '/rest/v1/chat_read_state'),
      [],
    );
  });

  test('leaving the group closes the conversation', async () => {
    const { chat } = await compras();
    const { p } = await ventana(LUCIA);
    await abrirEditor(p, 'Compras');
    await p.click('main.panel .groups-actions button:has-text("Salir del grupo")');
    await p.waitForSelector('main.panel[data-paridad^="canales.grupo"]', { state: 'detached' });
    assert.equal(await p.locator('main.conversation').count(), 0);
    await filaChat(p, 'Compras').waitFor({ state: 'detached' });
    assert.deepEqual(
      await leer('chat_thread_members', { thread_id: `eq.${chat.id}`, user_id: `eq.${ids.personas.lucia}` }),
      [],
    );
    const [salida] = await leer('chat_messages', { thread_id: `eq.${chat.id}`, message_type: 'eq.system' });
    assert.equal(salida?.content, 'Lucía Fernández salió del grupo');
    assert.deepEqual(await rechazos(), []);
  });
});

describe('archive and reopen', () => {
  test('delete project → confirm → gone; show archived → reopen → chat and project active again', async () => {
    const obra = ids.chats.obra;
    const [chat] = await leer('chat_threads', { id: `eq.${obra}` });
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    await p.click('main.conversation header button:has-text("Eliminar proyecto")');
    await p.waitForSelector('.modal-backdrop [role=dialog]:has-text("¿Eliminar este proyecto?")');
    await p.click('.modal-backdrop button:has-text("Confirmar")');
    await p.waitForSelector('main.conversation', { state: 'detached' });
    await filaChat(p, 'Obra Mirador').waitFor({ state: 'detached' });
    assert.equal((await leer('chat_threads', { id: `eq.${obra}` }))[0].active, false);
    assert.equal((await leer('app_projects', { id: `eq.${chat.project_id}` }))[0].active, false);

    await p.locator('.sidebar label', { hasText: 'Mostrar archivados' }).locator('input').check();
    await filaChat(p, 'Obra Mirador').waitFor();
    assert.match(await filaChat(p, 'Obra Mirador').locator('b').first().textContent(), /Obra Mirador · Archivar/);
    await filaChat(p, 'Obra Mirador').click();
    await p.click('main.conversation header button:has-text("Reabrir")');
    await p.waitForSelector('main.conversation', { state: 'detached' });
    await esperarQue(async () => (await leer('chat_threads', { id: `eq.${obra}` }))[0].active === true);
    assert.equal((await leer('app_projects', { id: `eq.${chat.project_id}` }))[0].active, true);
    assert.deepEqual(await rechazos(), []);
  });
});
