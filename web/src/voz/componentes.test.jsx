// Recorder and player over a fake audio context, microphone and shell bridge.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const s = vi.hoisted(() => ({
  modelo: false,
  transcripcion: { lang: 'es', text: 'hola equipo' },
  llamadas: [],
  oyentes: [],
  subidas: [],
  guardadas: [],
  subir: null,
  enlace: 'http://api.test/archivos/n1?token=x',
}));
vi.mock('../nucleo/puente.js', () => ({
  enEscritorio: () => true,
  escucharEvento: async (evento, fn) => {
    s.oyentes.push([evento, fn]);
    return () => {
      s.oyentes = s.oyentes.filter((o) => o[1] !== fn);
    };
  },
  invocarComando: async (nombre, args) => {
    s.llamadas.push([nombre, args]);
    if (nombre === 'tolvek_modelo_estado') return s.modelo;
    if (nombre === 'tolvek_modelo_bajar') {
      for (const r of [0, 29_853_812, 59_707_625]) {
        for (const [ev, fn] of s.oyentes) if (ev === 'tolvek_modelo_avance') fn({ recibidos: r, total: 59_707_625 });
        await new Promise((f) => setTimeout(f, 5));
      }
      s.modelo = true;
      return null;
    }
    if (nombre === 'tolvek_transcribir') {
      if (typeof s.transcripcion === 'string') throw s.transcripcion;
      return s.transcripcion;
    }
    throw 'desconocido';
  },
}));
// The attachments' upload and link, as the voice slots hand them over.
const subir = async (perfil, chat, archivo, extra, id) => {
  s.subidas.push({ archivo, extra, id });
  if (s.subir) return s.subir();
  return { id, thread_id: chat.id, sender_id: perfil.userId, metadata: { ...extra, uploading: false } };
};
const enlaceDe = async () => s.enlace;
vi.mock('./voz.js', async (original) => ({
  ...(await original()),
  guardarTranscripcion: async (perfil, fila, texto, lang) => {
    s.guardadas.push([fila.id, texto, lang]);
    return { ...fila, metadata: { ...fila.metadata, transcript: texto.trim(), transcript_lang: lang } };
  },
}));

const { default: GrabadorVozSolo } = await import('./GrabadorVoz.jsx');
const { default: ReproductorVozSolo } = await import('./ReproductorVoz.jsx');
const GrabadorVoz = (props) => <GrabadorVozSolo subir={subir} {...props} />;
const ReproductorVoz = (props) => <ReproductorVozSolo enlaceDe={enlaceDe} {...props} />;
const { textosDe } = await import('../nucleo/textos.js');
const { Ranura } = await import('../mensajeria/Ranura.jsx');
const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');
const { default: voz } = await import('./ranuras.js');
const t = textosDe('en').textoChat;

const yo = { userId: 'u1', displayName: 'Lucía', institutionId: 'e1' };
const chat = { id: 'c1' };
let mic;

function microfono({ frecuencia = 48_000, negar = false } = {}) {
  const estado = { pistas: [{ stop: vi.fn() }], contextos: [] };
  navigator.mediaDevices = {
    getUserMedia: vi.fn(async () => {
      if (negar) throw new DOMException('denied', 'NotAllowedError');
      return { getTracks: () => estado.pistas };
    }),
  };
  window.AudioContext = class {
    constructor() {
      this.sampleRate = frecuencia;
      this.destination = {};
      this.close = vi.fn(async () => {});
      estado.contextos.push(this);
    }
    createMediaStreamSource() {
      return { connect: vi.fn(), disconnect: vi.fn() };
    }
    createScriptProcessor(n, entradas, salidas) {
      this.proc = { n, entradas, salidas, connect: vi.fn(), disconnect: vi.fn() };
      return this.proc;
    }
    async resume() {}
  };
  // One capture block: the input is handed over, the output must come back silent.
  estado.bloque = (muestras) => {
    const salida = new Float32Array(muestras.length).fill(0.5);
    estado.contextos.at(-1).proc.onaudioprocess({
      inputBuffer: { getChannelData: () => muestras },
      outputBuffer: { getChannelData: () => salida },
    });
    return salida;
  };
  return estado;
}

