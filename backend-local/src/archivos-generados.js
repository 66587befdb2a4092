// Small files made on the spot for fixtures and the demo: a voice note's WAV, a picture, a
// one-page PDF. Nothing of this kind is committed.
import jpeg from 'jpeg-js';

// 16 kHz mono 16-bit, the one form the desktop transcriber takes; a soft two-tone hum.
export function wavTono(segundos, hz = 220) {
  const n = Math.max(0, Math.round(segundos * 16000));
  const b = Buffer.alloc(44 + 2 * n);
  b.write('RIFF', 0, 'ascii');
  b.writeUInt32LE(36 + 2 * n, 4);
  b.write('WAVEfmt ', 8, 'ascii');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(16000, 24);
  b.writeUInt32LE(32000, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36, 'ascii');
  b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) {
    const t = i / 16000;
    const envolvente = Math.min(1, t * 8, (n / 16000 - t) * 8);
    const v = (Math.sin(2 * Math.PI * hz * t) * 0.25 + Math.sin(2 * Math.PI * hz * 1.5 * t) * 0.1) * envolvente;
    b.writeInt16LE(Math.round(v * 32767), 44 + 2 * i);
  }
  return b;
}

// A picture of formwork on a site: sky, concrete, timber panels and rebar, as a JPEG.
export function imagenObra(ancho = 960, alto = 640, calidad = 82) {
  const d = Buffer.alloc(ancho * alto * 4);
  const horizonte = Math.round(alto * 0.38);
  for (let y = 0; y < alto; y++) {
    for (let x = 0; x < ancho; x++) {
      let r, g, b;
      if (y < horizonte) {
        const k = y / horizonte;
        r = 120 + 80 * k;
        g = 170 + 55 * k;
        b = 225 + 20 * k;
      } else {
        const panel = Math.floor(x / (ancho / 8));
        const veta = Math.sin(x * 0.09 + panel * 3 + Math.sin(y * 0.02) * 2) * 12;
        const junta = x % Math.floor(ancho / 8) < 3 || (y - horizonte) % 120 < 3;
        r = 176 + veta + (panel % 2) * 10;
        g = 132 + veta;
        b = 84 + veta / 2;
        if (junta) {
          r = 92;
          g = 70;
          b = 48;
        }
        if (y > alto * 0.86) {
          const s = ((x * 7 + y * 13) % 17) - 8;
          r = 150 + s;
          g = 148 + s;
          b = 142 + s;
        }
      }
      // rebar sticking up from the wall
      if (y > horizonte - 70 && y < horizonte + 10 && x % 64 > 28 && x % 64 < 33) {
        r = 110;
        g = 62;
        b = 40;
      }
      const i = (y * ancho + x) * 4;
      d[i] = r;
      d[i + 1] = g;
      d[i + 2] = b;
      d[i + 3] = 255;
    }
  }
  return Buffer.from(jpeg.encode({ data: d, width: ancho, height: alto }, calidad).data);
}

// A one-page PDF with a title and a few lines of text.
export function pdfSimple(titulo, lineas = []) {
  const esc = (s) =>
    String(s)
      .replace(/[\\()]/g, (c) => '\\' + c)
      .replace(/[^\x20-\x7e]/g, '?');
  let flujo = `BT /F1 20 Tf 72 760 Td (${esc(titulo)}) Tj ET`;
  lineas.forEach((l, i) => {
    flujo += `\nBT /F1 12 Tf 72 ${720 - i * 18} Td (${esc(l)}) Tj ET`;
  });
  const objetos = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${Buffer.byteLength(flujo)} >>\nstream\n${flujo}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let texto = '%PDF-1.4\n';
  const posiciones = [];
  objetos.forEach((o, i) => {
    posiciones.push(Buffer.byteLength(texto));
    texto += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = Buffer.byteLength(texto);
  texto += `xref\n0 ${objetos.length + 1}\n0000000000 65535 f \n`;
  for (const p of posiciones) texto += `${String(p).padStart(10, '0')} 00000 n \n`;
  texto += `trailer\n<< /Size ${objetos.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(texto, 'latin1');
}

// What a fixture's file holds when it names none: something of its type.
export function datosPorTipo(nombre, tipo) {
  if (/^image\/(jpeg|png|gif|webp)$/.test(tipo)) return imagenObra(480, 320);
  if (tipo === 'application/pdf') return pdfSimple(nombre, ['Documento de prueba de Constructora Andina.']);
  if (tipo === 'audio/wav') return wavTono(1);
  return Buffer.from(`${nombre}\n`, 'utf8');
}

// `datos` of a fixture: a Buffer, { base64 }, a text, or nothing.
export function datosDe(datos, nombre, tipo) {
  if (Buffer.isBuffer(datos)) return datos;
  if (datos && typeof datos === 'object' && typeof datos.base64 === 'string')
    return Buffer.from(datos.base64, 'base64');
  if (typeof datos === 'string') return Buffer.from(datos, 'utf8');
  return datosPorTipo(nombre, tipo);
}
