// Data of new conversations, groups, their members and their projects.
// Every write goes through the backend client; errors are thrown as the
// backend gave them, or as a plain error whose message is a short word.
import { clienteBackend, datosDe, pedirApi } from '../nucleo/backend.js';
import { apiSkiro } from '../nucleo/ajustes.js';
import { empresasDeUsuarios } from '../mensajeria/lista.js';
import { intentar } from '../nucleo/fallos.js';

const db = () => clienteBackend();

const fallo = (palabra) => new Error(palabra);

// The member row's company: only a company other than the chat's is written.
const externa = (empresa, empresaChat) => (empresa && empresa !== empresaChat ? empresa : null);

async function tokenActual() {
  try {
    const { data } = await db().auth.getSession();
    return data?.session?.access_token || null;
  } catch {
    return null;
  }
}

// A search answer is used only as far as it is sound: an entry needs a text id;
// a missing name falls back to the e-mail, then to the given text.
export function contactosSanos(respuesta, respaldo = '') {
  if (!Array.isArray(respuesta)) return [];
  const vistos = new Set();
  const lista = [];
  for (const e of respuesta) {
    if (!e || typeof e !== 'object' || typeof e.id !== 'string' || !e.id || vistos.has(e.id)) continue;
    vistos.add(e.id);
    const email = typeof e.email === 'string' ? e.email : '';
    const nombre = typeof e.name === 'string' && e.name.trim() ? e.name : email || respaldo;
    lista.push({
      id: e.id,
      name: nombre,
      email,
      institution_id: typeof e.institution_id === 'string' ? e.institution_id : null,
    });
  }
  return lista;
}

export async function buscarPersonasExternas(perfil, texto, respaldo = '') {
  const q = String(texto ?? '').trim();
  if (q.length < 2) return [];
  const token = await tokenActual();
  if (!token) return [];
  const url = new URL(apiSkiro + '/users/search');
  url.searchParams.set('q', q);
  url.searchParams.set('exclude_institution_id', perfil.institutionId);
  url.searchParams.set('limit', '15');
  const r = await pedirApi(url.toString(), { headers: { Authorization: 'Bearer ' + token } });
  if (!r.ok) throw fallo('search');
  let cuerpo;
  try {
    cuerpo = await r.json();
  } catch {
    throw fallo('search');
  }
  return contactosSanos(cuerpo, respaldo);
}

export function clavePersonal(a, b) {
  return [String(a), String(b)].sort().join('-');
}

async function insertarMiembro(fila, { repetible = false } = {}) {
  const r = await db().from('chat_thread_members').insert(fila);
  if (repetible && r.error?.code === '23505') return;
  datosDe(r);
}

export async function chatPersonal(perfil, persona) {
  const clave = clavePersonal(perfil.userId, persona.id);
  // Two people starting the same chat at once can leave two rows: both then
  // take the oldest one.
  const encontrado = datosDe(
    await db()
      .from('chat_threads')
      .select('*')
      .eq('context_type', 'personal')
      .eq('context_id', clave)
      .order('created_at', { ascending: true })
      .limit(1)
      .maybeSingle(),
  );
  if (encontrado) {
    const miembros =
      datosDe(await db().from('chat_thread_members').select('user_id').eq('thread_id', encontrado.id)) || [];
    const ids = new Set(miembros.map((m) => m.user_id));
    // A user outside the chat may see only his own membership: a row already there is no error.
    if (!ids.has(perfil.userId)) {
      await insertarMiembro(
        {
          thread_id: encontrado.id,
          user_id: perfil.userId,
          external_institution_id: externa(perfil.institutionId, encontrado.institution_id),
        },
        { repetible: true },
      );
    }
    if (!ids.has(persona.id)) {
      const empresas = await empresasDeUsuarios([persona.id]);
      await insertarMiembro(
        {
          thread_id: encontrado.id,
          user_id: persona.id,
          external_institution_id: externa(empresas[persona.id], encontrado.institution_id),
        },
        { repetible: true },
      );
    }
    return encontrado;
  }
  const empresas = await empresasDeUsuarios([persona.id]);
  const chat = datosDe(
    await db()
      .from('chat_threads')
      .insert({
        institution_id: perfil.institutionId,
        context_type: 'personal',
        context_id: clave,
        name: '',
      })
      .select('*')
      .single(),
  );
  await insertarMiembro({ thread_id: chat.id, user_id: perfil.userId, external_institution_id: null });
  await insertarMiembro({
    thread_id: chat.id,
    user_id: persona.id,
    external_institution_id: externa(empresas[persona.id], perfil.institutionId),
  });
  return chat;
}