// jsdom's Blob has no arrayBuffer(); the web view's has.
if (!Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function arrayBuffer() {
    return new Promise((listo) => {
      const r = new FileReader();
      r.onload = () => listo(r.result);
      r.readAsArrayBuffer(this);
    });
  };
}

beforeEach(() => {
  Object.assign(s, {
    modelo: false,
    transcripcion: { lang: 'es', text: 'hola equipo' },
    llamadas: [],
    oyentes: [],
    subidas: [],
    guardadas: [],
    subir: null,
  });
  mic = microfono();
});
afterEach(cleanup);

async function grabar(props) {
  render(<GrabadorVoz s={yo} h={chat} t={t} {...props} />);
  fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
  expect(screen.getByText(/Nusta will ask to use your microphone/)).toBeTruthy();
  expect(navigator.mediaDevices.getUserMedia).not.toHaveBeenCalled();
  fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
  await screen.findByRole('button', { name: 'Stop and send' });
}

describe('GrabadorVoz', () => {
  test.each([
    ['microphone refused', { negar: true }, 0],
    ['input rate below 16 kHz', { frecuencia: 8_000 }, 1],
  ])('%s → onError() without a text, microphone and context released', async (_n, opciones, contextos) => {
    mic = microfono(opciones);
    const onError = vi.fn();
    render(<GrabadorVoz s={yo} h={chat} t={t} onError={onError} />);
    fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
    fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
    await waitFor(() => expect(onError).toHaveBeenCalledWith());
    expect(mic.contextos).toHaveLength(contextos);
    if (!opciones.negar) expect(mic.pistas[0].stop).toHaveBeenCalled();
    for (const c of mic.contextos) expect(c.close).toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Stop and send' })).toBeNull();
  });

  test('stop sends the WAV with the note keys and a page-made id; with the model ready its text is stored', async () => {
    s.modelo = true;
    const onSent = vi.fn();
    await grabar({ onSent });
    expect(mic.contextos[0].proc).toMatchObject({ n: 4096, entradas: 1, salidas: 1 });
    const salida = mic.bloque(new Float32Array(4096).fill(0.1));
    expect(Array.from(salida).every((v) => v === 0)).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Stop and send' }));
    await waitFor(() => expect(s.guardadas).toHaveLength(1));
    const [{ archivo, extra, id }] = s.subidas;
    expect(archivo.name).toBe('Nota de voz.wav');
    expect(archivo.size).toBe(44 + 2 * 1366);
    expect(extra).toEqual({ voice_note: true, duration_ms: 85 });
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    const [, bytes] = s.llamadas.find((l) => l[0] === 'tolvek_transcribir');
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(bytes.length).toBe(archivo.size);
    expect(s.guardadas[0]).toEqual([id, 'hola equipo', 'es']);
    expect(onSent.mock.calls.map((c) => c[0].metadata.transcript)).toEqual([undefined, 'hola equipo']);
    expect(mic.pistas[0].stop).toHaveBeenCalled();
    expect(mic.contextos[0].close).toHaveBeenCalled();
  });

  test('stopping before the first block, or cancelling, sends nothing; the keyboard follows the controls', async () => {
    await grabar({});
    expect(document.activeElement.textContent).toContain('Stop and send');
    fireEvent.click(screen.getByRole('button', { name: 'Stop and send' }));
    await screen.findByRole('button', { name: 'Record voice' });
    expect(document.activeElement.getAttribute('title')).toBe('Record voice');
    fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
    await screen.findByRole('button', { name: 'Cancel recording' });
    mic.bloque(new Float32Array(4096));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel recording' }));
    await screen.findByRole('button', { name: 'Record voice' });
    expect(s.subidas).toEqual([]);
  });

  test('the 20-minute limit stops and sends the note, shows 20:00 and the notice', async () => {
    mic = microfono({ frecuencia: 16_000 });
    await grabar({});
    const bloque = new Float32Array(4096);
    act(() => {
      for (let i = 0; i < 4688 && s.subidas.length === 0; i++) mic.bloque(bloque);
    });
    await waitFor(() => expect(s.subidas).toHaveLength(1));
    expect(s.subidas[0].extra.duration_ms).toBe(1_200_000);
    expect(s.subidas[0].archivo.size).toBe(44 + 38_400_000);
    expect(screen.getByRole('status').textContent).toBe('The voice note reached the 20-minute limit and stopped.');
    expect(screen.getByText('20:00')).toBeTruthy();
  });

  test('no model → consent; accepting follows the progress, transcribes the same file and stores the text', async () => {
    const onSent = vi.fn();
    await grabar({ onSent });
    mic.bloque(new Float32Array(4096).fill(0.2));
    fireEvent.click(screen.getByRole('button', { name: 'Stop and send' }));
    await screen.findByText(/Download a free 60 MB model/);
    expect(s.llamadas.map((l) => l[0])).toEqual(['tolvek_modelo_estado']);
    const valores = [];
    const observador = new MutationObserver(() => {
      const p = document.querySelector('progress');
      if (p) valores.push(Number(p.getAttribute('value')));
    });
    observador.observe(document.body, { subtree: true, childList: true, attributes: true });
    fireEvent.click(screen.getByRole('button', { name: /Download and transcribe/ }));
    await waitFor(() => expect(s.guardadas).toHaveLength(1));
    observador.disconnect();
    expect(valores).toContain(50);
    expect(screen.queryByText(/Download a free 60 MB model/)).toBeNull();
    const [, bytes] = s.llamadas.find((l) => l[0] === 'tolvek_transcribir');
    expect(bytes.length).toBe(s.subidas[0].archivo.size);
    expect(onSent).toHaveBeenCalledTimes(2);
  });

  test.each([
    [
      '"audio_invalido" → its own text',
      'audio_invalido',
      'This note is not a valid 16 kHz WAV file. It is still in the chat; you can play it or ask for another recording.',
    ],
    ['any other word → nothing shown', 'huella_modelo', null],
  ])('transcription fails right after sending: %s', async (_n, palabra, texto) => {
    s.modelo = true;
    s.transcripcion = palabra;
    const onError = vi.fn();
    await grabar({ onError });
    mic.bloque(new Float32Array(4096));
    fireEvent.click(screen.getByRole('button', { name: 'Stop and send' }));
    await waitFor(() => expect(s.llamadas.some((l) => l[0] === 'tolvek_transcribir')).toBe(true));
    await new Promise((f) => setTimeout(f, 20));
    if (texto) expect(onError).toHaveBeenCalledWith(texto);
    else expect(onError).not.toHaveBeenCalled();
    expect(s.guardadas).toEqual([]);
  });

  test('a blank text is not stored', async () => {
    s.modelo = true;
    s.transcripcion = { lang: 'und', text: '   ' };
    const onSent = vi.fn();
    await grabar({ onSent });
    mic.bloque(new Float32Array(4096));
    fireEvent.click(screen.getByRole('button', { name: 'Stop and send' }));
    await waitFor(() => expect(s.llamadas.some((l) => l[0] === 'tolvek_transcribir')).toBe(true));
    await new Promise((f) => setTimeout(f, 20));
    expect(s.guardadas).toEqual([]);
    expect(onSent).toHaveBeenCalledTimes(1);
  });

  test('opening another chat ends a recording without sending it', async () => {
    const { rerender } = render(<GrabadorVoz s={yo} h={chat} t={t} />);
    fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
    fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
    await screen.findByRole('button', { name: 'Stop and send' });
    mic.bloque(new Float32Array(4096));
    rerender(<GrabadorVoz s={yo} h={{ id: 'c2' }} t={t} />);
    await screen.findByRole('button', { name: 'Record voice' });
    await new Promise((f) => setTimeout(f, 10));
    expect(s.subidas).toEqual([]);
    expect(mic.pistas[0].stop).toHaveBeenCalled();
  });

  test('leaving the conversation ends a recording without sending it', async () => {
    await grabar({});
    mic.bloque(new Float32Array(4096));
    cleanup();
    await new Promise((f) => setTimeout(f, 10));
    expect(s.subidas).toEqual([]);
    expect(mic.pistas[0].stop).toHaveBeenCalled();
    expect(mic.contextos[0].close).toHaveBeenCalled();
  });
});

