// Message search over the user's chats: texts and voice-note transcripts.
import { clienteBackend, datosDe } from '../nucleo/backend.js';
import { titulosChats } from '../mensajeria/lista.js';

export const TAM_TROZO = 40;
export const MAX_RESULTADOS = 50;
const ANTES = 55;
const DESPUES = 85;

// ilike pattern whose own wildcard and escape characters match only themselves.
export function patronBusqueda(consulta) {
  return (
    '%' +
    String(consulta)
      .trim()
      .replace(/[\\%_]/g, (c) => '\\' + c) +
    '%'
  );
}

function transcripcion(fila) {
  const t = fila?.metadata?.transcript;
  return typeof t === 'string' ? t : '';
}

export function fragmentoDe(fila, aguja) {
  const contenido = fila?.content == null ? '' : String(fila.content);
  const candidatos = [contenido, transcripcion(fila)];
  let fuente = candidatos.find((c) => c.toLowerCase().includes(aguja));
  if (fuente === undefined) fuente = contenido;
  const pos = fuente.toLowerCase().indexOf(aguja);
  return fuente.slice(Math.max(0, pos - ANTES), pos + aguja.length + DESPUES);
}

async function idsDeChats(perfil) {
  const filas =
    datosDe(await clienteBackend().from('chat_thread_members').select('thread_id').eq('user_id', perfil.userId)) || [];
  return [...new Set(filas.map((f) => f.thread_id))];
}

function consultaTrozo(trozo, columna, patron) {
  return clienteBackend()
    .from('chat_messages')
    .select('*')
    .in('thread_id', trozo)
    .ilike(columna, patron)
    .order('created_at', { ascending: false })
    .limit(MAX_RESULTADOS);
}

export async function buscarMensajes(perfil, consulta, chatId) {
  const aguja = String(consulta ?? '')
    .trim()
    .toLowerCase();
  if (!aguja) return [];
  let ids = await idsDeChats(perfil);
  if (chatId) ids = ids.filter((id) => id === chatId);
  if (!ids.length) return [];
  const patron = patronBusqueda(consulta);
  const recogidas = [];
  for (let i = 0; i < ids.length; i += TAM_TROZO) {
    const trozo = ids.slice(i, i + TAM_TROZO);
    const [enTexto, enNota] = await Promise.all([
      consultaTrozo(trozo, 'content', patron),
      consultaTrozo(trozo, 'metadata->>transcript', patron),
    ]);
    recogidas.push(...(datosDe(enTexto) || []), ...(datosDe(enNota) || []));
  }
  const vistas = new Set();
  const unicas = [];
  for (const f of recogidas) {
    if (vistas.has(f.id)) continue;
    vistas.add(f.id);
    unicas.push(f);
  }
  // Array.prototype.sort is stable: equal times keep the collected order.
  const orden = new Intl.Collator();
  unicas.sort((a, b) => orden.compare(String(b.created_at ?? ''), String(a.created_at ?? '')));
  const filas = unicas.slice(0, MAX_RESULTADOS);
  let titulos = {};
  const chats = [...new Set(filas.map((f) => f.thread_id))];
  if (chats.length) {
    const filasChats =
      datosDe(await clienteBackend().from('chat_threads').select('id,name,context_type,context_id').in('id', chats)) ||
      [];
    titulos = await titulosChats(filasChats, perfil.userId);
  }
  return filas.map((f) => ({
    thread_id: f.thread_id,
    thread_name: titulos[f.thread_id] || '',
    mensaje: f,
    fragmento: fragmentoDe(f, aguja),
  }));
}

export async function chatPorId(id) {
  return datosDe(await clienteBackend().from('chat_threads').select('*').eq('id', id).maybeSingle()) ?? null;
}

// Three slices around the first occurrence of the query in the fragment, for a `mark` between them.
export function partesMarcadas(fragmento, consulta) {
  const texto = String(fragmento ?? '');
  const q = String(consulta ?? '')
    .trim()
    .toLowerCase();
  const pos = q ? texto.toLowerCase().indexOf(q) : -1;
  if (pos < 0) return [texto];
  return [texto.slice(0, pos), texto.slice(pos, pos + q.length), texto.slice(pos + q.length)];
}
