import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { instancia, conectado, cerrar, LUCIA } from './ayuda.js';

let inst, lucia, ids;
before(async () => {
  inst = await instancia();
  ids = inst.ids;
  lucia = await conectado(inst, LUCIA);
});
after(async () => {
  await cerrar(lucia);
  await inst.detener();
});

const ORIGEN = 'tolvek://localhost';
// the application's request to the platform API: bearer token and company header
function api(ruta, op = {}, empresa = ids.empresas.andina) {
  const h = new Headers(op.headers ?? {});
  h.set('Authorization', 'Bearer ' + lucia.sesion.access_token);
  h.set('x-skiro-institution-id', empresa);
  h.set('Origin', ORIGEN);
  return fetch(inst.apiSkiro + ruta, { ...op, headers: h });
}
function asistente(ruta, op = {}) {
  return fetch(inst.servicioAsistente + ruta, {
    ...op,
    headers: {
      Authorization: 'Bearer ' + lucia.sesion.access_token,
      'x-skiro-institution-id': ids.empresas.andina,
      'Content-Type': 'application/json',
      Origin: ORIGEN,
    },
  });
}
const json = (cuerpo) => ({
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(cuerpo),
});

test('CORS preflights on every client-facing endpoint admit the application origin and its headers', async () => {
  const casos = [
    [inst.urlBackend + '/rest/v1/chat_messages', 'PATCH'],
    [inst.urlBackend + '/auth/v1/token?grant_type=password', 'POST'],
    [inst.urlBackend + '/storage/v1/object/sign/b/p', 'POST'],
    [inst.apiSkiro + '/push/chat', 'POST'],
    [inst.apiSkiro + '/storage/families/references/x', 'DELETE'],
    [inst.servicioAsistente + '/chat/whatsapp/groups', 'GET'],
  ];
  for (const origen of [ORIGEN, 'http://localhost:5173']) {
    for (const [url, metodo] of casos) {
      const r = await fetch(url, {
        method: 'OPTIONS',
        headers: {
          Origin: origen,
          'Access-Control-Request-Method': metodo,
          'Access-Control-Request-Headers': 'authorization,apikey,content-type,x-skiro-institution-id,prefer',
        },
      });
      assert.ok(r.status === 204 || r.status === 200, url);
      assert.equal(r.headers.get('access-control-allow-origin'), origen, url);
      assert.match(r.headers.get('access-control-allow-methods'), new RegExp(metodo));
      for (const h of [
        'authorization',
        'apikey',
        'content-type',
        'x-skiro-institution-id',
        'x-client-info',
        'prefer',
        'accept',
        'accept-profile',
        'content-profile',
      ]) {
        assert.ok(r.headers.get('access-control-allow-headers').split(/,\s*/).includes(h), `${url}: ${h}`);
      }
    }
  }
  const ajeno = await fetch(inst.urlBackend + '/rest/v1/chat_messages', {
    method: 'OPTIONS',
    headers: { Origin: 'https://evil.example', 'Access-Control-Request-Method': 'GET' },
  });
  assert.equal(ajeno.headers.get('access-control-allow-origin'), null);
  const real = await api('/users/search?q=mar&limit=15');
  assert.equal(real.headers.get('access-control-allow-origin'), ORIGEN);
});

// a message of Lucía's own, for a file to live under
const propio = async (chat = ids.chats.obra) =>
  (
    await inst.control.mensajeDe({
      thread_id: chat,
      sender_id: ids.personas.lucia,
      content: '📎 [x](#)',
      message_type: 'system',
    })
  ).id;

