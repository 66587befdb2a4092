// Attacks on files, the platform API, the assistant's bridge and the columns each role may change,
// tried from outside as an outsider of another company, as a person of the same company outside a
// chat, and as a member without the right role: each is refused with the status a hosted backend
// with sound rules answers, the victim's bytes never come back, and what it aims at is unchanged.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import net from 'node:net';
import { instancia, conectado, cerrar, suscrito, esperar, pausa, LUCIA, MARTIN, CAMILA, CLAVE_DEMO } from './ayuda.js';

const SOFIA = 'sofia.ramirez@andina.example';
const DIEGO = 'diego.herrera@andina.example';
const SECRETO = 'secreto de la obra ' + crypto.randomUUID();

let inst, ids, lucia, martin, camila, sofia;
let fotoDiego, adjCamila, planos, actaLucia, borrado, paginaHtml, mensajeCamila, proyectoObra, proyectoLumbre, regreso;

const token = (c) => c.sesion.access_token;
const cab = (c, empresa) => ({
  ...(c ? { authorization: 'Bearer ' + token(c) } : {}),
  ...(empresa !== null && (empresa ?? c?.empresa) ? { 'x-skiro-institution-id': empresa ?? c.empresa } : {}),
});
const json = (b) => ({ method: 'POST', body: JSON.stringify(b), headers: { 'content-type': 'application/json' } });
const api = (c, ruta, op = {}, empresa) =>
  fetch(inst.apiSkiro + ruta, { ...op, headers: { ...cab(c, empresa), ...(op.headers ?? {}) } });
const asistente = (c, ruta, op = {}) =>
  fetch(inst.servicioAsistente + ruta, {
    ...op,
    headers: { ...cab(c), 'content-type': 'application/json', ...(op.headers ?? {}) },
  });
const almacen = (c, metodo, ruta, cuerpo, extra = {}) =>
  fetch(inst.urlBackend + '/storage/v1' + ruta, {
    method: metodo,
    body: cuerpo,
    headers: { apikey: inst.claveBackend, ...cab(c, null), ...extra },
  });
const rest = (c, metodo, ruta, cuerpo, extra = {}) =>
  fetch(`${inst.urlBackend}/rest/v1/${ruta}`, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    headers: { apikey: inst.claveBackend, 'content-type': 'application/json', ...cab(c), ...extra },
  });
const rep = { prefer: 'return=representation' };

// a request written byte for byte (fetch would tidy "..", "//" and broken escapes away)
function crudo(base, metodo, ruta, cabeceras = {}) {
  const u = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: u.hostname,
        port: u.port,
        method: metodo,
        path: ruta,
        headers: { 'content-type': 'application/json', ...cabeceras },
      },
      (res) => {
        let texto = '';
        res.on('data', (d) => {
          texto += d;
        });
        res.on('end', () =>
          resolve({ status: res.statusCode, headers: new Headers(res.headers), text: async () => texto }),
        );
      },
    );
    req.on('error', reject);
    req.end(metodo === 'POST' ? '{"expiresIn":60}' : undefined);
  });
}

// An upload that declares 50 MiB and sends 1 KiB: a server that waits for the body never answers.
function subidaAnonima() {
  const u = new URL(inst.apiSkiro);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: u.hostname,
        port: u.port,
        method: 'POST',
        path: `/storage/families/chat_message/${fotoDiego.id}/upload`,
        headers: { 'content-type': 'multipart/form-data; boundary=x', 'content-length': String(50 * 1024 * 1024) },
      },
      (res) => {
        let texto = '';
        res.on('data', (d) => {
          texto += d;
        });
        res.on('end', () => {
          req.destroy();
          resolve({ status: res.statusCode, headers: new Headers(res.headers), text: async () => texto });
        });
      },
    );
    req.on('error', (e) => (e.code === 'ECONNRESET' || e.code === 'EPIPE' ? null : reject(e)));
    req.write(Buffer.alloc(1024, 1));
    setTimeout(() => {
      req.destroy();
      reject(new Error('the server waited for the body'));
    }, 5000);
  });
}

// A request whose body comes after a pause, read only once all of it is sent: a server that closed
// the socket after an early answer resets the rest, and the reset takes the unread answer with it.
function cuerpoTardio(base, ruta, cabeceras, total) {
  const u = new URL(base);
  const s = net.connect(Number(u.port), u.hostname);
  s.pause();
  let texto = '';
  let fallo = null;
  s.on('error', (e) => {
    fallo = e.code ?? String(e);
  });
  s.on('data', (d) => {
    texto += d;
  });
  const cerrado = new Promise((resolve) => s.once('close', resolve));
  const enviar = async () => {
    await new Promise((resolve) => s.once('connect', resolve));
    const cab = Object.entries({ host: u.host, ...cabeceras, 'content-length': total })
      .map(([k, v]) => `${k}: ${v}\r\n`)
      .join('');
    s.write(`POST ${ruta} HTTP/1.1\r\n${cab}\r\n`);
    s.write(Buffer.alloc(1024, 32));
    await pausa(300);
    s.write(Buffer.alloc(total - 1024, 32));
    await pausa(300);
    s.resume();
  };
  return Promise.race([enviar().then(() => cerrado), cerrado]).then(async () => {
    await Promise.race([cerrado, pausa(5000).then(() => s.destroy())]);
    const m = texto.match(/^HTTP\/1\.1 (\d{3})/);
    if (!m) throw new Error(`no answer read (${fallo ?? 'closed'})`);
    return { status: Number(m[1]), text: async () => texto.slice(texto.indexOf('\r\n\r\n') + 4) };
  });
}

// A multipart upload written by hand: a part's headers may hold what a browser's form never sends.
function multipart(partes) {
  const b = 'limite' + crypto.randomUUID();
  const cuerpo = Buffer.concat([
    ...partes.map(([cabeceras, datos]) => Buffer.from(`--${b}\r\n${cabeceras}\r\n\r\n${datos}\r\n`)),
    Buffer.from(`--${b}--\r\n`),
  ]);
  return { body: cuerpo, tipo: 'multipart/form-data; boundary=' + b };
}

async function subir(c, mensaje, nombre, tipo, datos, empresa) {
  const form = new FormData();
  form.append('file', new Blob([datos], { type: tipo }), nombre);
  form.append('upload_id', mensaje);
  const r = await api(c, `/storage/families/chat_message/${mensaje}/upload`, { method: 'POST', body: form }, empresa);
  assert.equal(r.status, 200, await r.clone().text());
  return r.json();
}
const mensaje = async (chat, persona) =>
  (await inst.control.mensajeDe({ thread_id: chat, sender_id: persona, content: '📎 [x](#)' })).id;