// A microphone that answers only when told: each request gets its own stream and track.
function microfonoLento() {
  const pedidos = [];
  navigator.mediaDevices = {
    getUserMedia: vi.fn(
      () =>
        new Promise((listo) => {
          const pista = { stop: vi.fn() };
          pedidos.push({ pista, responder: () => listo({ getTracks: () => [pista] }) });
        }),
    ),
  };
  return pedidos;
}

describe('GrabadorVoz: one capture at a time', () => {
  test.each([
    ['a double click, then cancel', 'cancelar'],
    ['a double click, then leaving the chat', 'salir'],
    ['leaving the chat while the microphone is still being asked for', 'salirAntes'],
  ])('%s: every microphone request is released, nothing is sent', async (_n, como) => {
    const pedidos = microfonoLento();
    render(<GrabadorVoz s={yo} h={chat} t={t} />);
    const grabar = screen.getByRole('button', { name: 'Record voice' });
    fireEvent.click(grabar);
    fireEvent.click(grabar);
    if (como !== 'salirAntes') fireEvent.click(grabar);
    if (como === 'salirAntes') cleanup();
    for (const p of [...pedidos]) await act(async () => p.responder());
    if (como === 'cancelar') fireEvent.click(await screen.findByRole('button', { name: 'Cancel recording' }));
    if (como === 'salir') {
      await screen.findByRole('button', { name: 'Stop and send' });
      cleanup();
    }
    await new Promise((f) => setTimeout(f, 10));
    expect(pedidos).toHaveLength(1);
    for (const p of pedidos) expect(p.pista.stop).toHaveBeenCalled();
    for (const c of mic.contextos) expect(c.close).toHaveBeenCalled();
    expect(mic.contextos.length).toBe(como === 'salirAntes' ? 0 : 1);
    expect(s.subidas).toEqual([]);
  });
});