test('storage: upload, sign, and the signed GET with bytes, type and CORS', async () => {
  const bytes = crypto.randomBytes(3000);
  const ruta = `chat_message/${await propio()}/foto encofrado ñ.png`;
  const sub = await lucia.storage.from('chat-attachments').upload(ruta, bytes, { contentType: 'image/png' });
  assert.equal(sub.error, null);
  const [req] = (await inst.control.registro({ ruta: '/storage/v1/object/*' })).slice(-1);
  assert.equal(req.cabeceras['x-skiro-institution-id'], undefined);
  const { data, error } = await lucia.storage.from('chat-attachments').createSignedUrl(ruta, 3600);
  assert.equal(error, null);
  assert.ok(data.signedUrl.startsWith(inst.urlBackend + '/storage/v1/object/sign/chat-attachments/'));
  const [firma] = (await inst.control.registro({ ruta: '/storage/v1/object/sign/*', metodo: 'POST' })).slice(-1);
  assert.deepEqual(JSON.parse(firma.cuerpo), { expiresIn: 3600 });
  const r = await fetch(data.signedUrl, { headers: { Origin: ORIGEN } });
  assert.equal(r.status, 200);
  assert.equal(r.headers.get('content-type'), 'image/png');
  assert.equal(r.headers.get('access-control-allow-origin'), ORIGEN);
  assert.ok(Buffer.from(await r.arrayBuffer()).equals(bytes));
  const token = new URL(data.signedUrl).searchParams.get('token');
  const otro = await fetch(`${inst.urlBackend}/storage/v1/object/sign/chat-attachments/otra/a.png?token=${token}`);
  assert.equal(otro.status, 400, 'a token signs one path only');
  const falta = await lucia.storage.from('chat-attachments').createSignedUrl('no/existe.png', 3600);
  assert.ok(falta.error);
});

test('people search excludes the company and escapes the pattern', async () => {
  const r = await api(
    `/users/search?q=${encodeURIComponent(' Camila ')}&exclude_institution_id=${ids.empresas.andina}&limit=15`,
  );
  assert.deepEqual(await r.json(), [
    {
      id: ids.personas.camila,
      name: 'Camila Rojas',
      email: 'camila.rojas@lumbre.example',
      institution_id: ids.empresas.lumbre,
    },
  ]);
  const propios = await (
    await api(`/users/search?q=mart&exclude_institution_id=${ids.empresas.andina}&limit=15`)
  ).json();
  assert.deepEqual(propios, []);
  assert.deepEqual(await (await api('/users/search?q=%25&limit=15')).json(), [], '% is a literal character');
  const sin = await fetch(inst.apiSkiro + '/users/search?q=a');
  assert.equal(sin.status, 401);
});

test('push notices are accepted and kept for assertions', async () => {
  const cuerpo = {
    thread_id: ids.chats.obra,
    sender_id: ids.personas.lucia,
    sender_name: 'Lucía Fernández',
    message_preview: 'Hola',
    message_id: crypto.randomUUID(),
    message_type: 'text',
  };
  for (const [ruta, b] of [
    ['/push/chat', cuerpo],
    [
      '/push/chat-member-added',
      {
        thread_id: ids.chats.obra,
        project_id: null,
        thread_name: 'Obra',
        added_by_name: 'Lucía',
        added_user_ids: [ids.personas.diego],
      },
    ],
    [
      '/push/task',
      {
        task_id: ids.tareas.grua,
        task_name: 'Grúa',
        target_user_id: ids.personas.martin,
        action_by_name: 'Lucía',
        action: 'approved',
      },
    ],
  ]) {
    const r = await api(ruta, json(b));
    assert.ok(r.ok, ruta);
  }
  const avisos = await inst.control.avisos();
  assert.deepEqual(
    avisos.map((a) => a.tipo),
    ['chat', 'chat-member-added', 'task'],
  );
  assert.deepEqual(Object.keys(avisos[0].cuerpo), [
    'thread_id',
    'sender_id',
    'sender_name',
    'message_preview',
    'message_id',
    'message_type',
  ]);
  assert.equal(avisos[0].institucion, ids.empresas.andina);
});