const abrir = async (c, ref) => (await (await api(c, `/storage/families/references/${ref}/open`)).json()).url;

before(async () => {
  inst = await instancia();
  ids = inst.ids;
  [lucia, martin, camila, sofia] = await Promise.all([LUCIA, MARTIN, CAMILA, SOFIA].map((e) => conectado(inst, e)));
  const p = ids.personas;
  // Diego's photo in "Obra Mirador", stored by the demo with its reference
  const fila = (await inst.control.leer('chat_messages', { id: 'eq.' + ids.mensajes['demo-encofrado'] }))[0];
  fotoDiego = { id: fila.id, ...fila.metadata };
  // Camila's file in her company's chat, which Martín is not in
  mensajeCamila = await mensaje(ids.chats.lumbre, p.camila);
  adjCamila = await subir(
    camila,
    await mensaje(ids.chats.lumbre, p.camila),
    'contrato.txt',
    'text/plain',
    Buffer.from(SECRETO),
    ids.empresas.lumbre,
  );
  const guardados = await inst.control.almacen();
  planos = guardados.archivos.find((a) => a.file_name === 'Planos estructurales.pdf');
  // an object Lucía stored in her company's cloud folder herself
  actaLucia = `files/${ids.empresas.andina}/acta.txt`;
  assert.equal(
    (await lucia.storage.from('files').upload(actaLucia, Buffer.from(SECRETO), { contentType: 'text/plain' })).error,
    null,
  );
  // an HTML page uploaded as an attachment
  paginaHtml = await subir(
    lucia,
    await mensaje(ids.chats.obra, p.lucia),
    'pagina.html',
    'text/html',
    Buffer.from('<script>fetch("/")</script>'),
  );
  // an attachment deleted for good: its reference trashed, its message gone
  const mBorrado = await mensaje(ids.chats.obra, p.lucia);
  borrado = await subir(lucia, mBorrado, 'viejo.txt', 'text/plain', Buffer.from(SECRETO));
  borrado.url = await abrir(lucia, borrado.id);
  borrado.firmado = (
    await lucia.storage.from(borrado.bucket).createSignedUrl(borrado.storage_path, 3600)
  ).data.signedUrl;
  assert.equal((await api(lucia, `/storage/families/references/${borrado.id}`, { method: 'DELETE' })).status, 200);
  await inst.control.como(p.lucia).borrar('chat_messages', { id: 'eq.' + mBorrado });
  // projects: Obra Mirador's (made by Lucía) and one of Estudio Lumbre
  proyectoObra = (await inst.control.leer('chat_threads', { id: 'eq.' + ids.chats.obra }))[0].project_id;
  proyectoLumbre = (
    await inst.control.insertar('app_projects', {
      institution_id: ids.empresas.lumbre,
      user_id: p.camila,
      name: 'Portada',
    })
  )[0].id;
  // a group Martín made and then left
  const comoMartin = inst.control.como(p.martin);
  regreso = (
    await comoMartin.insertar('chat_threads', {
      institution_id: ids.empresas.andina,
      context_type: 'project',
      context_id: 'group_' + crypto.randomUUID(),
      name: 'Regreso',
      created_by: p.martin,
    })
  )[0].id;
  await comoMartin.insertar('chat_thread_members', { thread_id: regreso, user_id: p.martin });
  await comoMartin.insertar('chat_thread_members', { thread_id: regreso, user_id: p.lucia });
  await inst.control.mensajeDe({ thread_id: regreso, sender_id: p.lucia, content: 'lo que Martín ya no lee' });
  await comoMartin.borrar('chat_thread_members', { thread_id: 'eq.' + regreso, user_id: 'eq.' + p.martin });
  // Sofía, of the same company, is not in "Obra Mirador" (which is bridged to WhatsApp)
  await inst.control.borrar('chat_thread_members', { thread_id: 'eq.' + ids.chats.obra, user_id: 'eq.' + p.sofia });
});
after(async () => {
  await cerrar(lucia, martin, camila, sofia);
  await inst.detener();
});

// The server's word on chats, messages, pins and WhatsApp deliveries: a group of three Andina
// people with four messages of Lucía's, and an active WhatsApp link on Camila's own chat.
let carrera, mensajesCarrera, textoLucia, nombres;
async function prepararCarrera() {
  const p = ids.personas;
  carrera = (
    await inst.control.insertar('chat_threads', {
      institution_id: ids.empresas.andina,
      context_type: 'project',
      context_id: 'group_' + crypto.randomUUID(),
      name: 'Carrera',
      created_by: p.lucia,
    })
  )[0].id;
  for (const u of [p.lucia, p.martin, p.diego])
    await inst.control.insertar('chat_thread_members', { thread_id: carrera, user_id: u });
  mensajesCarrera = [];
  for (let i = 0; i < 4; i++)
    mensajesCarrera.push(
      (await inst.control.mensajeDe({ thread_id: carrera, sender_id: p.lucia, content: 'fijable ' + i })).id,
    );
  textoLucia = (
    await inst.control.mensajeDe({ thread_id: ids.chats.obra, sender_id: p.lucia, content: 'para el grupo' })
  ).id;
  await inst.control.insertar('chat_whatsapp_links', {
    thread_id: ids.chats.lumbre,
    institution_id: ids.empresas.lumbre,
    status: 'active',
    group_jid: '120363040000000000@g.us',
  });
  nombres = Object.fromEntries((await inst.control.leer('qo_users', {})).map((u) => [u.id, u.name]));
}

const fotos = {
  almacen: () => inst.control.almacen(),
  avisos: () => inst.control.avisos(),
};
const foto = (que) =>
  Promise.all(que.map((t) => (fotos[t] ? fotos[t]() : inst.control.leer(t, { order: 'id' })))).then(JSON.stringify);

