// The native speech commands as the voice notes use them, and the text stored on a note.
import { clienteBackend, datosDe } from '../nucleo/backend.js';
import { codigoDe } from '../nucleo/fallos.js';
import { enEscritorio, invocarComando } from '../nucleo/puente.js';

// The WAV travels as the raw request body: a typed array, never a JSON list of numbers.
export async function transcribirAudio(blob) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  return invocarComando('tolvek_transcribir', bytes);
}

export async function modeloListo() {
  if (!enEscritorio()) return false;
  return (await invocarComando('tolvek_modelo_estado')) === true;
}

export const esAudioInvalido = (error) => codigoDe(error).includes('audio_invalido');

// Only the sender stores a note's text. It goes onto the metadata as stored right now, not
// onto a copy the caller held: a player holding the placeholder would otherwise undo the
// completed upload. A row still uploading is left alone.
export async function guardarTranscripcion(perfil, fila, texto, idioma) {
  if (!perfil || fila?.sender_id !== perfil.userId || fila?.metadata?.voice_note !== true)
    throw new Error('permission');
  const cliente = clienteBackend();
  const actual = datosDe(await cliente.from('chat_messages').select('metadata').eq('id', fila.id).maybeSingle());
  if (!actual) throw new Error('missing');
  const base = actual.metadata && typeof actual.metadata === 'object' ? actual.metadata : {};
  if (base.uploading) throw new Error('uploading');
  const metadata = { ...base, transcript: String(texto ?? '').trim(), transcript_lang: idioma };
  return datosDe(
    await cliente
      .from('chat_messages')
      .update({ metadata })
      .eq('id', fila.id)
      .eq('sender_id', perfil.userId)
      .select('*')
      .single(),
  );
}