test('external task assignees: resolve an address, invite, 4xx for a missing task', async () => {
  const otra = await (await api('/tasks/external/resolve', json({ email: 'camila.rojas@lumbre.example' }))).json();
  assert.deepEqual(otra.account, {
    kind: 'other_company',
    institution_id: ids.empresas.lumbre,
    user_id: ids.personas.camila,
  });
  assert.equal(
    (await (await api('/tasks/external/resolve', json({ email: 'nadie@ningun.example' }))).json()).account,
    null,
  );
  const ok = await api(
    `/tasks/${encodeURIComponent(ids.tareas.fotos)}/external-assignee`,
    json({ name: 'Ana Pérez', email: 'ana@proveedor.example', reminder_rule: 'none', reminder_weekday: null }),
  );
  assert.equal(ok.status, 200);
  assert.ok(await ok.json());
  const falta = await api(
    `/tasks/${crypto.randomUUID()}/external-assignee`,
    json({ name: 'Ana', email: 'ana@proveedor.example', reminder_rule: 'none', reminder_weekday: null }),
  );
  assert.equal(falta.status, 404);
});

test('attachment upload under a message: multipart, completed reference, idempotent on upload_id; open, delete', async () => {
  const msg = await propio();
  const bytes = crypto.randomBytes(5000);
  const subir = () => {
    const form = new FormData();
    form.append('file', new Blob([bytes], { type: 'application/pdf' }), 'presupuesto.pdf');
    form.append('upload_id', msg);
    return api(`/storage/families/chat_message/${encodeURIComponent(msg)}/upload`, { method: 'POST', body: form });
  };
  const r1 = await (await subir()).json();
  assert.equal(r1.status, 'completed');
  for (const k of ['id', 'storage_file_id', 'storage_path', 'bucket']) assert.ok(r1[k], k);
  assert.equal(r1.file_size, 5000);
  const r2 = await (await subir()).json();
  assert.equal(r2.id, r1.id, 'same reference again');
  const [req] = (await inst.control.registro({ ruta: `/storage/families/chat_message/${msg}/upload` })).slice(-1);
  const cuerpo = req.cuerpo;
  assert.ok(cuerpo.indexOf('name="file"') < cuerpo.indexOf('name="upload_id"'), 'file part first');

  const refs = await (await api(`/storage/families/references?entity_type=chat_message&entity_id=${msg}`)).json();
  assert.equal(refs.items.length, 1);
  assert.deepEqual(
    Object.keys(refs.items[0]).filter((k) =>
      [
        'id',
        'status',
        'provider',
        'source_file_id',
        'storage_file_id',
        'storage_path',
        'bucket',
        'file_size',
        'mime_type',
      ].includes(k),
    ).length,
    9,
  );
  assert.equal(refs.items[0].mime_type, 'application/pdf');
  const { url } = await (await api(`/storage/families/references/${encodeURIComponent(r1.id)}/open`)).json();
  assert.ok(url.startsWith(inst.apiSkiro + '/'));
  const archivo = await fetch(url, { headers: { Origin: ORIGEN } });
  assert.equal(archivo.headers.get('access-control-allow-origin'), ORIGEN);
  assert.ok(Buffer.from(await archivo.arrayBuffer()).equals(bytes));
  // the stored file is also reachable through the backend's signed links
  const firmado = await lucia.storage.from(r1.bucket).createSignedUrl(r1.storage_path, 3600);
  assert.ok(Buffer.from(await (await fetch(firmado.data.signedUrl)).arrayBuffer()).equals(bytes));
  const borrado = await (
    await api(`/storage/families/references/${encodeURIComponent(r1.id)}`, { method: 'DELETE' })
  ).json();
  assert.equal(borrado.status, 'trash');
  assert.deepEqual(
    (await (await api(`/storage/families/references?entity_type=chat_message&entity_id=${msg}`)).json()).items,
    [],
  );
});

