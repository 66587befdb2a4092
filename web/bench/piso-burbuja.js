// The paint floor of a message: the conversation's markup and the program's stylesheet with 50
// bubbles in the pane, and Send appending one more and scrolling to it, by hand in the DOM. What
// drawing one arrived bubble costs on this web view, without React, the program's state or its
// requests. Reports its first frame ("pagina", with where Send is) and each appended bubble's
// frame ("mensaje", with where it shows) as the window probe does.
import '../src/estilos.css';
import '../src/mensajeria/mensajeria.css';

const ahora = () => performance.timeOrigin + performance.now();
// `desfase`: this clock against the system's wall clock, as the window probe reports it.
const informar = (datos) => console.log('SONDA ' + JSON.stringify({ ...datos, desfase: ahora() - Date.now() }));
const alPintar = (fn) =>
  requestAnimationFrame(() => {
    const cuadro = ahora();
    const c = new MessageChannel();
    c.port1.onmessage = () => fn(cuadro, ahora());
    c.port2.postMessage(0);
  });
const rectDe = (el, marco) => {
  const r = el.getBoundingClientRect();
  const m = marco.getBoundingClientRect();
  const x0 = Math.max(r.left, m.left);
  const y0 = Math.max(r.top, m.top);
  return {
    x: Math.floor(x0),
    y: Math.floor(y0),
    ancho: Math.ceil(Math.min(r.right, m.right) - Math.floor(x0)),
    alto: Math.ceil(Math.min(r.bottom, m.bottom) - Math.floor(y0)),
  };
};
const el = (etiqueta, clase, texto) => {
  const e = document.createElement(etiqueta);
  if (clase) e.className = clase;
  if (texto !== undefined) e.textContent = texto;
  return e;
};
const hora = new Intl.DateTimeFormat('es', { hour: '2-digit', minute: '2-digit' });
function burbuja(k, texto, mia) {
  const a = el('article', 'bubble' + (mia ? ' mine' : ''));
  a.append(el('b', 'sender', mia ? 'Ana Envía' : 'Beto Recibe'), el('p', null, texto));
  const acciones = el('div', 'actions');
  acciones.append(el('time', null, hora.format(new Date(Date.now() - (60 - k) * 60_000))));
  a.append(acciones);
  return a;
}

const raiz = document.getElementById('root');
const app = el('div', 'app');
const conversacion = el('main', 'conversation');
const cabecera = el('header');
cabecera.append(el('h2', null, 'Entregas'));
const panel = el('div', 'messages');
for (let k = 0; k < 50; k++) panel.append(burbuja(k, `Mensaje previo ${k} con algo de texto.`, k % 2 === 1));
const compositor = el('form', 'composer');
const fila = el('div', 'composer-row');
const caja = el('textarea');
const enviar = el('button', 'send', 'Enviar');
enviar.type = 'submit';
fila.append(caja, enviar);
compositor.append(fila);
conversacion.append(cabecera, panel, el('div', 'typing-row'), compositor);
app.append(el('aside', 'rail'), el('section', 'sidebar'), conversacion);
raiz.append(app);

let n = 0;
compositor.addEventListener('submit', (e) => {
  e.preventDefault();
  const texto = `piso-${n++}`;
  const b = burbuja(60, texto, true);
  panel.append(b);
  panel.scrollTop = panel.scrollHeight;
  const commit = ahora();
  alPintar((cuadro, pintado) => informar({ que: 'mensaje', texto, commit, cuadro, pintado, rect: rectDe(b, panel) }));
});
panel.scrollTop = panel.scrollHeight;
alPintar((cuadro, pintado) => {
  const r = enviar.getBoundingClientRect();
  informar({
    que: 'pagina',
    origen: performance.timeOrigin,
    cuadro,
    pintado,
    enviar: { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) },
  });
});
