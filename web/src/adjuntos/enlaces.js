// Links to an attachment's file, and files from the user's cloud storage linked to a
// message without uploading them.
import { clienteBackend, datosDe, pedirApi } from '../nucleo/backend.js';
import { apiSkiro } from '../nucleo/ajustes.js';
import { conciliarAdjunto, contenidoAdjunto, mientrasSube, referenciasDe, tokenAcceso } from './adjuntos.js';
import { intentar } from '../nucleo/fallos.js';

export const VIDA_ENLACE_S = 3600;
export const PROVEEDORES = Object.freeze(['supabase', 'google_drive']);
// A service that kept handing out new cursors would otherwise be listed for ever.
export const PAGINAS_MAXIMAS = 100;

const objeto = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
const primero = (a, b) => (a !== undefined && a !== null ? a : b);

export function esAdjunto(fila) {
  const m = objeto(fila?.metadata);
  return Boolean(
    m.reference_id || m.storage_file_id || m.attachment_storage_file_id || m.attachment_storage_path || m.uploading,
  );
}

export function esImagenAdjunta(fila) {
  const m = objeto(fila?.metadata);
  if (m.provider === 'google_drive') return false;
  return fila?.message_type === 'image' || String(m.mime_type ?? '').startsWith('image/');
}

// The backend's client puts bucket and path into the request URL as they are, and the URL
// parser resolves dot segments (also escaped ones): a crafted path in someone's message
// would send every viewer's token to another backend route.
const BUCKET_SEGURO = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;
// eslint-disable-next-line no-control-regex
const CARACTER_PROHIBIDO = /[\\?#%\u0000-\u001f\u007f-\u009f]/;
export function bucketSeguro(bucket) {
  return typeof bucket === 'string' && BUCKET_SEGURO.test(bucket);
}
export function rutaSegura(ruta) {
  if (typeof ruta !== 'string' || ruta === '' || CARACTER_PROHIBIDO.test(ruta)) return false;
  return ruta.split('/').every((s) => s !== '' && s !== '.' && s !== '..');
}

export async function urlAdjunto(fila) {
  const m = objeto(fila?.metadata);
  const conReferencia = Boolean(m.reference_id);
  const archivo = primero(m.storage_file_id, m.attachment_storage_file_id);
  if (!conReferencia && typeof archivo === 'string') {
    const r = await pedirApi(apiSkiro + '/storage/signed-url', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ file_id: archivo, expires_in: VIDA_ENLACE_S }),
    });
    if (r.ok) {
      const cuerpo = await r.json();
      if (cuerpo?.url) return cuerpo.url;
    }
  }
  const ruta = primero(m.attachment_storage_path, m.storage_path);
  const bucket = primero(m.attachment_bucket, m.storage_bucket);
  if (!conReferencia && bucketSeguro(bucket) && rutaSegura(ruta)) {
    const r = await clienteBackend().storage.from(bucket).createSignedUrl(ruta, VIDA_ENLACE_S);
    if (!r?.error && r?.data?.signedUrl) return r.data.signedUrl;
  }
  const token = await tokenAcceso();
  if (!token) throw new Error('session');
  let referencia;
  if (typeof m.reference_id === 'string') {
    referencia = m.reference_id;
  } else {
    const items = await referenciasDe(fila.id, token);
    if (items.length !== 1) throw new Error('reference');
    referencia = items[0]?.id;
  }
  const r = await pedirApi(apiSkiro + '/storage/families/references/' + encodeURIComponent(referencia) + '/open', {
    headers: { Authorization: 'Bearer ' + token },
  });
  if (!r.ok) throw new Error('reference');
  return (await r.json())?.url;
}

export async function archivosSeleccionables() {
  const token = await tokenAcceso();
  if (!token) throw new Error('session');
  const lista = [];
  for (const proveedor of PROVEEDORES) {
    let cursor = null;
    const usados = new Set();
    for (let pagina = 0; pagina < PAGINAS_MAXIMAS; pagina++) {
      const q = new URLSearchParams();
      q.set('provider', proveedor);
      q.set('limit', '50');
      if (cursor) q.set('cursor', cursor);
      const r = await pedirApi(apiSkiro + '/storage/selectable-files?' + q.toString(), {
        headers: { Authorization: 'Bearer ' + token },
      });
      if (!r.ok) break;
      const cuerpo = await r.json();
      for (const item of Array.isArray(cuerpo?.items) ? cuerpo.items : [])
        lista.push({ ...item, source_file_id: item.id });
      if (cursor) usados.add(cursor);
      cursor = cuerpo?.next_cursor;
      if (!cursor || usados.has(cursor)) break;
    }
  }
  return lista;
}

const enCurso = new Set();

// Links one cloud file as a new message. A second call for the same file and chat while the
// first runs does nothing and answers false: a double click must not attach it twice.
export async function adjuntarDeNube(perfil, chat, item) {
  const clave = [chat.id, item.provider, item.source_file_id].join('\n');
  if (enCurso.has(clave)) return false;
  enCurso.add(clave);
  try {
    await adjuntarUnaVez(perfil, chat, item);
    return true;
  } finally {
    enCurso.delete(clave);
  }
}

async function adjuntarUnaVez(perfil, chat, item) {
  const imagen = item.provider === 'supabase' && String(item.mime_type ?? '').startsWith('image/');
  const cliente = clienteBackend();
  const fila = datosDe(
    await cliente
      .from('chat_messages')
      .insert({
        thread_id: chat.id,
        sender_id: perfil.userId,
        sender_name: perfil.displayName,
        message_type: imagen ? 'image' : 'text',
        content: imagen ? '' : contenidoAdjunto(item.file_name),
        metadata: { uploading: true, file_name: item.file_name, mime_type: item.mime_type, provider: item.provider },
      })
      .select('*')
      .single(),
  );
  return mientrasSube(fila.id, () => vincular(perfil, fila, item, cliente));
}

async function vincular(perfil, fila, item, cliente) {
  const token = await tokenAcceso();
  if (!token) throw new Error('session');
  try {
    const r = await pedirApi(apiSkiro + '/storage/families/references', {
      method: 'POST',
      headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
      body: JSON.stringify({
        provider: item.provider,
        source_file_id: item.source_file_id,
        entity_type: 'chat_message',
        entity_id: fila.id,
      }),
    });
    if (!r.ok) throw new Error('link');
    const ref = await r.json();
    datosDe(
      await cliente
        .from('chat_messages')
        .update({
          metadata: {
            uploading: false,
            file_name: item.file_name,
            mime_type: item.mime_type,
            file_size: item.file_size,
            provider: item.provider,
            source_file_id: item.source_file_id,
            reference_id: ref?.id,
          },
        })
        .eq('id', fila.id),
    );
  } catch (error) {
    await intentar('conciliación de un archivo que no se enlazó', conciliarAdjunto(fila, true, perfil.userId));
    throw error;
  }
}