test('upload size: a file part of exactly 50 MiB is stored, one byte more is 413; file links answer byte ranges', async () => {
  // the messages first, so that the uploads follow one another as a client sends them
  const mensajes = await Promise.all([propio(), propio(), propio()]);
  const subir = (n) => {
    const msg = mensajes.shift();
    const form = new FormData();
    form.append('file', new Blob([new Uint8Array(n).fill(7)], { type: 'audio/wav' }), 'grande.wav');
    form.append('upload_id', msg);
    return api(`/storage/families/chat_message/${msg}/upload`, { method: 'POST', body: form });
  };
  const limite = 52_428_800;
  const justo = await subir(limite);
  assert.equal(justo.status, 200);
  const r = await justo.json();
  assert.equal(r.file_size, limite);
  assert.equal((await subir(limite + 1)).status, 413);

  const pequeno = await (await subir(100)).json();
  const { url } = await (await api(`/storage/families/references/${pequeno.id}/open`)).json();
  const trozo = await fetch(url, { headers: { Range: 'bytes=10-19' } });
  assert.equal(trozo.status, 206);
  assert.equal(trozo.headers.get('content-range'), 'bytes 10-19/100');
  assert.equal(trozo.headers.get('accept-ranges'), 'bytes');
  assert.deepEqual([...new Uint8Array(await trozo.arrayBuffer())], Array(10).fill(7));
  assert.equal((await fetch(url, { headers: { Range: 'bytes=-4' } })).headers.get('content-range'), 'bytes 96-99/100');
  assert.equal((await fetch(url, { headers: { Range: 'bytes=100-' } })).status, 416);
  assert.equal((await fetch(url)).headers.get('content-length'), '100');
});

test('cloud files: selectable listing with a cursor, reference from a file, signed-url', async () => {
  // Estudio Lumbre (Lucía is a member): the demo gives Drive files to Andina only.
  const lumbre = ids.empresas.lumbre;
  for (let i = 0; i < 3; i++) {
    await inst.control.archivo({
      file_name: `informe-${i}.txt`,
      mime_type: 'text/plain',
      base64: Buffer.from('informe ' + i).toString('base64'),
      provider: 'google_drive',
      institution_id: lumbre,
    });
  }
  const p1 = await (await api('/storage/selectable-files?provider=google_drive&limit=2', {}, lumbre)).json();
  assert.equal(p1.items.length, 2);
  assert.ok(p1.next_cursor);
  const p2 = await (
    await api(
      `/storage/selectable-files?provider=google_drive&limit=2&cursor=${encodeURIComponent(p1.next_cursor)}`,
      {},
      lumbre,
    )
  ).json();
  assert.equal(p2.items.length, 1);
  assert.equal(p2.next_cursor, null);
  const archivo = p2.items[0];
  assert.deepEqual(Object.keys(archivo).sort(), ['file_name', 'file_size', 'id', 'mime_type', 'provider']);
  const msg = await propio(ids.chats.lumbre);
  const ref = await api(
    '/storage/families/references',
    json({ provider: 'google_drive', source_file_id: archivo.id, entity_type: 'chat_message', entity_id: msg }),
    lumbre,
  );
  assert.equal(ref.status, 201);
  assert.equal((await ref.json()).status, 'completed');
  const { url } = await (
    await api('/storage/signed-url', json({ file_id: archivo.id, expires_in: 3600 }), lumbre)
  ).json();
  assert.equal(await (await fetch(url)).text(), archivo.file_name.replace('.txt', '').replace('-', ' '));
  assert.equal(
    (await api('/storage/signed-url', json({ file_id: crypto.randomUUID(), expires_in: 3600 }))).status,
    404,
  );
});

test('assistant: /chat/ask answers html about the chat', async () => {
  const r = await asistente('/chat/ask', {
    method: 'POST',
    body: JSON.stringify({
      thread_id: ids.chats.obra,
      institution_id: ids.empresas.andina,
      user_id: ids.personas.lucia,
      question: '¿qué falta <hoy>?',
    }),
  });
  assert.equal(r.status, 200);
  const { html } = await r.json();
  assert.match(html, /Obra Mirador/);
  assert.match(html, /&lt;hoy&gt;/);
  assert.match(html, /esperando aprobación/);
  const sin = await fetch(inst.servicioAsistente + '/chat/ask', {
    method: 'POST',
    body: '{}',
    headers: { 'Content-Type': 'application/json' },
  });
  assert.equal(sin.status, 401);
});

