// @ts-check
// Data of the chat list: the user's chats, unread counts, titles, and the
// list's two realtime channels.
import { clienteBackend, datosDe } from '../nucleo/backend.js';
import { intentar } from '../nucleo/fallos.js';

// Long id lists are asked for in slices so the query string stays short (a gateway
// refuses a request line of about 400 ids).
export const TROZO_IDS = 150;

export function enTrozos(ids, tam = TROZO_IDS) {
  const trozos = [];
  for (let i = 0; i < ids.length; i += tam) trozos.push(ids.slice(i, i + tam));
  return trozos;
}

// Slices asked for at once: enough to hide the round trips, few enough not to queue behind
// each other on the browser's connections to one host.
export const TROZOS_A_LA_VEZ = 4;

// fn over every item, at most `limite` running at once; answers in the items' order. The
// first failure rejects (what is already running finishes unheeded).
export async function enParalelo(items, fn, limite = TROZOS_A_LA_VEZ) {
  const resultados = new Array(items.length);
  let siguiente = 0;
  const trabajador = async () => {
    while (siguiente < items.length) {
      const i = siguiente++;
      resultados[i] = await fn(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limite, items.length) }, trabajador));
  return resultados;
}

export async function idsMisChats(perfil) {
  const filas =
    datosDe(await clienteBackend().from('chat_thread_members').select('thread_id').eq('user_id', perfil.userId)) || [];
  const vistos = new Set();
  const ids = [];
  for (const f of filas) {
    if (!vistos.has(f.thread_id)) {
      vistos.add(f.thread_id);
      ids.push(f.thread_id);
    }
  }
  return ids;
}

function clave(chat) {
  return chat.last_message_at == null ? '' : String(chat.last_message_at);
}

// Newest activity first, chats without a message last; equal keys keep their order.
export function ordenarChats(chats) {
  return chats
    .map((c, i) => [c, i])
    .sort((a, b) => {
      const ka = clave(a[0]);
      const kb = clave(b[0]);
      if (ka !== kb) return ka < kb ? 1 : -1;
      return a[1] - b[1];
    })
    .map(([c]) => c);
}

// The list's own rows: the chat table filtered through the user's memberships (an embed
// that returns nothing), so no id list rides in the URL (a gateway refuses a request line
// of a few hundred ids). Kinds and archived
// chats are left out by the query and again below; the order carries the id too, so pages
// cut at fixed offsets never share or skip a row of an unchanged table.
const CON_MIEMBRO = 'chat_thread_members';
function consultaChats(perfil, archivados) {
  let q = clienteBackend()
    .from('chat_threads')
    .select(`*,${CON_MIEMBRO}!inner()`)
    .eq(`${CON_MIEMBRO}.user_id`, perfil.userId)
    .in('context_type', ['personal', 'project']);
  if (!archivados) q = q.not('active', 'is', false);
  return q.order('last_message_at', { ascending: false, nullsFirst: false }).order('id', { ascending: true });
}

// The first page covers a screenful and more; the rest come in pages that a server may cap.
export const PRIMERA_PAGINA = 50;
export const PAGINA = 1000;

function sinUnion(filas) {
  return (filas || []).map((f) => {
    if (!f || typeof f !== 'object' || !(CON_MIEMBRO in f)) return f;
    const { [CON_MIEMBRO]: _, ...fila } = f;
    return fila;
  });
}

// Rows [desde, hasta) of the ordered list; a server that answers fewer than asked (a row
// cap) is asked again from where it stopped.
async function tramo(perfil, archivados, desde, hasta) {
  const filas = [];
  while (desde + filas.length < hasta) {
    const inicio = desde + filas.length;
    const r = sinUnion(datosDe(await consultaChats(perfil, archivados).range(inicio, hasta - 1)));
    filas.push(...r);
    if (!r.length) break;
  }
  return filas;
}

