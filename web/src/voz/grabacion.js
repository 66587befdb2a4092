// A voice note being recorded: microphone blocks resampled to 16 kHz mono, kept as 16-bit
// samples, written at the end as the one WAV form the native transcriber accepts.
export const FRECUENCIA_SALIDA = 16_000;
export const SEGUNDOS_MAXIMOS = 1_200;
export const MUESTRAS_MAXIMAS = FRECUENCIA_SALIDA * SEGUNDOS_MAXIMOS;
export const NOMBRE_NOTA = 'Nota de voz.wav';

const redondear = (x) => Math.floor(x + 0.5);
const LITTLE_ENDIAN = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;

export class GrabacionVoz {
  constructor(frecuenciaEntrada) {
    if (!Number.isFinite(frecuenciaEntrada) || frecuenciaEntrada < FRECUENCIA_SALIDA) {
      throw new Error('frecuencia_micrófono');
    }
    this.frecuenciaEntrada = frecuenciaEntrada;
    this.bloques = [];
    this.siguiente = 0;
    this.recibidas = 0;
    this.anterior = 0;
    this.total = 0;
  }

  get duracionMs() {
    return redondear((this.total / FRECUENCIA_SALIDA) * 1000);
  }

  get llena() {
    return this.total >= MUESTRAS_MAXIMAS;
  }

  // The output position runs on across blocks, so where a block ends changes nothing.
  agregar(bloque) {
    const r = this.recibidas;
    const n = r + bloque.length;
    const paso = this.frecuenciaEntrada / FRECUENCIA_SALIDA;
    const cabe = Math.max(0, Math.min(MUESTRAS_MAXIMAS - this.total, Math.ceil((n - this.siguiente) / paso) + 1));
    const nuevas = new Int16Array(cabe);
    let k = 0;
    while (this.siguiente < n && k < cabe) {
      const s = Math.floor(this.siguiente);
      const f = this.siguiente - s;
      const i = s - r;
      if (i === bloque.length - 1 && f > 0) break;
      const a = i < 0 ? this.anterior : bloque[i];
      const b = f === 0 ? a : bloque[i + 1];
      const v = Math.min(1, Math.max(-1, a + (b - a) * f));
      nuevas[k++] = redondear(v < 0 ? v * 32768 : v * 32767);
      this.siguiente += paso;
    }
    if (k) {
      this.bloques.push(k === cabe ? nuevas : nuevas.slice(0, k));
      this.total += k;
    }
    if (bloque.length) this.anterior = bloque[bloque.length - 1];
    this.recibidas = n;
  }

  archivo() {
    const cabecera = new ArrayBuffer(44);
    const v = new DataView(cabecera);
    const texto = (pos, t) => {
      for (let k = 0; k < t.length; k++) v.setUint8(pos + k, t.charCodeAt(k));
    };
    texto(0, 'RIFF');
    v.setUint32(4, 36 + 2 * this.total, true);
    texto(8, 'WAVEfmt ');
    v.setUint32(16, 16, true);
    v.setUint16(20, 1, true);
    v.setUint16(22, 1, true);
    v.setUint32(24, FRECUENCIA_SALIDA, true);
    v.setUint32(28, FRECUENCIA_SALIDA * 2, true);
    v.setUint16(32, 2, true);
    v.setUint16(34, 16, true);
    texto(36, 'data');
    v.setUint32(40, 2 * this.total, true);
    // WAV samples are little-endian, as is every machine the web view runs on: the blocks go
    // into the file as they are, without a second 38 MB copy. A big-endian one swaps them.
    const partes = [cabecera];
    for (const bloque of this.bloques) {
      if (LITTLE_ENDIAN) {
        partes.push(bloque);
      } else {
        const b = new DataView(new ArrayBuffer(bloque.length * 2));
        for (let k = 0; k < bloque.length; k++) b.setInt16(2 * k, bloque[k], true);
        partes.push(b.buffer);
      }
    }
    return new File(partes, NOMBRE_NOTA, { type: 'audio/wav' });
  }
}