test('WhatsApp bridge: groups, link writes the table, people with phones, match, send, unlink', async () => {
  const chat = ids.chats.equipo;
  const grupos = await (await asistente(`/chat/whatsapp/groups?thread_id=${encodeURIComponent(chat)}`)).json();
  assert.equal(grupos.source, 'member');
  assert.deepEqual(grupos.groups.map((g) => g.chat_id).sort(), ['120363041234567890@g.us', '120363049876543210@g.us']);
  const enlace = await (
    await asistente('/chat/whatsapp/links', {
      method: 'POST',
      body: JSON.stringify({
        thread_id: chat,
        group_jid: '120363049876543210@g.us',
        tasks: false,
        checks: false,
        questions: false,
      }),
    })
  ).json();
  assert.equal(enlace.status, 'active');
  const fila = (
    await lucia.from('chat_whatsapp_links').select('id,thread_id,status,group_jid,announced_at').in('thread_id', [chat])
  ).data[0];
  assert.equal(fila.status, 'active');
  assert.ok(fila.announced_at);

  const obra = ids.chats.obra;
  const gente = await (await asistente(`/chat/whatsapp/links/${encodeURIComponent(obra)}/people`)).json();
  assert.deepEqual(gente.items.map((p) => p.phone_e164).sort(), ['+51912345678', '+51987654321']);
  const capataz = ids.personasWhatsapp.capataz;
  const m = await asistente(`/chat/whatsapp/links/${encodeURIComponent(obra)}/people`, {
    method: 'POST',
    body: JSON.stringify({ person_id: capataz, qo_user_id: ids.personas.martin }),
  });
  assert.equal(m.status, 200);
  const persona = (
    await lucia
      .from('chat_whatsapp_people')
      .select('id,link_id,display_name,qo_user_id,match_source,matched_by,verified_at,created_at,updated_at')
      .eq('link_id', ids.enlaces.obra)
  ).data.find((p) => p.id === capataz);
  assert.equal(persona.qo_user_id, ids.personas.martin);
  assert.equal(persona.matched_by, ids.personas.lucia);

  // bridged message from the group, then sending a chat message out
  const puente = await inst.control.mensajeWhatsapp(capataz, 'Ya llegó el cemento');
  assert.equal(puente.metadata.source, 'whatsapp');
  assert.deepEqual(puente.metadata.whatsapp, { person_id: capataz, display_name: 'Rubén (capataz)' });
  assert.equal(puente.metadata.bridge_link_id, ids.enlaces.obra);
  assert.equal(
    (await inst.control.mensajeWhatsapp(capataz, 'otro')).sender_id,
    puente.sender_id,
    'stable name-based sender',
  );
  const propio = (
    await lucia
      .from('chat_messages')
      .insert({ thread_id: obra, sender_id: ids.personas.lucia, sender_name: 'Lucía', content: 'Gracias Rubén' })
      .select()
      .single()
  ).data;
  const enviar = () =>
    asistente('/chat/whatsapp/send', {
      method: 'POST',
      body: JSON.stringify({ thread_id: obra, action: 'message', source_id: propio.id, idempotency_key: propio.id }),
    });
  assert.equal((await (await enviar()).json()).status, 'sent');
  assert.equal((await (await enviar()).json()).status, 'sent');
  assert.equal(
    (await lucia.from('chat_messages').select('metadata').eq('id', propio.id).single()).data.metadata.whatsapp_sent,
    true,
  );
  // a send that failed while the link was paused goes through on retry once it is active again
  await inst.control.actualizar('chat_whatsapp_links', { thread_id: 'eq.' + obra }, { status: 'paused' });
  const otro = (
    await lucia
      .from('chat_messages')
      .insert({ thread_id: obra, sender_id: ids.personas.lucia, sender_name: 'Lucía', content: 'Mañana seguimos' })
      .select()
      .single()
  ).data;
  const mandar = () =>
    asistente('/chat/whatsapp/send', {
      method: 'POST',
      body: JSON.stringify({ thread_id: obra, action: 'message', source_id: otro.id, idempotency_key: otro.id }),
    });
  assert.notEqual((await (await mandar()).json()).status, 'sent');
  await inst.control.actualizar('chat_whatsapp_links', { thread_id: 'eq.' + obra }, { status: 'active' });
  assert.equal((await (await mandar()).json()).status, 'sent');

  const fuera = await (
    await asistente(`/chat/whatsapp/links/${encodeURIComponent(chat)}`, { method: 'DELETE' })
  ).json();
  assert.equal(fuera.status, 'unlinked');
  assert.deepEqual((await lucia.from('chat_whatsapp_links').select('id').eq('thread_id', chat)).data, []);
  // the group notice failing leaves the new link paused
  await inst.control.asistente({ anuncioFalla: true });
  const pausado = await (
    await asistente('/chat/whatsapp/links', {
      method: 'POST',
      body: JSON.stringify({
        thread_id: chat,
        group_jid: '120363049876543210@g.us',
        tasks: false,
        checks: false,
        questions: false,
      }),
    })
  ).json();
  await inst.control.asistente({ anuncioFalla: false });
  assert.equal(pausado.status, 'paused');
  assert.equal(
    (await lucia.from('chat_whatsapp_links').select('status,announced_at').eq('thread_id', chat).single()).data
      .announced_at,
    null,
  );
  // someone outside the chat's company and membership is refused
  const camila = await conectado(inst, 'camila.rojas@lumbre.example');
  const ajeno = await fetch(`${inst.servicioAsistente}/chat/whatsapp/groups?thread_id=${obra}`, {
    headers: { Authorization: 'Bearer ' + camila.sesion.access_token, 'Content-Type': 'application/json' },
  });
  assert.equal(ajeno.status, 403);
  await cerrar(camila);
});