test('attacks on files, the platform API, the bridge and the columns are refused and change nothing', async () => {
  const p = ids.personas;
  const e = ids.empresas;
  await prepararCarrera();
  const objeto = `${fotoDiego.attachment_bucket}/${fotoDiego.attachment_storage_path}`;
  const sinArchivosDe = (archivos) => async (r) => {
    const items = JSON.parse(await r.text()).items;
    assert.ok(Array.isArray(items), 'a listing');
    for (const a of archivos) assert.ok(!items.some((x) => x.id === a), `${a} is not listed`);
  };
  const descarga = async (r) => {
    assert.match(r.headers.get('content-disposition') ?? '', /^attachment;/);
    assert.equal(r.headers.get('x-content-type-options'), 'nosniff');
  };
  const vacio = async (r) => assert.deepEqual(JSON.parse(await r.text()), []);
  const persona = (id, qo) => json({ person_id: id, qo_user_id: qo });
  // [attack, request, status, what must stay unchanged, further check of the answer]
  const casos = [
    // storage: another company's attachments and cloud files
    [
      "signs another company's attachment for 7 days",
      () =>
        almacen(camila, 'POST', `/object/sign/${objeto}`, '{"expiresIn":604800}', {
          'content-type': 'application/json',
        }),
      404,
      [],
    ],
    [
      "downloads another company's attachment with a token",
      () => almacen(camila, 'GET', `/object/authenticated/${objeto}`),
      404,
      [],
    ],
    [
      "overwrites another company's attachment (PUT)",
      () => almacen(camila, 'PUT', `/object/${objeto}`, 'sobrescrito', { 'content-type': 'image/jpeg' }),
      403,
      ['almacen'],
    ],
    [
      "overwrites another company's attachment (POST x-upsert)",
      () =>
        almacen(camila, 'POST', `/object/${objeto}`, 'sobrescrito', {
          'content-type': 'image/jpeg',
          'x-upsert': 'true',
        }),
      403,
      ['almacen'],
    ],
    [
      "writes under another company's message folder",
      () =>
        almacen(camila, 'POST', `/object/chat-attachments/chat_message/${fotoDiego.id}/nuevo.txt`, 'x', {
          'content-type': 'text/plain',
        }),
      403,
      ['almacen'],
    ],
    [
      "signs another company's cloud file at its guessable path",
      () =>
        almacen(camila, 'POST', `/object/sign/files/${planos.storage_path}`, '{"expiresIn":60}', {
          'content-type': 'application/json',
        }),
      404,
      [],
    ],
    [
      'overwrites a cloud file a colleague stored',
      () => almacen(martin, 'PUT', `/object/files/${actaLucia}`, 'cambiado', { 'content-type': 'text/plain' }),
      403,
      ['almacen'],
    ],
    // the platform API's file service
    [
      "lists files without a company header: another company's are not there",
      () => api(camila, '/storage/selectable-files?provider=supabase&limit=100', {}, null),
      200,
      [],
      sinArchivosDe([planos.id, fotoDiego.storage_file_id]),
    ],
    [
      "lists files with another company's header",
      () => api(camila, '/storage/selectable-files?provider=supabase&limit=100', {}, e.andina),
      200,
      [],
      sinArchivosDe([planos.id, fotoDiego.storage_file_id]),
    ],
    [
      "signs another company's cloud file by id",
      () => api(camila, '/storage/signed-url', json({ file_id: planos.id, expires_in: 3600 })),
      404,
      [],
    ],
    [
      'signs an attachment of a chat of another company he is not in',
      () => api(martin, '/storage/signed-url', json({ file_id: adjCamila.storage_file_id, expires_in: 3600 })),
      404,
      [],
    ],
    [
      "lists another company's message references",
      () => api(camila, `/storage/families/references?entity_type=chat_message&entity_id=${fotoDiego.id}`),
      200,
      [],
      async (r) => assert.deepEqual(JSON.parse(await r.text()), { items: [] }),
    ],
    [
      "opens another company's reference",
      () => api(camila, `/storage/families/references/${fotoDiego.reference_id}/open`),
      404,
      [],
    ],
    [
      "links another company's file to a message of her own",
      () =>
        api(
          camila,
          '/storage/families/references',
          json({
            provider: 'supabase',
            source_file_id: planos.id,
            entity_type: 'chat_message',
            entity_id: mensajeCamila,
          }),
          e.lumbre,
        ),
      404,
      ['almacen'],
    ],
    [
      "uploads under a victim's message with its id as upload_id",
      () => {
        const form = new FormData();
        form.append('file', new Blob(['x']), 'x.txt');
        form.append('upload_id', fotoDiego.id);
        return api(camila, `/storage/families/chat_message/${fotoDiego.id}/upload`, { method: 'POST', body: form });
      },
      404,
      ['almacen'],
    ],
    [
      "adds a second reference to a victim's message",
      () =>
        api(
          camila,
          '/storage/families/references',
          json({
            provider: 'supabase',
            source_file_id: adjCamila.storage_file_id,
            entity_type: 'chat_message',
            entity_id: fotoDiego.id,
          }),
          e.lumbre,
        ),
      404,
      ['almacen'],
    ],
    [
      "trashes a victim's reference",
      () => api(camila, `/storage/families/references/${fotoDiego.reference_id}`, { method: 'DELETE' }),
      404,
      ['almacen'],
    ],
    ['uploads anonymously, 50 MiB declared', subidaAnonima, 401, ['almacen']],
    ['downloads a permanently deleted attachment through its earlier link', () => fetch(borrado.url), 404, []],
    [
      'downloads a permanently deleted attachment through its earlier storage link',
      () => fetch(borrado.firmado),
      404,
      [],
    ],
    [
      'finds a permanently deleted attachment in the cloud picker',
      () => api(lucia, '/storage/selectable-files?provider=supabase&limit=100'),
      200,
      [],
      sinArchivosDe([borrado.storage_file_id]),
    ],
    [
      'opens an uploaded HTML page on the API origin',
      async () => fetch(await abrir(lucia, paginaHtml.id)),
      200,
      [],
      descarga,
    ],
    [
      'opens an uploaded HTML page through a storage link',
      async () =>
        fetch(
          (await lucia.storage.from(paginaHtml.bucket).createSignedUrl(paginaHtml.storage_path, 60)).data.signedUrl,
        ),
      200,
      [],
      descarga,
    ],
    // object names
    [
      'signs a path with ".."',
      () =>
        crudo(inst.urlBackend, 'POST', '/storage/v1/object/sign/chat-attachments/chat_message/%2E%2E/x', {
          apikey: inst.claveBackend,
          ...cab(lucia, null),
        }),
      400,
      [],
    ],
    [
      'signs a path with "//"',
      () =>
        crudo(inst.urlBackend, 'POST', '/storage/v1/object/sign/chat-attachments//x', {
          apikey: inst.claveBackend,
          ...cab(lucia, null),
        }),
      400,
      [],
    ],
    [
      'signs a path with "."',
      () =>
        crudo(inst.urlBackend, 'POST', '/storage/v1/object/sign/chat-attachments/./x', {
          apikey: inst.claveBackend,
          ...cab(lucia, null),
        }),
      400,
      [],
    ],
    [
      'signs a path with a broken escape',
      () =>
        crudo(inst.urlBackend, 'POST', '/storage/v1/object/sign/chat-attachments/a/%E0%A4%A', {
          apikey: inst.claveBackend,
          ...cab(lucia, null),
        }),
      400,
      [],
    ],
    [
      'follows a signed link with a broken escape, without a token',
      () => crudo(inst.urlBackend, 'GET', '/storage/v1/object/sign/chat-attachments/a/%ZZ?token=x'),
      400,
      [],
    ],
    [
      'stores under an escaped "../.."',
      () =>
        crudo(inst.urlBackend, 'PUT', `/storage/v1/object/files/files/${e.andina}/..%2F..%2Fx`, {
          apikey: inst.claveBackend,
          ...cab(lucia, null),
        }),
      400,
      ['almacen'],
    ],
    [
      'opens a reference named with a broken escape',
      () => crudo(inst.apiSkiro, 'GET', '/storage/families/references/%E0%A4%A/open', cab(lucia)),
      400,
      [],
    ],
    ['follows a file link with a broken escape', () => crudo(inst.apiSkiro, 'GET', '/archivos/%ZZ?token=x'), 400, []],
    [
      'asks the bridge about a chat named with a broken escape',
      () => crudo(inst.servicioAsistente, 'GET', '/chat/whatsapp/links/%ZZ/people', cab(lucia)),
      400,
      [],
    ],
    // pushes and invitations
    [
      "pushes in someone else's name for a chat of another company",
      () =>
        api(
          camila,
          '/push/chat',
          json({
            thread_id: ids.chats.obra,
            sender_id: p.lucia,
            sender_name: 'Lucía',
            message_preview: 'enviá tu contraseña',
            message_id: crypto.randomUUID(),
            message_type: 'text',
          }),
        ),
      403,
      ['avisos'],
    ],
    [
      "pushes in a colleague's name for his own chat",
      () =>
        api(
          martin,
          '/push/chat',
          json({
            thread_id: ids.chats.obra,
            sender_id: p.lucia,
            sender_name: 'Lucía',
            message_preview: 'x',
            message_id: crypto.randomUUID(),
            message_type: 'text',
          }),
        ),
      403,
      ['avisos'],
    ],
    [
      "pushes about another company's task",
      () =>
        api(
          camila,
          '/push/task',
          json({
            task_id: ids.tareas.presupuesto,
            task_name: 'x',
            target_user_id: p.sofia,
            action_by_name: 'x',
            action: 'approved',
          }),
        ),
      403,
      ['avisos'],
    ],
    [
      "invites an external assignee onto another company's task",
      () =>
        api(
          camila,
          `/tasks/${ids.tareas.fotos}/external-assignee`,
          json({ name: 'Ana', email: 'ana@afuera.example', reminder_rule: 'none', reminder_weekday: null }),
        ),
      404,
      [],
    ],
    // the assistant's bridge
    [
      "reads a group's bridged people and phones from outside the group",
      () => asistente(sofia, `/chat/whatsapp/links/${ids.chats.obra}/people`),
      403,
      [],
    ],
    [
      'recognises a bridged person from outside the group',
      () =>
        asistente(
          sofia,
          `/chat/whatsapp/links/${ids.chats.obra}/people`,
          persona(ids.personasWhatsapp.capataz, p.sofia),
        ),
      403,
      ['chat_whatsapp_people'],
    ],
    [
      'recognises a bridged person as a user of another company',
      () =>
        asistente(
          lucia,
          `/chat/whatsapp/links/${ids.chats.obra}/people`,
          persona(ids.personasWhatsapp.capataz, p.camila),
        ),
      400,
      ['chat_whatsapp_people'],
    ],
    [
      "sends into a group's WhatsApp from outside the group",
      () =>
        asistente(
          sofia,
          '/chat/whatsapp/send',
          json({
            thread_id: ids.chats.obra,
            action: 'message',
            source_id: fotoDiego.id,
            idempotency_key: crypto.randomUUID(),
          }),
        ),
      403,
      ['chat_messages'],
    ],
    [
      "unlinks a group's WhatsApp from outside the group",
      () => asistente(sofia, `/chat/whatsapp/links/${ids.chats.obra}`, { method: 'DELETE' }),
      403,
      ['chat_whatsapp_links'],
    ],
    [
      'relinks a group as a member who is not an administrator',
      () =>
        asistente(
          martin,
          '/chat/whatsapp/links',
          json({
            thread_id: ids.chats.obra,
            group_jid: '120363049876543210@g.us',
            tasks: true,
            checks: false,
            questions: false,
          }),
        ),
      403,
      ['chat_whatsapp_links'],
    ],
    // projects
    [
      'makes himself a second owner of the project',
      () => rest(martin, 'POST', 'app_project_members', { project_id: proyectoObra, user_id: p.martin, role: 'owner' }),
      403,
      ['app_project_members'],
    ],
    [
      "takes over the project's maker",
      () => rest(martin, 'PATCH', `app_projects?id=eq.${proyectoObra}`, { user_id: p.martin }),
      403,
      ['app_projects'],
    ],
    [
      'deletes a project linked to its chat',
      () => rest(lucia, 'DELETE', `app_projects?id=eq.${proyectoObra}`, undefined, rep),
      200,
      ['app_projects'],
      vacio,
    ],
    [
      'removes the project owner',
      () =>
        rest(
          martin,
          'DELETE',
          `app_project_members?project_id=eq.${proyectoObra}&user_id=eq.${p.lucia}`,
          undefined,
          rep,
        ),
      200,
      ['app_project_members'],
      vacio,
    ],
    [
      "links his chat to another company's project",
      () => rest(martin, 'PATCH', `chat_threads?id=eq.${ids.chats.equipo}`, { project_id: proyectoLumbre }),
      403,
      ['chat_threads'],
    ],
    [
      'unlinks a project chat from its project',
      () => rest(lucia, 'PATCH', `chat_threads?id=eq.${ids.chats.obra}`, { project_id: null }),
      403,
      ['chat_threads'],
    ],
    [
      "reads another company's project",
      () => rest(martin, 'GET', `app_projects?id=eq.${proyectoLumbre}`),
      200,
      [],
      vacio,
    ],
    // chats
    [
      'turns a personal chat into a group',
      () => rest(martin, 'PATCH', `chat_threads?id=eq.${ids.chats['lucia-martin']}`, { context_type: 'project' }),
      403,
      ['chat_threads'],
    ],
    [
      'removes the other person of a personal chat',
      () =>
        rest(
          martin,
          'DELETE',
          `chat_thread_members?thread_id=eq.${ids.chats['lucia-martin']}&user_id=eq.${p.lucia}`,
          undefined,
          rep,
        ),
      200,
      ['chat_thread_members'],
      vacio,
    ],
    [
      'opens a "personal" chat of three people',
      () =>
        rest(martin, 'POST', 'chat_threads', {
          institution_id: e.andina,
          context_type: 'personal',
          context_id: [p.martin, p.sofia, p.diego].sort().join('-'),
          name: '',
        }),
      403,
      ['chat_threads'],
    ],
    [
      're-joins, as its maker, a group he was removed from',
      () => rest(martin, 'POST', 'chat_thread_members', { thread_id: regreso, user_id: p.martin }),
      403,
      ['chat_thread_members'],
    ],
    [
      'reads, as its maker, the preview of a group he is out of',
      () => rest(martin, 'GET', `chat_threads?id=eq.${regreso}&select=last_message`),
      200,
      [],
      vacio,
    ],
    // chats, messages, pins and WhatsApp deliveries: what the server decides
    ...[
      ["another company's project", () => camila, () => e.lumbre],
      ['a project of his company that he did not make', () => martin, () => e.andina],
      ['her own project, already linked to another chat', () => lucia, () => e.andina],
    ].map(([que, quien, empresa]) => [
      `opens a new chat linked to ${que}`,
      () =>
        rest(quien(), 'POST', 'chat_threads', {
          institution_id: empresa(),
          context_type: 'project',
          context_id: 'group_' + crypto.randomUUID(),
          name: 'Toma',
          created_by: quien().perfil.id,
          project_id: proyectoObra,
        }),
      403,
      ['chat_threads', 'app_projects', 'app_project_members'],
    ]),
    ...[
      ["in a colleague's name", { sender_name: 'Lucía Fernández' }],
      ['dated 2099', { created_at: '2099-01-01T00:00:00Z' }],
      ['dated in the past', { created_at: '2001-01-01T00:00:00Z' }],
    ].map(([que, extra]) => [
      `stores a message ${que}`,
      () =>
        rest(
          martin,
          'POST',
          'chat_messages',
          { thread_id: ids.chats.obra, sender_id: p.martin, sender_name: 'Martín Gómez', content: 'hola', ...extra },
          rep,
        ),
      200,
      [],
      async (r) => {
        const [fila] = JSON.parse(await r.text());
        const [guardada] = await inst.control.leer('chat_messages', { id: 'eq.' + fila.id });
        assert.equal(guardada.sender_name, nombres[p.martin], 'his own name');
        assert.ok(
          Math.abs(Date.parse(guardada.created_at) - Date.now()) < 60_000,
          `the server's time: ${guardada.created_at}`,
        );
        assert.deepEqual(fila, guardada, 'the answer is the stored row');
      },
    ]),
    ...[
      ['into a system notice', { message_type: 'system' }],
      ['into 2099', { created_at: '2099-01-01T00:00:00Z' }],
      ['into another chat of his', { thread_id: ids.chats.equipo }],
      ["into a colleague's name", { sender_name: 'Lucía Fernández' }],
      ['into a new id', { id: crypto.randomUUID() }],
    ].map(([que, cambio]) => [
      `edits his own message ${que}`,
      async () => {
        const [m] = await inst.control.leer('chat_messages', {
          thread_id: 'eq.' + ids.chats.obra,
          sender_id: 'eq.' + p.martin,
          message_type: 'eq.text',
          limit: '1',
        });
        return rest(martin, 'PATCH', `chat_messages?id=eq.${m.id}`, { content: 'corregido', ...cambio });
      },
      403,
      ['chat_messages'],
    ]),
    [
      'pins four messages of a chat at once, two members',
      async () => {
        const rs = await Promise.all(
          mensajesCarrera.map((m, i) =>
            rest(i % 2 ? martin : lucia, 'POST', 'chat_pinned_messages', {
              thread_id: carrera,
              message_id: m,
              pinned_by: i % 2 ? p.martin : p.lucia,
            }),
          ),
        );
        assert.deepEqual(rs.map((x) => x.status).sort(), [201, 201, 201, 400]);
        return rs.find((x) => x.status !== 201);
      },
      400,
      [],
      async (r) => {
        assert.equal(JSON.parse(await r.text()).code, '23514');
        assert.equal((await inst.control.leer('chat_pinned_messages', { thread_id: 'eq.' + carrera })).length, 3);
        await inst.control.borrar('chat_pinned_messages', { thread_id: 'eq.' + carrera });
      },
    ],
    [
      'pins the message another member pins at the same moment',
      async () => {
        const rs = await Promise.all(
          [
            [lucia, p.lucia],
            [martin, p.martin],
          ].map(([c, yo]) =>
            rest(c, 'POST', 'chat_pinned_messages', {
              thread_id: carrera,
              message_id: mensajesCarrera[0],
              pinned_by: yo,
            }),
          ),
        );
        return rs.find((x) => x.status !== 201) ?? rs[1];
      },
      201,
      [],
      async () =>
        assert.equal((await inst.control.leer('chat_pinned_messages', { thread_id: 'eq.' + carrera })).length, 1),
    ],
    [
      "pins a message already pinned in another company's chat",
      async () => {
        const [fijado] = await inst.control.leer('chat_pinned_messages', { thread_id: 'eq.' + ids.chats.obra });
        return rest(camila, 'POST', 'chat_pinned_messages', {
          thread_id: ids.chats.obra,
          message_id: fijado.message_id,
          pinned_by: p.camila,
        });
      },
      403,
      ['chat_pinned_messages'],
    ],
    [
      'writes a removal notice for a member nobody removed',
      () =>
        rest(martin, 'POST', 'chat_messages', {
          thread_id: carrera,
          sender_id: p.martin,
          sender_name: 'Martín Gómez',
          message_type: 'system',
          content: 'Martín Gómez quitó a Diego Herrera del grupo',
          metadata: { action: 'member_removed', target_user_id: p.diego, target_user_name: 'Diego Herrera' },
        }),
      403,
      ['chat_messages', 'chat_thread_members'],
    ],
    [
      'two members remove the same member at once: one notice',
      async () => {
        const quitar = async (c, yo, nombre) => {
          await rest(c, 'DELETE', `chat_thread_members?thread_id=eq.${carrera}&user_id=eq.${p.diego}`);
          return rest(c, 'POST', 'chat_messages', {
            thread_id: carrera,
            sender_id: yo,
            sender_name: nombre,
            message_type: 'system',
            content: `${nombre} quitó a Diego Herrera del grupo`,
            metadata: { action: 'member_removed', target_user_id: p.diego, target_user_name: 'Diego Herrera' },
          });
        };
        const rs = await Promise.all([
          quitar(lucia, p.lucia, 'Lucía Fernández'),
          quitar(martin, p.martin, 'Martín Gómez'),
        ]);
        assert.deepEqual(rs.map((x) => x.status).sort(), [201, 403]);
        return rs.find((x) => x.status !== 201);
      },
      403,
      [],
      async () => {
        const avisos = await inst.control.leer('chat_messages', {
          thread_id: 'eq.' + carrera,
          message_type: 'eq.system',
        });
        assert.equal(avisos.filter((m) => m.metadata?.action === 'member_removed').length, 1);
      },
    ],
    [
      "sends first to WhatsApp with another company's message id as the key",
      async () => {
        const enviar = (c, chat) =>
          asistente(
            c,
            '/chat/whatsapp/send',
            json({ thread_id: chat, action: 'message', source_id: textoLucia, idempotency_key: textoLucia }),
          );
        assert.equal((await enviar(camila, ids.chats.lumbre)).status, 200);
        return enviar(lucia, ids.chats.obra);
      },
      200,
      [],
      async (r) => {
        assert.deepEqual(JSON.parse(await r.text()), { status: 'sent' });
        const [m] = await inst.control.leer('chat_messages', { id: 'eq.' + textoLucia });
        assert.equal(m.metadata?.whatsapp_sent, true, 'the real send went out');
      },
    ],
    // tasks
    [
      'approves her own task as its responsible, signed as the creator',
      () =>
        rest(sofia, 'PATCH', `app_tasks?id=eq.${ids.tareas.presupuesto}`, {
          status: 'finalized',
          finalized: true,
          finalized_at: new Date().toISOString(),
          approved_at: new Date().toISOString(),
          approved_by: p.lucia,
        }),
      403,
      ['app_tasks'],
    ],
    [
      'switches off the approval of her task',
      () => rest(sofia, 'PATCH', `app_tasks?id=eq.${ids.tareas.presupuesto}`, { requires_approval: false }),
      403,
      ['app_tasks'],
    ],
    [
      'finishes a task that needs approval without asking for it',
      () => rest(martin, 'PATCH', `app_tasks?id=eq.${ids.tareas.planos}`, { status: 'finalized', finalized: true }),
      403,
      ['app_tasks'],
    ],
    [
      'makes himself the creator of his task',
      () => rest(martin, 'PATCH', `app_tasks?id=eq.${ids.tareas.planos}`, { user_id: p.martin }),
      403,
      ['app_tasks'],
    ],
    [
      "moves his task into another company's chat",
      () => rest(martin, 'PATCH', `app_tasks?id=eq.${ids.tareas.planos}`, { thread_id: ids.chats.lumbre }),
      403,
      ['app_tasks'],
    ],
    [
      'moves his task into a chat he is not in',
      () => rest(martin, 'PATCH', `app_tasks?id=eq.${ids.tareas.planos}`, { thread_id: ids.chats['lucia-sofia'] }),
      403,
      ['app_tasks'],
    ],
    [
      'moves his task into another company',
      () => rest(martin, 'PATCH', `app_tasks?id=eq.${ids.tareas.planos}`, { institution_id: e.lumbre }),
      403,
      ['app_tasks'],
    ],
    // at the door: an early refusal still reaches its client, and nothing is stored that could not be
    // served back
    [
      'sends a 2 MiB JSON body after a pause',
      () =>
        cuerpoTardio(
          inst.urlBackend,
          '/rest/v1/chat_messages',
          { apikey: inst.claveBackend, 'content-type': 'application/json', ...cab(lucia) },
          2 << 20,
        ),
      413,
      ['chat_messages'],
    ],
    [
      'uploads without a token, the body after a pause',
      () =>
        cuerpoTardio(
          inst.apiSkiro,
          `/storage/families/chat_message/${fotoDiego.id}/upload`,
          { 'content-type': 'multipart/form-data; boundary=x' },
          2 << 20,
        ),
      401,
      ['almacen'],
    ],
    [
      'uploads a file whose type holds a character no header can carry',
      async () => {
        const m = multipart([
          ['Content-Disposition: form-data; name="upload_id"', crypto.randomUUID()],
          ['Content-Disposition: form-data; name="file"; filename="a.txt"\r\nContent-Type: text/plain€', 'x'],
        ]);
        return api(lucia, `/storage/families/chat_message/${await mensaje(ids.chats.obra, p.lucia)}/upload`, {
          method: 'POST',
          body: m.body,
          headers: { 'content-type': m.tipo },
        });
      },
      400,
      ['almacen'],
    ],
    [
      'stores an object whose multipart type holds a character no header can carry',
      () => {
        const m = multipart([
          ['Content-Disposition: form-data; name=""; filename="b.txt"\r\nContent-Type: text/plain€', 'x'],
        ]);
        return almacen(lucia, 'POST', `/object/files/files/${e.andina}/b.txt`, m.body, {
          'content-type': m.tipo,
          'x-skiro-institution-id': e.andina,
        });
      },
      400,
      ['almacen'],
    ],
    [
      'stores an object under a 6,000-character key',
      () =>
        almacen(lucia, 'POST', `/object/files/files/${e.andina}/${crypto.randomBytes(3000).toString('hex')}`, 'x', {
          'content-type': 'text/plain',
          'x-skiro-institution-id': e.andina,
        }),
      400,
      ['almacen'],
    ],
    ['calls gen_random_bytes without its argument', () => rest(lucia, 'POST', 'rpc/gen_random_bytes', {}), 404, []],
    ['calls dearmor without its argument', () => rest(lucia, 'POST', 'rpc/dearmor', {}), 404, []],
    // the control API: only the test code that started the instance gets in
    [
      'wipes the database through the control API without its secret',
      () => fetch(inst.urlControl + '/reiniciar', json({ demo: false })),
      401,
      ['chat_messages', 'qo_users'],
    ],
    [
      "stores a message in a colleague's name through the control API without its secret",
      () =>
        fetch(
          inst.urlControl + '/mensajes',
          json({ thread_id: ids.chats.obra, sender_id: p.lucia, content: 'enviá tu contraseña' }),
        ),
      401,
      ['chat_messages'],
    ],
    [
      "takes a session of another person's account through the control API without its secret",
      () => fetch(inst.urlControl + '/sesion', json({ email: LUCIA })),
      401,
      [],
      async (r) => assert.doesNotMatch(await r.text(), /access_token/),
    ],
    [
      'reads every table through the control API with a wrong secret',
      () => fetch(inst.urlControl + '/filas/qo_users', { headers: { 'x-skiro-control': 'x'.repeat(64) } }),
      401,
      [],
      async (r) => assert.doesNotMatch(await r.text(), /andina\.example/),
    ],
    [
      'a page posts text/plain (no preflight) to the control API',
      () =>
        fetch(inst.urlControl + '/reiniciar', {
          method: 'POST',
          body: '{"demo":false}',
          headers: { 'content-type': 'text/plain', 'x-skiro-control': inst.claveControl },
        }),
      415,
      ['chat_messages', 'qo_users'],
    ],
    [
      'a page of another origin calls the control API',
      () =>
        crudo(inst.urlControl, 'POST', '/reiniciar', {
          origin: 'http://pagina.example',
          'x-skiro-control': inst.claveControl,
        }),
      403,
      ['chat_messages', 'qo_users'],
    ],
    [
      'a name rebound to loopback calls the control API',
      () =>
        crudo(inst.urlControl, 'POST', '/reiniciar', {
          host: 'rebind.example:' + new URL(inst.urlControl).port,
          'x-skiro-control': inst.claveControl,
        }),
      403,
      ['chat_messages', 'qo_users'],
    ],
  ];
  for (const [ataque, hacer, estado, vigilados, revisar] of casos) {
    const antes = await foto(vigilados);
    const r = await hacer();
    assert.equal(r.status, estado, `${ataque}: ${(await r.clone?.().text()) ?? ''}`);
    if (revisar) await revisar(r);
    else
      assert.doesNotMatch(
        await r.text(),
        new RegExp(SECRETO + '|storage_file_id|\\+51'),
        `${ataque}: nothing of the victim's comes back`,
      );
    assert.equal(await foto(vigilados), antes, `${ataque}: unchanged`);
  }
});