describe('ReproductorVoz', () => {
  const nota = (extra = {}) => ({
    id: 'n1',
    sender_id: 'u1',
    metadata: { voice_note: true, duration_ms: 65_000, ...extra },
  });
  beforeEach(() => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(new Uint8Array([1, 2, 3]))),
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  test('length, speed cycle, and the audio element at the chosen speed', async () => {
    const { rerender, container } = render(<ReproductorVoz m={nota()} s={yo} t={t} />);
    expect(container.querySelector('time').textContent).toBe('1:05');
    const velocidad = screen.getByRole('button', { name: '1×' });
    fireEvent.click(velocidad);
    expect(velocidad.textContent).toBe('1.5×');
    fireEvent.click(screen.getByRole('button', { name: /Play voice note/ }));
    const audio = await waitFor(() => {
      const a = container.querySelector('audio');
      expect(a).toBeTruthy();
      return a;
    });
    expect(audio.getAttribute('src')).toBe(s.enlace);
    fireEvent.loadedMetadata(audio);
    expect(audio.playbackRate).toBe(1.5);
    fireEvent.click(velocidad);
    expect(audio.playbackRate).toBe(2);
    fireEvent.click(velocidad);
    expect(velocidad.textContent).toBe('1×');
    rerender(<ReproductorVoz m={{ id: 'n2', metadata: { voice_note: true } }} s={yo} t={t} />);
    expect(container.querySelector('time').textContent).toBe('0:00');
    expect(container.querySelector('audio')).toBeNull();
  });

  test('own note: the text is stored and handed on; the button is disabled while it runs', async () => {
    s.modelo = true;
    const onChange = vi.fn();
    render(<ReproductorVoz m={nota()} s={yo} t={t} onChange={onChange} />);
    const boton = screen.getByRole('button', { name: 'Get text here' });
    fireEvent.click(boton);
    expect(boton.disabled).toBe(true);
    fireEvent.click(boton);
    await waitFor(() => expect(onChange).toHaveBeenCalledTimes(1));
    expect(s.guardadas).toEqual([['n1', 'hola equipo', 'es']]);
    expect(fetch).toHaveBeenCalledWith(s.enlace);
    expect(s.llamadas.filter((l) => l[0] === 'tolvek_transcribir')).toHaveLength(1);
  });

  test('someone else’s note: the text shows here only, nothing is written', async () => {
    s.modelo = true;
    const onChange = vi.fn();
    render(<ReproductorVoz m={nota()} s={{ ...yo, userId: 'u2' }} t={t} onChange={onChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Get text here' }));
    await screen.findByText('hola equipo');
    expect(s.guardadas).toEqual([]);
    expect(onChange).not.toHaveBeenCalled();
  });

  test('stored text is shown; no model → consent, then the text after the download', async () => {
    const { rerender } = render(<ReproductorVoz m={nota({ transcript: 'ya está' })} s={yo} t={t} />);
    expect(screen.getByText('ya está')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Get text here' })).toBeNull();
    const onChange = vi.fn();
    rerender(<ReproductorVoz m={nota()} s={yo} t={t} onChange={onChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Get text here' }));
    await screen.findByText(/Download a free 60 MB model/);
    fireEvent.click(screen.getByRole('button', { name: /Download and transcribe/ }));
    await waitFor(() => expect(onChange).toHaveBeenCalledTimes(1));
    expect(screen.queryByText(/Download a free 60 MB model/)).toBeNull();
  });

  test('an audio fetch that fails → the general error, the button stays', async () => {
    s.modelo = true;
    fetch.mockResolvedValueOnce(new Response('', { status: 403 }));
    const onError = vi.fn();
    render(<ReproductorVoz m={nota()} s={yo} t={t} onError={onError} />);
    fireEvent.click(screen.getByRole('button', { name: 'Get text here' }));
    await waitFor(() => expect(onError).toHaveBeenCalledWith(undefined));
    expect(screen.getByRole('button', { name: 'Get text here' }).disabled).toBe(false);
  });
});

describe('the slots', () => {
  // Voice notes are attachments: the slots reach the upload and the link only through the
  // attachments feature's declared actions.
  function conAdjuntos() {
    const llamadas = [];
    const adjuntos = {
      id: 'adjuntos',
      acciones: {
        subirAdjunto: async (ctx, perfil, chat, archivo, extra, id) => {
          llamadas.push(['subir', chat.id, extra.voice_note, id]);
          return { id, thread_id: chat.id, sender_id: perfil.userId, metadata: { ...extra, uploading: false } };
        },
        urlAdjunto: async (ctx, fila) => {
          llamadas.push(['enlace', fila.id]);
          return 'http://api.test/por-accion';
        },
      },
    };
    return { llamadas, ...mensajeriaDePrueba([adjuntos, voz], { perfil: yo }) };
  }

  test('the composer’s recorder uploads through ctx.acciones.adjuntos', async () => {
    const { llamadas, Envoltura } = conAdjuntos();
    const onSent = vi.fn();
    render(<Ranura nombre="GrabadorVoz" s={yo} h={chat} t={t} onSent={onSent} />, { wrapper: Envoltura });
    fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
    fireEvent.click(screen.getByRole('button', { name: 'Record voice' }));
    await screen.findByRole('button', { name: 'Stop and send' });
    mic.bloque(new Float32Array(4096).fill(0.1));
    fireEvent.click(screen.getByRole('button', { name: 'Stop and send' }));
    await waitFor(() => expect(onSent).toHaveBeenCalled());
    expect(llamadas).toEqual([['subir', 'c1', true, onSent.mock.calls[0][0].id]]);
    expect(s.subidas).toEqual([]);
  });

  test('the bubble’s player links through ctx.acciones.adjuntos', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(new Uint8Array([1]))),
    );
    const { llamadas, Envoltura } = conAdjuntos();
    const fila = { id: 'n9', sender_id: 'u2', metadata: { voice_note: true, duration_ms: 1000 } };
    const { container } = render(<Ranura nombre="burbuja.ReproductorVoz" fila={fila} perfil={yo} chat={chat} t={t} />, {
      wrapper: Envoltura,
    });
    fireEvent.click(screen.getByRole('button', { name: /Play voice note/ }));
    await waitFor(() =>
      expect(container.querySelector('audio')?.getAttribute('src')).toBe('http://api.test/por-accion'),
    );
    expect(llamadas).toEqual([['enlace', 'n9']]);
    vi.unstubAllGlobals();
  });
});