// The user's listed chats, newest first (ties keep the server's order). `alPrimeraPagina`
// hears the first page as soon as it answers, before the rest is asked for. `cuantos` (a
// promise of the number of the user's memberships, which bounds the list) lets the remaining
// pages be asked for at once; without it they are asked for one after another until one comes
// back short.
/**
 * @param {import('./catalogo.js').Perfil} perfil
 * @param {boolean} [archivados]
 * @param {{ alPrimeraPagina?: (chats: import('./catalogo.js').Chat[]) => void, cuantos?: Promise<number | null> | null }} [opciones]
 */
export async function cargarChats(perfil, archivados = false, { alPrimeraPagina, cuantos } = {}) {
  const visibles = (filas) =>
    ordenarChats(
      filas.filter(
        (c) => (c.context_type === 'personal' || c.context_type === 'project') && (archivados || c.active !== false),
      ),
    );
  const primeros = sinUnion(datosDe(await consultaChats(perfil, archivados).range(0, PRIMERA_PAGINA - 1)));
  if (primeros.length < PRIMERA_PAGINA) return visibles(primeros);
  alPrimeraPagina?.(visibles(primeros));
  const tope = cuantos == null ? null : await cuantos;
  let resto;
  if (Number.isInteger(tope)) {
    const tramos = [];
    for (let i = PRIMERA_PAGINA; i < tope; i += PAGINA) tramos.push([i, Math.min(i + PAGINA, tope)]);
    resto = (await enParalelo(tramos, ([a, b]) => tramo(perfil, archivados, a, b))).flat();
  } else {
    resto = [];
    for (let i = PRIMERA_PAGINA; ; i += PAGINA) {
      const pagina = await tramo(perfil, archivados, i, i + PAGINA);
      resto.push(...pagina);
      if (pagina.length < PAGINA) break;
    }
  }
  // A chat whose activity moved it between pages while they were asked for comes once.
  const vistos = new Set();
  return visibles([...primeros, ...resto].filter((c) => !vistos.has(c.id) && vistos.add(c.id)));
}

export async function contarNoLeidos(perfil) {
  const filas =
    datosDe(
      await clienteBackend().rpc('chat_get_unread_counts', {
        p_user_id: perfil.userId,
        p_institution_id: perfil.institutionId,
      }),
    ) || [];
  const mapa = {};
  for (const f of filas) {
    mapa[f.thread_id] = Math.max(Number(f.unread_count) || 0, f.manually_unread ? 1 : 0);
  }
  return mapa;
}

export function otraPersona(chat, userId) {
  if (chat?.context_type !== 'personal' || typeof chat.context_id !== 'string') return null;
  const partes = chat.context_id.split('-');
  if (partes.length !== 10) return null;
  const a = partes.slice(0, 5).join('-');
  const b = partes.slice(5).join('-');
  if (a !== userId) return a;
  if (b !== userId) return b;
  return null;
}

// `nombres` (person id → name) may hold names found earlier in the same load: those people
// are not asked for again; what is found is added to it.
export async function titulosChats(chats, userId, nombres = {}) {
  const otros = new Map();
  for (const c of chats) {
    const p = otraPersona(c, userId);
    if (p) otros.set(c.id, p);
  }
  const personas = [...new Set(otros.values())].filter((p) => !nombres[p]);
  if (personas.length) {
    await enParalelo(enTrozos(personas), async (trozo) => {
      // titles never fail the list
      await intentar('nombres de personas', async () => {
        const r = await clienteBackend().from('qo_users').select('id,name').in('id', trozo);
        for (const u of r.data || []) nombres[u.id] = u.name;
      });
    });
    const faltan = personas.filter((p) => !nombres[p]);
    if (faltan.length) {
      await intentar('nombres de personas de otras empresas', async () => {
        const r = await clienteBackend().rpc('lookup_user_institutions', { p_user_ids: faltan });
        if (!r.error) for (const f of r.data || []) nombres[f.user_id] = f.name || f.email || '';
      });
    }
  }
  const mapa = {};
  for (const c of chats) {
    const p = otros.get(c.id);
    mapa[c.id] = p && nombres[p] ? nombres[p] : c.name;
  }
  return mapa;
}