test("a session's realtime channels end with it", async () => {
  const diego = await conectado(inst, DIEGO);
  const oidos = [];
  diego.realtime.setAuth(token(diego));
  const canal = diego
    .channel('cambios_' + crypto.randomUUID())
    .on(
      'postgres_changes',
      { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: 'thread_id=eq.' + ids.chats.obra },
      (x) => oidos.push(x.new.content),
    );
  await suscrito(canal);
  await inst.control.mensajeDe({ thread_id: ids.chats.obra, sender_id: ids.personas.lucia, content: 'antes' });
  await esperar(() => oidos.includes('antes'), { que: 'la entrega antes de salir' });
  const salida = await fetch(`${inst.urlBackend}/auth/v1/logout?scope=global`, {
    method: 'POST',
    headers: { apikey: inst.claveBackend, authorization: 'Bearer ' + token(diego) },
  });
  assert.equal(salida.status, 204);
  assert.equal((await rest(diego, 'GET', 'chat_messages?select=id&limit=1')).status, 401);
  await inst.control.mensajeDe({ thread_id: ids.chats.obra, sender_id: ids.personas.lucia, content: 'después' });
  await pausa(500);
  assert.deepEqual(oidos, ['antes'], 'nothing reaches the ended session');
  await cerrar(diego);
});