// A system row: one plain insert, the backend makes its id and time.
function mensajeSistema(perfil, chatId, contenido, metadata = null) {
  return db().from('chat_messages').insert({
    thread_id: chatId,
    sender_id: perfil.userId,
    sender_name: perfil.displayName,
    message_type: 'system',
    content: contenido,
    metadata,
  });
}

export function tituloGrupo(nombre, cliente) {
  const n = String(nombre ?? '').trim();
  return cliente ? `[${cliente.name}] ${n}` : n;
}

export async function crearGrupo(perfil, nombre, descripcion, personas, cliente = null) {
  const n = String(nombre ?? '').trim();
  if (!n || !personas?.length) throw fallo('required');
  const empresas = await empresasDeUsuarios(personas.map((p) => p.id));
  const chat = datosDe(
    await db()
      .from('chat_threads')
      .insert({
        institution_id: perfil.institutionId,
        context_type: 'project',
        context_id: 'group_' + crypto.randomUUID(),
        project_id: null,
        name: tituloGrupo(n, cliente),
        description: String(descripcion ?? '').trim(),
        created_by: perfil.userId,
      })
      .select('*')
      .single(),
  );
  await insertarMiembro({ thread_id: chat.id, user_id: perfil.userId });
  for (const p of personas) {
    await insertarMiembro({
      thread_id: chat.id,
      user_id: p.id,
      external_institution_id: externa(empresas[p.id], perfil.institutionId),
    });
  }
  datosDe(await mensajeSistema(perfil, chat.id, `${perfil.displayName} creó este chat`));
  return promoverAProyecto(perfil, chat, cliente ? cliente.id : null);
}

// Roll-back writes: one after another, their results unexamined.
const sinExaminar = (consulta) => intentar('vuelta atrás de un proyecto', consulta);

async function deshacerProyecto(proyectoId, conMiembros) {
  if (conMiembros) await sinExaminar(db().from('app_project_members').delete().eq('project_id', proyectoId));
  await sinExaminar(db().from('app_projects').delete().eq('id', proyectoId));
}

// Turns a new group into a project chat where the company uses projects.
// Never throws: on any failure the chat stays a plain group.
export async function promoverAProyecto(perfil, chat, clienteId = null) {
  if (chat.project_id || !String(chat.context_id ?? '').startsWith('group_')) return chat;
  try {
    const hub = await db()
      .from('qo_institutions')
      .select('projects_hub_enabled')
      .eq('id', chat.institution_id)
      .limit(1)
      .maybeSingle();
    if (hub.error || !hub.data || hub.data.projects_hub_enabled !== true) return chat;
    const miembros =
      datosDe(
        await db().from('chat_thread_members').select('user_id,external_institution_id').eq('thread_id', chat.id),
      ) || [];
    const proyecto = datosDe(
      await db()
        .from('app_projects')
        .insert({
          institution_id: chat.institution_id,
          user_id: perfil.userId,
          name: chat.name,
          client_id: clienteId,
          is_client_general: false,
          active: true,
        })
        .select('*')
        .single(),
    );
    const dueno = await db()
      .from('app_project_members')
      .insert({ project_id: proyecto.id, user_id: perfil.userId, role: 'owner' });
    if (dueno.error) {
      await deshacerProyecto(proyecto.id, false);
      return chat;
    }
    const mismos = miembros.filter((m) => !m.external_institution_id && m.user_id !== perfil.userId);
    if (mismos.length) {
      const r = await db()
        .from('app_project_members')
        .insert(mismos.map((m) => ({ project_id: proyecto.id, user_id: m.user_id, role: 'member' })));
      if (r.error) {
        await deshacerProyecto(proyecto.id, true);
        return chat;
      }
    }
    // Only matches while the chat has no project, so two promotions cannot both link.
    const enlace = await db()
      .from('chat_threads')
      .update({ project_id: proyecto.id, context_type: 'project' })
      .eq('id', chat.id)
      .is('project_id', null)
      .select('*');
    const fila = !enlace.error && Array.isArray(enlace.data) ? enlace.data[0] : null;
    if (fila) return fila;
    await deshacerProyecto(proyecto.id, true);
    const actual = await db().from('chat_threads').select('*').eq('id', chat.id).limit(1).maybeSingle();
    return actual.data || chat;
  } catch {
    return chat;
  }
}

export async function guardarDatosChat(chat, nombre, descripcion) {
  datosDe(
    await db()
      .from('chat_threads')
      .update({ name: String(nombre ?? '').trim(), description: String(descripcion ?? '').trim() })
      .eq('id', chat.id),
  );
}

