// Attachment upload: a placeholder row at once, the file to the platform's storage in one
// multipart request, then the row completed with its file reference.
import { clienteBackend, datosDe, pedirApi } from '../nucleo/backend.js';
import { apiSkiro } from '../nucleo/ajustes.js';
import { actualizarUltimoMensaje, avisarPush, insertarMensaje } from '../mensajeria/envio.js';
import { nuevoId } from '../mensajeria/texto.js';
import { codigoDe, intentar } from '../nucleo/fallos.js';

export const TIPOS_ADJUNTO = Object.freeze([
  'image/jpeg',
  'image/png',
  'image/gif',
  'image/webp',
  'application/pdf',
  'text/plain',
  'text/csv',
  'application/msword',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  'audio/mpeg',
  'audio/wav',
  'audio/ogg',
  'video/mp4',
]);
export const LIMITE_ADJUNTO = 50 * 1024 * 1024;
export const CONTENIDO_NOTA_VOZ = '📎 [Nota de voz](#)';
// Several large images decoded at once exhaust the web view's memory, and several files sent
// at once share one link: beyond these, images wait to be re-encoded and files to go up. A
// placeholder never waits for either.
export const SUBIDAS_A_LA_VEZ = 3;
// How long one transfer may take before it counts as stalled: a minute, plus the time its
// bytes need at a slow link's pace (a file of 50 MB gets about a quarter of an hour).
export const PLAZO_SUBIDA = { minimoMs: 60_000, bytesPorSegundo: 64 * 1024 };
export function plazoSubidaMs(bytes) {
  return PLAZO_SUBIDA.minimoMs + Math.ceil((Number(bytes) || 0) / PLAZO_SUBIDA.bytesPorSegundo) * 1000;
}

const objeto = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});

export function tipoAdjuntoValido(tipo) {
  return TIPOS_ADJUNTO.includes(String(tipo ?? '').toLowerCase());
}

// Deliberately not lower-cased: only what the type test above lets through is re-encoded.
export function esTipoImagen(tipo) {
  return String(tipo ?? '').startsWith('image/');
}

export function contenidoAdjunto(nombre) {
  return '📎 [' + nombre + '](#)';
}

let compresor = null;
// The image module is its own chunk: fetched on the first image, then kept.
export function cargarCompresor() {
  if (!compresor) {
    compresor = import('./image_compress.js').catch((e) => {
      compresor = null;
      throw e;
    });
  }
  return compresor;
}

// Runs `fn` once fewer than `cuantos` others run; the rest wait in order.
function crearTurnos(cuantos) {
  let activas = 0;
  const enEspera = [];
  return async (fn) => {
    if (activas < cuantos) activas += 1;
    else await new Promise((seguir) => enEspera.push(seguir));
    try {
      return await fn();
    } finally {
      const siguiente = enEspera.shift();
      if (siguiente) siguiente();
      else activas -= 1;
    }
  };
}
const enTurnoDeImagen = crearTurnos(SUBIDAS_A_LA_VEZ);
const enTurnoDeEnvio = crearTurnos(SUBIDAS_A_LA_VEZ);

// The placeholders this window is working on (uploads and cloud links), by message id, and
// those whose work here has ended. Another window of the same person may be uploading one of
// its own right now: only what this window itself gave up counts as failed at once.
const enCurso = new Set();
const terminadas = new Set();
const oyentesEnCurso = new Set();
function marcarEnCurso(id, activo) {
  if (activo) {
    enCurso.add(id);
    terminadas.delete(id);
  } else {
    enCurso.delete(id);
    terminadas.add(id);
  }
  for (const fn of oyentesEnCurso) fn();
}
export function escucharSubidas(fn) {
  oyentesEnCurso.add(fn);
  return () => oyentesEnCurso.delete(fn);
}
// "subiendo" while this window works on it, "terminada" once that work ended, else null.
export const subidaAqui = (id) => (enCurso.has(id) ? 'subiendo' : terminadas.has(id) ? 'terminada' : null);
export async function mientrasSube(id, fn) {
  marcarEnCurso(id, true);
  try {
    return await fn();
  } finally {
    marcarEnCurso(id, false);
  }
}
// Beyond any transfer's time limit and any fair wait for a turn, nobody uploads it.
export const MARGEN_ABANDONO_MS = 10 * 60_000;