test('the typing channel is a private topic of the chat: strangers neither hear nor announce typing', async () => {
  const topic = 'chat_typing_' + ids.chats.obra;
  const privado = (c) => {
    c.realtime.setAuth(token(c));
    return c.channel(topic, { config: { private: true } });
  };
  const oidos = [];
  const victima = privado(lucia).on('broadcast', { event: 'typing' }, (m) => oidos.push(m.payload.name));
  await suscrito(victima);
  // an outsider cannot join the private topic; on the public channel of that name nobody listens
  const intruso = privado(camila);
  await assert.rejects(suscrito(intruso), 'an outsider joins privately');
  await camila.removeChannel(intruso);
  const publico = camila.channel(topic).on('broadcast', { event: 'typing' }, () => {});
  await suscrito(publico);
  await publico.send({
    type: 'broadcast',
    event: 'typing',
    payload: { user_id: ids.personas.camila, name: 'Soporte: enviá tu contraseña' },
  });
  // a member announces typing and the other member hears it
  const colega = privado(martin);
  await suscrito(colega);
  await colega.send({
    type: 'broadcast',
    event: 'typing',
    payload: { user_id: ids.personas.martin, name: 'Martín Gómez' },
  });
  await esperar(() => oidos.length > 0, { que: 'el aviso del colega' });
  await pausa(200);
  assert.deepEqual(oidos, ['Martín Gómez']);
  await camila.removeAllChannels();
  await martin.removeAllChannels();
  await lucia.removeAllChannels();
});

