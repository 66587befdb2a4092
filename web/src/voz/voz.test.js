// @vitest-environment node
// The speech calls through the bridge, and the text stored on a note, against the stand-in.
import { afterAll, beforeEach, describe, expect, test, vi } from 'vitest';

const sb = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin());
const s = vi.hoisted(() => ({ llamadas: [], puente: true }));
vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(sb));
vi.mock('../nucleo/backend.js', async (original) =>
  (await import('../pruebas/standin.js')).backendDe(sb, await original()),
);
vi.mock('../nucleo/puente.js', () => ({
  enEscritorio: () => s.puente,
  invocarComando: async (nombre, args) => {
    s.llamadas.push([nombre, args]);
    if (nombre === 'tolvek_modelo_estado') return true;
    return { lang: 'es', text: 'hola' };
  },
}));

const { cadaPruebaCon } = await import('../pruebas/standin.js');
afterAll(() => sb.detener());
const { guardarTranscripcion, modeloListo, transcribirAudio } = await import('./voz.js');

test('the WAV goes to the bridge as a typed array of its bytes; no bridge → the model is not ready, nothing asked', async () => {
  const r = await transcribirAudio(new Blob([Uint8Array.from([82, 73, 70, 70])]));
  expect(r).toEqual({ lang: 'es', text: 'hola' });
  const [[nombre, bytes]] = s.llamadas;
  expect(nombre).toBe('tolvek_transcribir');
  expect(bytes).toBeInstanceOf(Uint8Array);
  expect(Array.from(bytes)).toEqual([82, 73, 70, 70]);
  expect(await modeloListo()).toBe(true);
  s.puente = false;
  s.llamadas.length = 0;
  expect(await modeloListo()).toBe(false);
  expect(s.llamadas).toEqual([]);
});

describe('guardarTranscripcion', () => {
  const x = cadaPruebaCon(sb);
  let ids;
  let perfil;
  beforeEach(() => {
    ({ ids, perfil } = x);
  });

  async function nota(metadata, de = 'lucia') {
    const [f] = await sb.control.insertar('chat_messages', {
      thread_id: ids.chats.obra,
      sender_id: ids.personas[de],
      sender_name: 'x',
      message_type: 'text',
      content: '📎 [Nota de voz](#)',
      metadata,
    });
    return f;
  }
  const leer = async (id) => (await sb.control.leer('chat_messages', { id: `eq.${id}` }))[0];
  const completa = { voice_note: true, duration_ms: 2000, uploading: false, reference_id: 'r1', provider: 'supabase' };

  test('written onto the stored metadata, not onto the copy held by the caller', async () => {
    const f = await nota(completa);
    const vieja = { ...f, metadata: { voice_note: true, duration_ms: 2000, uploading: true } };
    const r = await guardarTranscripcion(perfil, vieja, '  hola equipo  ', 'es');
    expect(r.metadata).toEqual({ ...completa, transcript: 'hola equipo', transcript_lang: 'es' });
    expect(await leer(f.id)).toEqual(r);
  });

  test.each([
    ['someone else’s note', completa, 'martin', 'permission'],
    ['not a voice note', { ...completa, voice_note: 'true' }, 'lucia', 'permission'],
    ['a row still uploading', { ...completa, uploading: true }, 'lucia', 'uploading'],
  ])('%s: nothing written', async (_n, meta, de, error) => {
    const f = await nota(meta, de);
    await sb.control.vaciarRegistro();
    await expect(
      guardarTranscripcion(perfil, { ...f, metadata: { ...f.metadata, uploading: false } }, 'hola', 'es'),
    ).rejects.toThrow(error);
    expect(await sb.control.registro({ servicio: 'backend', metodo: 'PATCH' })).toEqual([]);
    expect((await leer(f.id)).metadata).toEqual(meta);
  });
});
