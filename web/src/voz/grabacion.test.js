// @vitest-environment node
// The resampler and the WAV writer, block by block as the microphone delivers them.
import { describe, expect, test } from 'vitest';
import { GrabacionVoz, MUESTRAS_MAXIMAS } from './grabacion.js';

const rampa = (n, escala = 1 / 100_000) => Float32Array.from({ length: n }, (_, j) => j * escala);
const muestras = (g) => Array.from(g.bloques.flatMap((b) => Array.from(b)));
function enBloques(g, datos, tamanos) {
  let i = 0;
  for (let k = 0; i < datos.length; k++) {
    const t = tamanos[k % tamanos.length];
    g.agregar(datos.subarray(i, i + t));
    i += t;
  }
}
const q = (v) => Math.floor((v < 0 ? v * 32768 : v * 32767) + 0.5);

describe('GrabacionVoz', () => {
  test('48 kHz: output sample k is input sample 3k, also across 4,096-sample blocks', () => {
    const entrada = rampa(3 * 4096);
    const g = new GrabacionVoz(48_000);
    enBloques(g, entrada, [4096]);
    const salida = muestras(g);
    expect(salida).toHaveLength(4096);
    salida.forEach((v, k) => {
      if (v !== q(entrada[3 * k])) throw new Error(`k=${k}: ${v} ≠ ${q(entrada[3 * k])}`);
    });
  });

  test('44.1 kHz: a position between two blocks interpolates from the held last sample; block sizes change nothing', () => {
    const entrada = Float32Array.from({ length: 20_000 }, (_, j) => Math.sin(j / 37) * 0.8);
    const entero = new GrabacionVoz(44_100);
    entero.agregar(entrada);
    const troceado = new GrabacionVoz(44_100);
    enBloques(troceado, entrada, [4096, 1, 0, 333, 4096, 7]);
    expect(muestras(troceado)).toEqual(muestras(entero));
    expect(troceado.total).toBe(entero.total);
    // Output 1486 lies at 4095.6..., between the first block's last sample and the next block's first.
    const paso = 44_100 / 16_000;
    const k = 1486;
    const pos = k * paso;
    expect(Math.floor(pos)).toBe(4095);
    const g = new GrabacionVoz(44_100);
    g.agregar(entrada.subarray(0, 4096));
    expect(g.total).toBe(k);
    expect(g.anterior).toBe(entrada[4095]);
    g.agregar(entrada.subarray(4096, 8192));
    const f = pos - 4095;
    expect(muestras(g)[k]).toBe(q(entrada[4095] + (entrada[4096] - entrada[4095]) * f));
  });

  test('values: −1, 1, 0.5, 1.7, −3 → −32,768, 32,767, 16,384, 32,767, −32,768', () => {
    const g = new GrabacionVoz(16_000);
    g.agregar(Float32Array.from([-1, 1, 0.5, 1.7, -3]));
    expect(muestras(g)).toEqual([-32768, 32767, 16384, 32767, -32768]);
  });

  test('length: 8 samples count as 1 ms; nothing yet is 0 ms', () => {
    const g = new GrabacionVoz(16_000);
    expect(g.duracionMs).toBe(0);
    g.agregar(new Float32Array(8));
    expect(g.duracionMs).toBe(1);
  });

  test('WAV of 16,000 samples: 32,044 bytes, 32,036 at offset 4, 32,000 at 40, the one accepted format', async () => {
    const g = new GrabacionVoz(16_000);
    g.agregar(Float32Array.from({ length: 16_000 }, (_, j) => (j === 1 ? -1 : j === 2 ? 1 : 0)));
    const f = g.archivo();
    expect(f.name).toBe('Nota de voz.wav');
    expect(f.type).toBe('audio/wav');
    const b = new Uint8Array(await f.arrayBuffer());
    const v = new DataView(b.buffer);
    const texto = (i, n) => String.fromCharCode(...b.subarray(i, i + n));
    expect(b.length).toBe(32_044);
    expect([texto(0, 4), v.getUint32(4, true), texto(8, 8), v.getUint32(16, true)]).toEqual([
      'RIFF',
      32_036,
      'WAVEfmt ',
      16,
    ]);
    expect([
      v.getUint16(20, true),
      v.getUint16(22, true),
      v.getUint32(24, true),
      v.getUint32(28, true),
      v.getUint16(32, true),
      v.getUint16(34, true),
    ]).toEqual([1, 1, 16_000, 32_000, 2, 16]);
    expect([texto(36, 4), v.getUint32(40, true)]).toEqual(['data', 32_000]);
    expect([v.getInt16(44, true), v.getInt16(46, true), v.getInt16(48, true)]).toEqual([0, -32768, 32767]);
  });

  test('the 20-minute cap: exactly 19,200,000 samples kept, later blocks add nothing', () => {
    const g = new GrabacionVoz(16_000);
    const bloque = new Float32Array(4096).fill(0.25);
    while (!g.llena) g.agregar(bloque);
    expect(g.total).toBe(MUESTRAS_MAXIMAS);
    g.agregar(bloque);
    expect(g.total).toBe(MUESTRAS_MAXIMAS);
    expect(g.duracionMs).toBe(1_200_000);
  });

  test.each([15_999, Number.NaN, Infinity, undefined])('input rate %s is refused', (r) => {
    expect(() => new GrabacionVoz(r)).toThrow('frecuencia_micrófono');
  });
});