test('faults on the platform API and assistant: status, non-JSON 2xx, delay, n times', async () => {
  await inst.control.fallar({ servicio: 'asistente', ruta: '/chat/whatsapp/groups', estado: 503, veces: 1 });
  assert.equal((await asistente(`/chat/whatsapp/groups?thread_id=${ids.chats.obra}`)).status, 503);
  assert.equal((await asistente(`/chat/whatsapp/groups?thread_id=${ids.chats.obra}`)).status, 200);
  await inst.control.fallar({
    servicio: 'api',
    metodo: 'DELETE',
    ruta: '/storage/families/references/*',
    estado: 200,
    cuerpo: 'no es json',
    veces: 1,
  });
  const r = await api(`/storage/families/references/${crypto.randomUUID()}`, { method: 'DELETE' });
  assert.equal(r.status, 200);
  await assert.rejects(r.json());
  await inst.control.fallar({ servicio: 'api', ruta: '/push/chat', retraso: 300, veces: 1 });
  const t = Date.now();
  assert.equal(
    (await api('/push/chat', json({ thread_id: ids.chats.obra, sender_id: ids.personas.lucia }))).status,
    202,
  );
  assert.ok(Date.now() - t >= 290);
  await inst.control.fallar({ servicio: 'api', ruta: '/tasks/*', cortar: true, veces: 1 });
  await assert.rejects(api('/tasks/external/resolve', json({ email: 'a@b.example' })), /fetch failed/);
});

test("the maker's site answers the installer links with a page, and nothing else", async () => {
  const ruta = new URL(inst.perfil.urlInstaladorLinux).pathname;
  const r = await fetch(inst.sitio + ruta);
  assert.equal(r.status, 200);
  assert.match(r.headers.get('content-type'), /text\/html/);
  assert.match(await r.text(), /Linux/);
  assert.equal(
    (await fetch(inst.sitio + '/downloads/apps/win/skiro_nusta/Skiro_Nusta_latest_x64-setup.exe')).status,
    200,
  );
  assert.equal((await fetch(inst.sitio + '/../etc/passwd')).status, 404);
  assert.equal((await fetch(inst.sitio + '/downloads/apps/linux/otro/x')).status, 404);
});
