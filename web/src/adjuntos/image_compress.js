// Re-encodes an image before upload: sides over 2,048 px are scaled down, large images
// travel as JPEG, transparent PNGs stay PNG. Loaded on demand, as its own chunk.
const LADO_MAXIMO = 2048;
const TAMANO_PEQUENO = 300 * 1024;
const CALIDAD_JPEG = 0.85;
const PIXELES_MUESTRA = 50_000;

const redondear = (x) => Math.floor(x + 0.5);

function decodificar(url) {
  return new Promise((listo, fallo) => {
    const img = new Image();
    img.onload = () => listo(img);
    img.onerror = () => fallo(new Error('No se pudo decodificar la imagen'));
    img.src = url;
  });
}

function lienzo(ancho, alto) {
  const c = document.createElement('canvas');
  c.width = ancho;
  c.height = alto;
  return c;
}

function aBlob(c, tipo, calidad) {
  return new Promise((listo) => {
    try {
      c.toBlob((b) => listo(b || null), tipo, calidad);
    } catch {
      listo(null);
    }
  });
}

// One pixel in k is inspected, k = max(1, floor(pixels / 50,000)).
export function tieneTransparencia(ctx, ancho, alto) {
  let datos;
  try {
    datos = ctx.getImageData(0, 0, ancho, alto).data;
  } catch {
    return true;
  }
  const paso = Math.max(4, Math.floor(datos.length / 4 / PIXELES_MUESTRA) * 4);
  for (let i = 3; i < datos.length; i += paso) {
    if (datos[i] < 255) return true;
  }
  return false;
}

export function nombreReencodado(nombre, extension) {
  const base = String(nombre ?? '').replace(/\.[^.]+$/, '');
  return (base || 'imagen') + extension;
}

export function tamanoDestino(ancho, alto) {
  const lado = Math.max(ancho, alto);
  const escala = lado > LADO_MAXIMO ? LADO_MAXIMO / lado : 1;
  return { ancho: Math.max(1, redondear(ancho * escala)), alto: Math.max(1, redondear(alto * escala)) };
}

function archivoNuevo(blob, original, extension, tipo) {
  return new File([blob], nombreReencodado(original.name, extension), {
    type: tipo,
    lastModified: original.lastModified,
  });
}

export async function compressImageForUpload(file) {
  if (!String(file?.type ?? '').startsWith('image/')) return { file, width: 0, height: 0 };
  let url = null;
  try {
    url = URL.createObjectURL(file);
    const img = await decodificar(url);
    const width = img.naturalWidth || img.width;
    const height = img.naturalHeight || img.height;
    if (!width || !height) return { file, width: 0, height: 0 };
    const png = file.type === 'image/png';
    const grande = Math.max(width, height) > LADO_MAXIMO;
    if (file.size < TAMANO_PEQUENO && !grande) return { file, width, height };

    const destino = tamanoDestino(width, height);
    const c = lienzo(destino.ancho, destino.alto);
    const ctx = c.getContext('2d');
    if (!ctx) return { file, width, height };
    ctx.drawImage(img, 0, 0, destino.ancho, destino.alto);

    let transparente = false;
    if (png) {
      if (!grande) {
        transparente = tieneTransparencia(ctx, destino.ancho, destino.alto);
      } else {
        const completo = lienzo(width, height);
        const ctxCompleto = completo.getContext('2d');
        if (!ctxCompleto) {
          transparente = true;
        } else {
          ctxCompleto.drawImage(img, 0, 0);
          transparente = tieneTransparencia(ctxCompleto, width, height);
        }
        completo.width = 0;
        completo.height = 0;
      }
    }

    if (transparente) {
      if (!grande) return { file, width, height };
      const b = await aBlob(c, 'image/png');
      if (!b || b.size >= file.size) return { file, width, height };
      return { file: archivoNuevo(b, file, '.png', 'image/png'), width: destino.ancho, height: destino.alto };
    }
    const jpeg = await aBlob(c, 'image/jpeg', CALIDAD_JPEG);
    if (!jpeg || (!grande && jpeg.size >= file.size)) return { file, width, height };
    return { file: archivoNuevo(jpeg, file, '.jpg', 'image/jpeg'), width: destino.ancho, height: destino.alto };
  } catch (error) {
    console.warn('[compressImageForUpload] fallback al original:', error);
    return { file, width: 0, height: 0 };
  } finally {
    if (url) URL.revokeObjectURL(url);
  }
}