export async function clienteDeProyecto(chat) {
  if (!chat.project_id) return null;
  const fila = datosDe(
    await db().from('app_projects').select('client_id').eq('id', chat.project_id).limit(1).maybeSingle(),
  );
  return fila?.client_id ?? null;
}

export async function cambiarClienteProyecto(chat, clienteId) {
  if (!chat.project_id) return;
  datosDe(
    await db()
      .from('app_projects')
      .update({ client_id: clienteId ?? null })
      .eq('id', chat.project_id),
  );
}

function avisarAgregado(perfil, chat, persona) {
  intentar('push de miembro agregado', async () => {
    if (!(await tokenActual())) return;
    await pedirApi(apiSkiro + '/push/chat-member-added', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        thread_id: chat.id,
        project_id: chat.project_id ?? null,
        thread_name: chat.name ?? '',
        added_by_name: perfil.displayName,
        added_user_ids: [persona.id],
      }),
    });
  });
}

// `chat` is the row the editor works on: a rename in the same save does not
// reach the push, which names the chat as the added person knew it.
export async function agregarMiembro(perfil, chat, persona) {
  if (chat.context_type === 'personal') throw fallo('personal');
  const empresas = await empresasDeUsuarios([persona.id]);
  const empresa = empresas[persona.id];
  const deFuera = empresa !== chat.institution_id;
  const conProyecto = Boolean(chat.project_id) && !deFuera;
  if (conProyecto) {
    datosDe(
      await db()
        .from('app_project_members')
        .insert({ project_id: chat.project_id, user_id: persona.id, role: 'member' }),
    );
  }
  const r = await db()
    .from('chat_thread_members')
    .insert({
      thread_id: chat.id,
      user_id: persona.id,
      external_institution_id: deFuera ? empresa : null,
    });
  if (r.error) {
    if (conProyecto) {
      await sinExaminar(
        db().from('app_project_members').delete().eq('project_id', chat.project_id).eq('user_id', persona.id),
      );
    }
    throw r.error;
  }
  await sinExaminar(
    mensajeSistema(perfil, chat.id, `${perfil.displayName} agregó a ${persona.name}`, {
      action: 'member_added',
      target_user_id: persona.id,
      target_user_name: persona.name,
    }),
  );
  avisarAgregado(perfil, chat, persona);
}

export async function quitarMiembro(perfil, chat, userId, nombre = '') {
  if (chat.context_type === 'personal') throw fallo('personal');
  const fila = datosDe(
    await db()
      .from('chat_thread_members')
      .select('external_institution_id')
      .eq('thread_id', chat.id)
      .eq('user_id', userId)
      .limit(1)
      .maybeSingle(),
  );
  // The deleted rows come back with their role, so a failed removal puts the
  // owner back as owner.
  let quitadas = [];
  if (chat.project_id && !fila?.external_institution_id) {
    quitadas =
      datosDe(
        await db()
          .from('app_project_members')
          .delete()
          .eq('project_id', chat.project_id)
          .eq('user_id', userId)
          .select('role'),
      ) || [];
  }
  const r = await db().from('chat_thread_members').delete().eq('thread_id', chat.id).eq('user_id', userId);
  if (r.error) {
    if (quitadas.length) {
      await sinExaminar(
        db()
          .from('app_project_members')
          .insert({
            project_id: chat.project_id,
            user_id: userId,
            role: quitadas[0].role || 'member',
          }),
      );
    }
    throw r.error;
  }
  const propio = userId === perfil.userId;
  const contenido = propio
    ? `${perfil.displayName} salió del grupo`
    : `${perfil.displayName} quitó a ${nombre} del grupo`;
  await sinExaminar(
    mensajeSistema(perfil, chat.id, contenido, {
      action: propio ? 'member_left' : 'member_removed',
      target_user_id: propio ? perfil.userId : userId,
      target_user_name: propio ? perfil.displayName : nombre || perfil.displayName,
    }),
  );
}

// Archive (false) or reopen (true): the project first, then the chat; the
// project is set back when the chat's change fails.
export async function activarChat(chat, activo) {
  if (chat.project_id) {
    datosDe(await db().from('app_projects').update({ active: activo }).eq('id', chat.project_id));
  }
  const r = await db().from('chat_threads').update({ active: activo }).eq('id', chat.id);
  if (r.error) {
    if (chat.project_id) {
      await sinExaminar(
        db()
          .from('app_projects')
          .update({ active: chat.active !== false })
          .eq('id', chat.project_id),
      );
    }
    throw r.error;
  }
}