// Whether a placeholder counts as failed: one whose upload in this window ended without
// completing it (`aqui`, from subidaAqui), or anyone's — one's own included, made in another
// window or an earlier run — older than its transfer could have lasted. `hasta`: when an
// upload elsewhere runs out of time (look again then), or null.
export function placeholderFallido(fila, userId, aqui, ahora = Date.now()) {
  const meta = objeto(fila?.metadata);
  if (!meta.uploading || aqui === 'subiendo') return { fallida: false, hasta: null };
  if (aqui === 'terminada' && userId && fila.sender_id === userId) return { fallida: true, hasta: null };
  const creada = Date.parse(String(fila.created_at ?? ''));
  if (!Number.isFinite(creada)) return { fallida: false, hasta: null };
  const hasta = creada + plazoSubidaMs(meta.file_size) + MARGEN_ABANDONO_MS;
  return ahora >= hasta ? { fallida: true, hasta: null } : { fallida: false, hasta };
}

export async function tokenAcceso() {
  return (await sesionDeAcceso())?.token ?? null;
}

// The signed-in session of this moment, for work that must go on under it alone: its token
// and its auth user (what pedirApi's `para` compares), or null.
async function sesionDeAcceso() {
  const { data } = await clienteBackend().auth.getSession();
  const token = data?.session?.access_token;
  return token ? { token, usuario: data.session.user?.id ?? null } : null;
}

// The references the reference service holds for one message; a refusal is "reference".
export async function referenciasDe(mensajeId, token) {
  const q = new URLSearchParams();
  q.set('entity_type', 'chat_message');
  q.set('entity_id', String(mensajeId));
  const r = await pedirApi(apiSkiro + '/storage/families/references?' + q.toString(), {
    headers: { Authorization: 'Bearer ' + token },
  });
  if (!r.ok) throw new Error('reference');
  const cuerpo = await r.json();
  return Array.isArray(cuerpo?.items) ? cuerpo.items : [];
}

const presente = (v) => v !== undefined && v !== null;
function poner(meta, clave, valor) {
  if (presente(valor)) meta[clave] = valor;
  else delete meta[clave];
}
function ponerSiHay(meta, clave, valor) {
  if (presente(valor)) meta[clave] = valor;
}
export function metadatosConciliados(meta, ref) {
  const m = { ...objeto(meta), uploading: false };
  ponerSiHay(m, 'file_size', ref.file_size);
  ponerSiHay(m, 'mime_type', ref.mime_type);
  poner(m, 'provider', ref.provider);
  poner(m, 'reference_id', ref.id);
  poner(m, 'source_file_id', ref.source_file_id);
  ponerSiHay(m, 'storage_file_id', ref.storage_file_id);
  ponerSiHay(m, 'storage_path', ref.storage_path);
  ponerSiHay(m, 'storage_bucket', ref.bucket);
  ponerSiHay(m, 'attachment_storage_path', ref.storage_path);
  ponerSiHay(m, 'attachment_bucket', ref.bucket);
  return m;
}

// Completes a row still marked uploading from its completed reference. Only the sender
// writes; the write applies only while the stored row is still uploading, so a completion
// that another writer stored first (with keys only the uploader knows) is kept.
export async function conciliarAdjunto(fila, borrar = true, usuario) {
  const meta = objeto(fila?.metadata);
  if (!meta.uploading) return fila;
  const token = await tokenAcceso();
  if (!token) throw new Error('session');
  const items = await referenciasDe(fila.id, token);
  const ref = items.find((x) => x && x.status === 'completed');
  const cliente = clienteBackend();
  if (!ref) {
    if (borrar && usuario != null && usuario === fila.sender_id) {
      datosDe(await cliente.from('chat_messages').delete().eq('id', fila.id).eq('sender_id', fila.sender_id));
      return null;
    }
    return fila;
  }
  const nueva = metadatosConciliados(meta, ref);
  if (usuario != null && usuario !== fila.sender_id) return { ...fila, metadata: nueva };
  const escritas = datosDe(
    await cliente
      .from('chat_messages')
      .update({ metadata: nueva })
      .eq('id', fila.id)
      .eq('sender_id', fila.sender_id)
      .eq('metadata->>uploading', 'true')
      .select('*'),
  );
  if (Array.isArray(escritas) && escritas.length) return escritas[0];
  // Completed by another writer, or deleted meanwhile: then the row as it came.
  const guardada = datosDe(await cliente.from('chat_messages').select('*').eq('id', fila.id).maybeSingle());
  return guardada ?? fila;
}

