// A second floor for the start: React 18 drawing the first screen of a list of 500 chats, with
// the rows' markup and the program's stylesheet, from data already in the page. What any React
// front end of this list pays on this web view before its first frame, without the program's
// bridge, its update check, its session or its shell. Reports its frame as the trivial page does.
import { createRoot } from 'react-dom/client';
import { useLayoutEffect } from 'react';
import '../src/estilos.css';
import '../src/mensajeria/mensajeria.css';

const CHATS = Array.from({ length: 500 }, (_, i) => ({
  id: 'c' + i,
  name: `Proyecto ${String(i).padStart(3, '0')}`,
  last_message: `Último aviso del proyecto ${i}`,
  last_message_at: new Date(Date.now() - (i + 1) * 60_000).toISOString(),
}));
// As many rows as the program's list draws in a window of this height (in view and beyond).
const FILAS = 20;
const hora = new Intl.DateTimeFormat('es', { hour: '2-digit', minute: '2-digit' });

function Fila({ chat, i }) {
  return (
    <button
      type="button"
      data-index={i}
      className="thread"
      style={{ position: 'absolute', top: 0, left: 0, transform: `translateY(${i * 67}px)` }}
    >
      <span className="avatar" aria-hidden="true">
        {chat.name.charAt(0)}
      </span>
      <span className="thread-text">
        <b>{chat.name}</b>
        <small>{chat.last_message}</small>
      </span>
      <span className="thread-meta">
        <time dateTime={chat.last_message_at}>{hora.format(new Date(chat.last_message_at))}</time>
      </span>
    </button>
  );
}

// Where an element shows, in window coordinates, as the window probe reports it.
export const rectDe = (el) => {
  const { left, top, width, height } = el.getBoundingClientRect();
  return { x: Math.floor(left), y: Math.floor(top), ancho: Math.ceil(width), alto: Math.ceil(height) };
};

function Pagina() {
  useLayoutEffect(() => {
    requestAnimationFrame(() => {
      const cuadro = performance.timeOrigin + performance.now();
      const c = new MessageChannel();
      c.port1.onmessage = () =>
        console.log(
          'SONDA ' +
            JSON.stringify({
              que: 'pagina',
              origen: performance.timeOrigin,
              cuadro,
              pintado: performance.timeOrigin + performance.now(),
              desfase: performance.timeOrigin + performance.now() - Date.now(),
              rect: rectDe(document.querySelector('.sidebar .thread')),
            }),
        );
      c.port2.postMessage(0);
    });
  }, []);
  return (
    <div className="app">
      <aside className="rail" />
      <section className="sidebar">
        <div className="list">
          <div style={{ height: CHATS.length * 67, position: 'relative' }}>
            {CHATS.slice(0, FILAS).map((c, i) => (
              <Fila key={c.id} chat={c} i={i} />
            ))}
          </div>
        </div>
      </section>
      <main className="panel welcome" />
    </div>
  );
}

createRoot(document.getElementById('root')).render(<Pagina />);
