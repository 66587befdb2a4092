// Chat commands, mention suggestions and the per-chat drafts of the composer.
import { clienteBackend, datosDe } from '../nucleo/backend.js';
import { actualizarUltimoMensaje } from './envio.js';

const COMANDO = /^(?:\/ask(?:\s|$)|\/(?:celebrate|celebrar|up|nudge)(?:\s|$))/i;

export function esComando(texto) {
  return COMANDO.test(String(texto ?? '').replace(/^\s+/, ''));
}

// The system message a command writes, or null when the text is none of the
// accepted forms.
export function mensajeDeComando(perfil, chat, texto, personas = []) {
  const t = String(texto ?? '').trim();
  const c = t.toLowerCase();
  const nombre = perfil.displayName;
  if (c === '/celebrate' || c === '/celebrar') {
    return { content: nombre + ' celebró 🎉', metadata: { action: 'celebrate' } };
  }
  if (c === '/up' || c.startsWith('/up ')) {
    const resto = t.slice(3).trim();
    return resto
      ? { content: nombre + ' 👍\n' + resto, metadata: { action: 'up', up_message: resto } }
      : { content: nombre + ' 👍', metadata: { action: 'up' } };
  }
  if (c === '/nudge' || c.startsWith('/nudge ')) {
    const resto = t.slice(6).trim();
    let objetivo;
    let mensaje;
    if (resto.startsWith('@')) {
      const sinArroba = resto.slice(1);
      const nombres = personas
        .map((p) => (typeof p?.name === 'string' ? p.name : ''))
        .filter((n) => n !== '')
        .map((n, i) => [n, i])
        .sort((a, b) => b[0].length - a[0].length || a[1] - b[1])
        .map(([n]) => n);
      // "@" alone, or followed by a space, targets the empty text.
      objetivo = nombres.find((n) => sinArroba.startsWith(n)) ?? sinArroba.split(' ')[0];
      mensaje = resto.slice(objetivo.length + 1).trim();
    } else {
      objetivo = chat?.name || 'el grupo';
      mensaje = resto;
    }
    const metadata = { action: 'nudge', nudge_target: objetivo };
    let content = nombre + ' pidió la atención de ' + objetivo;
    if (mensaje) {
      content += '\n' + mensaje;
      metadata.nudge_message = mensaje;
    }
    return { content, metadata };
  }
  return null;
}

export async function ejecutarComando(perfil, chat, texto, personas = []) {
  const m = mensajeDeComando(perfil, chat, texto, personas);
  if (!m) return null;
  const fila = datosDe(
    await clienteBackend()
      .from('chat_messages')
      .insert({
        thread_id: chat.id,
        sender_id: perfil.userId,
        sender_name: perfil.displayName,
        message_type: 'system',
        content: m.content,
        metadata: m.metadata,
      })
      .select('*')
      .single(),
  );
  actualizarUltimoMensaje(perfil, chat.id, fila, m.content);
  return fila;
}

export function respuestaDelChat(seleccion, chatId) {
  return seleccion && seleccion.thread_id === chatId ? seleccion : null;
}

// The trailing "@query" of the composer text, lower-cased, or null.
export function consultaMencion(texto) {
  const m = /@([^@\n]*)$/.exec(String(texto ?? ''));
  return m ? m[1].toLowerCase() : null;
}

export function sugerenciasMencion(texto, personas, propioId) {
  const q = consultaMencion(texto);
  if (q === null) return [];
  const out = [];
  for (const p of personas || []) {
    if (!p || p.id === propioId) continue;
    if (
      String(p.name ?? '')
        .toLowerCase()
        .includes(q)
    )
      out.push(p);
    if (out.length === 6) break;
  }
  return out;
}

export function elegirMencion(texto, persona) {
  return String(texto).replace(/@([^@\n]*)$/, () => '@' + persona.name + ' ');
}

// Drafts per chat, in memory only.
export class Borradores {
  constructor() {
    this.values = {};
  }
  leer(id) {
    return (id && this.values[id]) || '';
  }
  guardar(id, texto) {
    if (id) this.values[id] = texto;
  }
  limpiar(id) {
    if (id === undefined) this.values = {};
    else delete this.values[id];
  }
}