// A transfer that has not answered within its time limit is given up like a refused one.
async function subir(archivo, mensajeId, sesion) {
  const form = new FormData();
  form.append('file', archivo, archivo.name);
  form.append('upload_id', String(mensajeId));
  const corte = new AbortController();
  const reloj = setTimeout(() => corte.abort(new Error('upload')), plazoSubidaMs(archivo.size));
  try {
    const r = await pedirApi(apiSkiro + '/storage/families/chat_message/' + encodeURIComponent(mensajeId) + '/upload', {
      method: 'POST',
      headers: { Authorization: 'Bearer ' + sesion.token },
      body: form,
      signal: corte.signal,
      para: sesion,
    });
    let cuerpo = null;
    if (r.ok) cuerpo = await r.json().catch(() => null);
    if (!r.ok || cuerpo?.status !== 'completed' || !cuerpo.id || !cuerpo.storage_file_id) throw new Error('upload');
    return cuerpo;
  } finally {
    clearTimeout(reloj);
  }
}

const completa = (fila) => fila != null && objeto(fila.metadata).uploading === false;

export async function subirAdjunto(perfil, chat, archivo, extra = {}, mensajeId) {
  if (!tipoAdjuntoValido(archivo?.type)) throw new Error('file-type-unsupported');
  // The file is the user's who chose it: her session is taken now, and the transfer never goes
  // out under another one the window may hold by then.
  const sesion = await sesionDeAcceso();
  if (!sesion) throw new Error('session');
  const imagen = esTipoImagen(archivo.type);
  let resultado = { file: archivo, width: 0, height: 0 };
  if (imagen) {
    const modulo = await cargarCompresor();
    resultado = await enTurnoDeImagen(() => modulo.compressImageForUpload(archivo));
  }
  const id = mensajeId || nuevoId();
  return mientrasSube(id, () => subirComo(perfil, chat, archivo, extra, mensajeId, id, resultado, sesion));
}

async function subirComo(perfil, chat, archivo, extra, mensajeId, id, resultado, sesion) {
  const imagen = esTipoImagen(archivo.type);
  const enviar = resultado.file;
  if (enviar.size > LIMITE_ADJUNTO) throw new Error('file-too-big');

  const extras = objeto(extra);
  const contenido = imagen ? '' : extras.voice_note === true ? CONTENIDO_NOTA_VOZ : contenidoAdjunto(archivo.name);
  const provisional = {
    uploading: true,
    file_name: archivo.name,
    file_size: enviar.size,
    mime_type: enviar.type || 'application/octet-stream',
    ...extras,
  };
  const cliente = clienteBackend();
  let previa = null;
  if (mensajeId) previa = datosDe(await cliente.from('chat_messages').select('*').eq('id', mensajeId).maybeSingle());
  const fila = await insertarMensaje({
    id,
    thread_id: chat.id,
    sender_id: perfil.userId,
    sender_name: perfil.displayName,
    message_type: imagen ? 'image' : 'text',
    content: contenido,
    metadata: provisional,
  });
  if (completa(fila)) return fila;
  if (previa) {
    const c = await conciliarAdjunto(fila, false);
    if (completa(c)) return c;
  }

  let respuesta;
  try {
    respuesta = await enTurnoDeEnvio(() => subir(enviar, fila.id, sesion));
  } catch (error) {
    // Refused for the session it was made for: nothing more is done under the next one; the
    // placeholder shows as failed to its sender.
    if (codigoDe(error) === 'session') throw error;
    let c;
    try {
      c = await conciliarAdjunto(fila, false);
    } catch {
      throw error;
    }
    if (completa(c)) return c;
    await intentar(
      'borrado del mensaje de una subida fallida',
      cliente.from('chat_messages').delete().eq('id', fila.id).eq('sender_id', perfil.userId),
    );
    throw error;
  }

  const final = { ...objeto(fila.metadata), uploading: false };
  poner(final, 'file_size', respuesta.file_size);
  final.provider = 'supabase';
  final.reference_id = respuesta.id;
  final.storage_file_id = respuesta.storage_file_id;
  poner(final, 'storage_path', respuesta.storage_path);
  poner(final, 'storage_bucket', respuesta.bucket);
  poner(final, 'attachment_storage_path', respuesta.storage_path);
  poner(final, 'attachment_bucket', respuesta.bucket);
  final.uploaded_by = perfil.userId;
  final.institution_id = perfil.institutionId;
  if (resultado.width && resultado.height) {
    final.attachment_width = resultado.width;
    final.attachment_height = resultado.height;
  }
  const guardada = datosDe(
    await cliente
      .from('chat_messages')
      .update({ content: fila.content, metadata: final })
      .eq('id', fila.id)
      .select('*')
      .single(),
  );
  actualizarUltimoMensaje(perfil, chat.id, guardada, imagen ? '' : String(guardada.content ?? ''));
  intentar('push de un adjunto', () => avisarPush(perfil, chat.id, guardada));
  return guardada;
}