// User id → company id, from the backend's lookup (the last row of a user counts).
// Error "unknown-user" when an id is not answered; a backend error is thrown unchanged.
export async function empresasDeUsuarios(ids) {
  const r = await clienteBackend().rpc('lookup_user_institutions', { p_user_ids: ids });
  if (r.error) throw r.error;
  const mapa = {};
  for (const f of r.data || []) mapa[f.user_id] = f.institution_id;
  if (ids.some((id) => !Object.prototype.hasOwnProperty.call(mapa, id))) throw new Error('unknown-user');
  return mapa;
}

export async function usuariosEmpresa(perfil) {
  return (
    datosDe(
      await clienteBackend()
        .from('qo_users')
        .select('id,name,email,institution_id')
        .eq('institution_id', perfil.institutionId)
        .eq('enabled', true)
        .order('name', { ascending: true }),
    ) || []
  );
}

export async function clientesEmpresa(perfil) {
  return (
    datosDe(
      await clienteBackend()
        .from('crm_clients')
        .select('id,name')
        .eq('institution_id', perfil.institutionId)
        .eq('kind', 'client')
        .eq('status', 'active')
        .order('name', { ascending: true }),
    ) || []
  );
}

// `alEstado` (optional) hears the channel's join state: "SUBSCRIBED", "CLOSED", "TIMED_OUT"…
export function canalLista(userId, alCambiar, alEstado) {
  const cliente = clienteBackend();
  const canal = cliente
    .channel('tolvek_lista_' + userId)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'chat_threads' }, () => alCambiar())
    .on('postgres_changes', { event: '*', schema: 'public', table: 'chat_thread_members' }, () => alCambiar())
    .subscribe((estado) => alEstado?.(estado));
  return () => {
    cliente.removeChannel(canal);
  };
}

export const TIPOS_AVISO = ['te_sacaron', 'chat_borrado', 'chat_archivado', 'chat_reactivado', 'miembro_sacado'];

export function avisoValido(payload) {
  const p = payload && typeof payload === 'object' ? payload : {};
  return typeof p.thread_id === 'string' && TIPOS_AVISO.includes(p.tipo) ? p : null;
}

export function canalUsuario(userId, alAviso) {
  const cliente = clienteBackend();
  let cancelado = false;
  let canal = null;
  intentar('canal privado del usuario', async () => {
    const { data } = await cliente.auth.getSession();
    const sesion = data?.session;
    if (cancelado || !sesion) return;
    cliente.realtime.setAuth(sesion.access_token);
    canal = cliente
      .channel('chat:usuario:' + userId, { config: { private: true } })
      .on('broadcast', { event: '*' }, (mensaje) => {
        const aviso = avisoValido(mensaje?.payload ?? {});
        if (aviso) alAviso(aviso);
      })
      .subscribe();
  });
  return () => {
    cancelado = true;
    if (canal) cliente.removeChannel(canal);
  };
}

// The chats shown under the search text and the only-unread switch.
export function filtrarChats(chats, { titulos = {}, noLeidos = {}, busqueda = '', soloNoLeidos = false }) {
  const q = busqueda.toLowerCase();
  return chats.filter((c) => {
    if (soloNoLeidos && !noLeidos[c.id]) return false;
    const titulo = titulos[c.id] ?? c.name ?? '';
    return (String(titulo ?? '') + ' ' + (c.last_message ?? '')).toLowerCase().includes(q);
  });
}

// Lets only the answer of the latest started load be applied.
export class GuardiaLista {
  constructor() {
    this.serial = 0;
  }
  pedido() {
    const mio = ++this.serial;
    return () => this.serial === mio;
  }
}
