// Test-mode probe: tells the shell which screen came up first (sign-in or update).
import { invocarComando } from '../nucleo/puente.js';
import { intentar } from '../nucleo/fallos.js';

function pantallaVisible(doc) {
  const form = doc.querySelector('.login form');
  if (form && form.querySelector('input[type="email"]') && form.querySelector('input[type="password"]'))
    return 'entrar';
  if (doc.querySelector('.center.update button')) return 'actualizar';
  return null;
}

export function sondaPrueba({
  busqueda = window.location.search,
  raiz = document.getElementById('root'),
  doc = document,
} = {}) {
  if (!new URLSearchParams(busqueda).has('skiro-nusta-prueba') || !raiz) return;
  let hecho = false;
  let observador = null;
  const revisar = () => {
    if (hecho) return;
    const pantalla = pantallaVisible(doc);
    if (!pantalla) return;
    hecho = true;
    observador?.disconnect();
    intentar('aviso de la pantalla de prueba', invocarComando('tolvek_prueba_ui', { pantalla }));
  };
  observador = new MutationObserver(revisar);
  observador.observe(raiz, { childList: true, subtree: true });
  revisar();
}
