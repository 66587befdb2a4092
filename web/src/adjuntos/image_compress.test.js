// The image module's decisions over a fake image decoder and canvas: what is decoded,
// drawn, sampled and encoded, and which file leaves. The real codecs run in the e2e suite.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { compressImageForUpload, nombreReencodado, tamanoDestino } from './image_compress.js';

let imagenes;
let urls;
let lienzos;
let lecturas;

function archivo(nombre, tipo, tamano, imagen) {
  const f = new File([new Uint8Array(1)], nombre, { type: tipo, lastModified: 1_700_000_000_000 });
  Object.defineProperty(f, 'size', { value: tamano });
  imagenes.set(f, imagen);
  return f;
}

beforeEach(() => {
  imagenes = new Map();
  urls = { hechas: new Map(), soltadas: [] };
  lienzos = [];
  lecturas = [];
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((f) => {
    const u = 'blob:prueba/' + ++n;
    urls.hechas.set(u, imagenes.get(f));
    return u;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => {
    urls.soltadas.push(u);
  });
  vi.stubGlobal(
    'Image',
    class {
      set src(u) {
        const d = urls.hechas.get(u);
        setTimeout(() => {
          if (!d || d.roto) {
            this.onerror?.();
            return;
          }
          this.naturalWidth = d.w;
          this.naturalHeight = d.h;
          this.datos = d;
          this.onload?.();
        });
      }
    },
  );
  const crear = document.createElement.bind(document);
  vi.spyOn(document, 'createElement').mockImplementation((etiqueta) => {
    if (etiqueta !== 'canvas') return crear(etiqueta);
    const c = {
      width: 0,
      height: 0,
      imagen: null,
      getContext() {
        if (c.imagen?.datos?.sinContexto) return null;
        return {
          drawImage(img, x, y, w, h) {
            c.imagen = img;
            c.dibujo = [w ?? img.naturalWidth, h ?? img.naturalHeight];
          },
          getImageData(_x, _y, w, h) {
            const datos = new Uint8ClampedArray(w * h * 4).fill(255);
            const t = c.imagen.datos.transparente;
            if (t != null) datos[t * 4 + 3] = 10;
            lecturas.push([w, h]);
            return { data: datos };
          },
        };
      },
      toBlob(cb, tipo, calidad) {
        const d = c.imagen.datos;
        c.codificado = [tipo, calidad];
        const tam = tipo === 'image/png' ? d.png : d.jpeg;
        cb(tam == null ? null : new Blob([new Uint8Array(tam)], { type: tipo }));
      },
    };
    lienzos.push(c);
    return c;
  });
});

afterEach(() => {
  // Every object URL made is released, whatever the path.
  expect(urls.soltadas.sort()).toEqual([...urls.hechas.keys()].sort());
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('compressImageForUpload', () => {
  test.each([
    [
      'small and within 2,048 px: sent as chosen, not drawn',
      ['a.jpg', 'image/jpeg', 307_199, { w: 2048, h: 1000, jpeg: 10 }],
      { nombre: 'a.jpg', w: 2048, h: 1000, lienzos: 0 },
    ],
    [
      '300 KiB: re-encoded as JPEG 0.85 when smaller',
      ['a.jpg', 'image/jpeg', 307_200, { w: 2048, h: 1000, jpeg: 200_000 }],
      { nombre: 'a.jpg', tipo: 'image/jpeg', tam: 200_000, w: 2048, h: 1000, calidad: 0.85 },
    ],
    [
      '300 KiB: kept when the JPEG is not smaller',
      ['a.jpg', 'image/jpeg', 307_200, { w: 2048, h: 1000, jpeg: 307_200 }],
      { nombre: 'a.jpg', tam: 307_200, w: 2048, h: 1000 },
    ],
    [
      'too large: the scaled JPEG even when bigger',
      ['plano.png', 'image/png', 100_000, { w: 4096, h: 3000, jpeg: 500_000 }],
      { nombre: 'plano.jpg', tipo: 'image/jpeg', tam: 500_000, w: 2048, h: 1500, dibujo: [2048, 1500] },
    ],
    [
      'PNG with an inspected transparent pixel: kept',
      ['t.png', 'image/png', 400_000, { w: 1000, h: 1000, transparente: 0, jpeg: 10 }],
      { nombre: 't.png', tam: 400_000, w: 1000, h: 1000 },
    ],
    [
      'PNG whose only transparent pixel is not inspected: opaque',
      ['t.png', 'image/png', 400_000, { w: 1000, h: 1000, transparente: 1, jpeg: 10 }],
      { nombre: 't.jpg', tipo: 'image/jpeg', tam: 10, w: 1000, h: 1000 },
    ],
    [
      'large transparent PNG: scaled PNG when smaller',
      ['t.png', 'image/png', 900_000, { w: 2100, h: 1000, transparente: 0, png: 800_000 }],
      { nombre: 't.png', tipo: 'image/png', tam: 800_000, w: 2048, h: 975, lecturas: [[2100, 1000]] },
    ],
    [
      'large transparent PNG: kept when the PNG is not smaller',
      ['t.png', 'image/png', 900_000, { w: 2100, h: 1000, transparente: 0, png: 900_000 }],
      { nombre: 't.png', tam: 900_000, w: 2100, h: 1000 },
    ],
    [
      'GIF: JPEG when smaller, no transparency test',
      ['g.gif', 'image/gif', 400_000, { w: 800, h: 600, transparente: 0, jpeg: 300_000 }],
      { nombre: 'g.jpg', tipo: 'image/jpeg', tam: 300_000, w: 800, h: 600, lecturas: [] },
    ],
    [
      'no 2D context: kept with its size',
      ['a.webp', 'image/webp', 400_000, { w: 800, h: 600, sinContexto: true }],
      { nombre: 'a.webp', tam: 400_000, w: 800, h: 600 },
    ],
    [
      'encoder gives nothing: kept',
      ['a.jpg', 'image/jpeg', 400_000, { w: 3000, h: 100 }],
      { nombre: 'a.jpg', tam: 400_000, w: 3000, h: 100 },
    ],
    [
      'cannot be decoded: kept, no size',
      ['a.jpg', 'image/jpeg', 400_000, { roto: true }],
      { nombre: 'a.jpg', tam: 400_000, w: 0, h: 0, aviso: true },
    ],
  ])('%s', async (_n, [nombre, tipo, tamano, imagen], e) => {
    const aviso = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const f = archivo(nombre, tipo, tamano, imagen);
    const r = await compressImageForUpload(f);
    expect(r.file.name).toBe(e.nombre);
    if (e.tipo) {
      expect(r.file).not.toBe(f);
      expect(r.file.type).toBe(e.tipo);
      expect(r.file.lastModified).toBe(f.lastModified);
    } else {
      expect(r.file).toBe(f);
    }
    if (e.tam != null) expect(r.file.size).toBe(e.tam);
    expect([r.width, r.height]).toEqual([e.w, e.h]);
    if (e.lienzos != null) expect(lienzos).toHaveLength(e.lienzos);
    if (e.calidad) expect(lienzos[0].codificado).toEqual(['image/jpeg', 0.85]);
    if (e.dibujo) expect(lienzos[0].dibujo).toEqual(e.dibujo);
    if (e.lecturas) expect(lecturas).toEqual(e.lecturas);
    if (e.aviso) expect(aviso.mock.calls[0][0]).toBe('[compressImageForUpload] fallback al original:');
    else expect(aviso).not.toHaveBeenCalled();
  });

  test('a file that is no image is given back untouched without decoding', async () => {
    const f = archivo('a.pdf', 'application/pdf', 10, null);
    expect(await compressImageForUpload(f)).toEqual({ file: f, width: 0, height: 0 });
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });
});

test.each([
  [
    [4096, 3000],
    [2048, 1500],
  ],
  [
    [3000, 3001],
    [2047, 2048],
  ],
  [
    [2049, 1],
    [2048, 1],
  ],
  [
    [1, 5000],
    [1, 2048],
  ],
  [
    [2048, 2048],
    [2048, 2048],
  ],
])('scaled size %j → %j', ([w, h], esperado) => {
  const d = tamanoDestino(w, h);
  expect([d.ancho, d.alto]).toEqual(esperado);
});

test.each([
  ['foto.png', '.jpg', 'foto.jpg'],
  ['scan.final.png', '.jpg', 'scan.final.jpg'],
  ['.png', '.jpg', 'imagen.jpg'],
  ['foto', '.jpg', 'foto.jpg'],
  ['foto.', '.png', 'foto..png'],
])('re-encoded name %s → %s', (nombre, ext, esperado) => {
  expect(nombreReencodado(nombre, ext)).toBe(esperado);
});