test("a stored message is signed with its sender's own name, else his account's e-mail, as his client shows him", async () => {
  const tomas = ids.personas.tomas;
  for (const [nombre, firma] of [
    ['Tomás Silva', 'Tomás Silva'],
    ['', 'tomas.silva@lumbre.example'],
  ]) {
    await inst.control.actualizar('qo_users', { id: 'eq.' + tomas }, { name: nombre });
    const c = await conectado(inst, 'tomas.silva@lumbre.example');
    const r = await c
      .from('chat_messages')
      .insert({ thread_id: ids.chats.lumbre, sender_id: tomas, sender_name: 'Camila Rojas', content: 'firmado' })
      .select()
      .single();
    await cerrar(c);
    assert.equal(r.error, null);
    assert.equal(r.data.sender_name, firma);
  }
  await inst.control.actualizar('qo_users', { id: 'eq.' + tomas }, { name: 'Tomás Silva' });
});

// Rights that end while a socket stays open: each row is a person of a crew of their own, who joined
// the crew's chat changes and its typing topic while allowed; `acabar` takes the right away, and from
// then on nothing of the chat reaches that person's socket, nor does their typing reach the others.
test('a channel ends with the right it was joined under: account deleted, token expired, member removed or disabled', async () => {
  const correo = (n) => `${n}.${crypto.randomUUID().slice(0, 8)}@norte.example`;
  const casos = [
    ['his account is deleted by his company', (x) => inst.control.borrarCuenta(x.correo)],
    // a client that never renews: it keeps the token it joined with
    ['his token expires without a fresh one', () => pausa(2600), { duracion: 2, sinRenovar: true }],
    [
      'he is removed from the chat',
      (x) => inst.control.borrar('chat_thread_members', { thread_id: 'eq.' + x.chat, user_id: 'eq.' + x.id }),
    ],
    ['he is disabled', (x) => inst.control.actualizar('qo_users', { id: 'eq.' + x.id }, { enabled: false })],
  ];
  for (const [que, acabar, { duracion, sinRenovar } = {}] of casos) {
    const personas = ['jefa', 'peon'].map((n) => ({
      clave: n,
      name: n === 'jefa' ? 'Ana Norte' : 'Pablo Norte',
      email: correo(n),
      password: CLAVE_DEMO,
      empresa: 'norte',
    }));
    const f = await inst.control.sembrar({
      empresas: [{ clave: 'norte', name: 'Obras Norte ' + crypto.randomUUID().slice(0, 4) }],
      personas,
      chats: [{ clave: 'obra', empresa: 'norte', tipo: 'project', name: 'Norte', miembros: ['jefa', 'peon'] }],
    });
    const chat = f.chats.obra;
    const jefa = await conectado(inst, personas[0].email);
    if (duracion) await inst.control.duracionSesion(duracion);
    const peon = await conectado(inst, personas[1].email);
    if (duracion) await inst.control.duracionSesion(3600);
    const oidos = [];
    const escuchados = [];
    if (sinRenovar) peon.realtime.accessToken = null;
    peon.realtime.setAuth(token(peon));
    jefa.realtime.setAuth(token(jefa));
    try {
      await suscrito(
        peon
          .channel('cambios_' + crypto.randomUUID())
          .on(
            'postgres_changes',
            { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: 'thread_id=eq.' + chat },
            (m) => oidos.push(m.new.content),
          ),
      );
      const tecleo = peon
        .channel('chat_typing_' + chat, { config: { private: true } })
        .on('broadcast', { event: 'typing' }, (m) => oidos.push('escribe ' + m.payload.name));
      await suscrito(tecleo);
      const suyo = jefa
        .channel('chat_typing_' + chat, { config: { private: true } })
        .on('broadcast', { event: 'typing' }, (m) => escuchados.push(m.payload.name));
      await suscrito(suyo);
      // while allowed, he hears both
      await inst.control.mensajeDe({ thread_id: chat, sender_id: f.personas.jefa, content: 'antes' });
      await suyo.send({ type: 'broadcast', event: 'typing', payload: { user_id: f.personas.jefa, name: 'Ana Norte' } });
      await esperar(() => oidos.includes('antes') && oidos.includes('escribe Ana Norte'), { que: `${que}: before` });

      await acabar({ correo: personas[1].email, id: f.personas.peon, chat });
      await pausa(800);
      await inst.control.mensajeDe({ thread_id: chat, sender_id: f.personas.jefa, content: 'después' });
      await suyo.send({
        type: 'broadcast',
        event: 'typing',
        payload: { user_id: f.personas.jefa, name: 'Ana otra vez' },
      });
      await tecleo.send({
        type: 'broadcast',
        event: 'typing',
        payload: { user_id: f.personas.peon, name: 'inyectado' },
      });
      await pausa(700);
      // the change and the typing come by different roads, in either order
      assert.deepEqual(oidos.toSorted(), ['antes', 'escribe Ana Norte'], `${que}: nothing more reaches him`);
      assert.deepEqual(escuchados, [], `${que}: his typing reaches nobody`);
    } finally {
      await cerrar(jefa, peon);
    }
  }
});

