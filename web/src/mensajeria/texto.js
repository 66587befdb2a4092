// @ts-check
// Text helpers shared by the messaging screens and writers.

// Cut to at most n UTF-16 units without leaving half of a surrogate pair at
// the end: the backend's JSON columns refuse a lone high surrogate.
export function cortar(texto, n) {
  const s = texto == null ? '' : String(texto);
  if (s.length <= n) return s;
  let fin = n;
  const ultimo = s.charCodeAt(fin - 1);
  if (fin > 0 && ultimo >= 0xd800 && ultimo <= 0xdbff) fin -= 1;
  return s.slice(0, fin);
}

// A long text is drawn in pieces the view lays out only near the screen: whole lines where it
// has them, else cut at a space, never inside a surrogate pair. Joined, the pieces are the text.
// Each piece costs the view its own box even while skipped, and the web view's layout and paint
// grow with their number more than with the text: a 1 MB text in pieces of 2,000 characters took
// twice as long to lay out as in pieces of 10,000, where one piece is still only a few screens.
export const TROZO_TEXTO = 10_000;
export function trozosDeTexto(texto, n = TROZO_TEXTO) {
  const s = String(texto ?? '');
  if (s.length <= n) return [s];
  const trozos = [];
  let desde = 0;
  while (s.length - desde > n) {
    // Looked for inside the piece only: a search back from its end would walk a text without
    // newlines to its start for every piece.
    const ventana = s.slice(desde, desde + n);
    const largo = ventana.lastIndexOf('\n') + 1 || ventana.lastIndexOf(' ') + 1 || n;
    let fin = desde + largo;
    const c = s.charCodeAt(fin - 1);
    if (c >= 0xd800 && c <= 0xdbff) fin -= 1;
    trozos.push(s.slice(desde, fin));
    desde = fin;
  }
  trozos.push(s.slice(desde));
  return trozos;
}

const ENLACE_CLIP = /^📎 \[([^\]]+)\]\([^)]*\)$/u;

// What a bubble shows for a row.
export function textoVisible(fila) {
  const contenido = fila?.content == null ? '' : String(fila.content);
  if (fila?.message_type === 'image') {
    return /^https?:\/\//.test(contenido) ? '' : contenido;
  }
  const nombre = fila?.metadata?.file_name;
  if (typeof nombre === 'string') return nombre;
  const m = ENLACE_CLIP.exec(contenido);
  if (m) return m[1];
  return contenido;
}

const formatos = new Map();

// Hours and minutes, two digits each, for the current language; never the date.
export function horaCorta(marca, idioma = 'es') {
  if (!marca) return '';
  const fecha = new Date(marca);
  if (Number.isNaN(fecha.getTime())) return '';
  let f = formatos.get(idioma);
  if (!f) {
    f = new Intl.DateTimeFormat(idioma, { hour: '2-digit', minute: '2-digit' });
    formatos.set(idioma, f);
  }
  return f.format(fecha);
}

// Makes the language's formatter (see useMensajeriaMarco).
export function prepararHoras(idioma) {
  horaCorta(Date.now(), idioma);
}

export function ahoraIso() {
  return new Date().toISOString();
}

export function nuevoId() {
  return crypto.randomUUID();
}