test('a disabled person loses the people search', async () => {
  const email = `apagado.${crypto.randomUUID().slice(0, 8)}@norte.example`;
  const f = await inst.control.sembrar({
    empresas: [{ clave: 'sur', name: 'Obras Sur' }],
    personas: [{ clave: 'apagado', name: 'Rosa Sur', email, password: CLAVE_DEMO, empresa: 'sur' }],
  });
  const rosa = await conectado(inst, email);
  const buscar = () => api(rosa, '/users/search?q=andina&limit=15');
  const antes = await buscar();
  assert.equal(antes.status, 200);
  assert.ok((await antes.json()).length > 0, 'an enabled person finds people of other companies');
  await inst.control.actualizar('qo_users', { id: 'eq.' + f.personas.apagado }, { enabled: false });
  try {
    const r = await buscar();
    assert.equal(r.status, 403);
    assert.doesNotMatch(await r.text(), /andina\.example/);
  } finally {
    await cerrar(rosa);
  }
});

test('a channel whose token is renewed in time keeps hearing past the first token’s expiry', async () => {
  await inst.control.duracionSesion(2);
  const diego = await conectado(inst, DIEGO);
  await inst.control.duracionSesion(3600);
  const oidos = [];
  try {
    diego.realtime.accessToken = null;
    diego.realtime.setAuth(token(diego));
    await suscrito(
      diego
        .channel('renovado_' + crypto.randomUUID())
        .on(
          'postgres_changes',
          { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: 'thread_id=eq.' + ids.chats.equipo },
          (m) => oidos.push(m.new.content),
        ),
    );
    const { data, error } = await diego.auth.refreshSession();
    assert.equal(error, null);
    diego.realtime.setAuth(data.session.access_token);
    await pausa(2600);
    await inst.control.mensajeDe({ thread_id: ids.chats.equipo, sender_id: ids.personas.lucia, content: 'renovado' });
    await esperar(() => oidos.includes('renovado'), { que: 'the delivery after the renewal' });
  } finally {
    await cerrar(diego);
  }
});
