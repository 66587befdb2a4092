import { afterEach, describe, expect, test, vi } from 'vitest';
import { columnaPrincipal, elegirPantalla } from './pantalla.js';
import { sondaPrueba } from './sonda.js';
import { mostrarToast, textoToast } from '../nucleo/toast.js';

afterEach(() => {
  delete window.puenteTolvek;
  document.body.innerHTML = '';
});

describe('screen choice', () => {
  const perfil = { userId: 'u1' };
  test.each([
    [{ revisionHecha: false, actualizacionVisible: true, ocupado: false, perfil }, 'carga'],
    [{ revisionHecha: true, actualizacionVisible: true, ocupado: true, perfil }, 'actualizacion'],
    [{ revisionHecha: true, actualizacionVisible: false, ocupado: true, perfil }, 'carga'],
    [{ revisionHecha: true, actualizacionVisible: false, ocupado: false, perfil }, 'marco'],
    [{ revisionHecha: true, actualizacionVisible: false, ocupado: false, perfil: null }, 'entrada'],
  ])('%o → %s', (estado, pantalla) => {
    expect(elegirPantalla(estado)).toBe(pantalla);
  });

  test.each([
    ['settings', { id: 'h' }, 'ajustes'],
    ['new', null, 'nuevo'],
    ['group', { id: 'h' }, 'grupo'],
    ['group', null, 'bienvenida'],
    ['chats', { id: 'h' }, 'conversacion'],
    ['chats', null, 'bienvenida'],
  ])('main column for %s with chat %o → %s', (panelActivo, chatAbierto, esperado) => {
    expect(columnaPrincipal({ panelActivo, chatAbierto })).toBe(esperado);
  });
});

test('toast: one slot, the last text wins, empty clears', () => {
  mostrarToast('uno');
  mostrarToast('dos');
  expect(textoToast()).toBe('dos');
  mostrarToast('');
  expect(textoToast()).toBe('');
});

describe('sondaPrueba', () => {
  function raiz() {
    const r = document.createElement('div');
    r.id = 'root';
    document.body.append(r);
    return r;
  }
  const espera = () => new Promise((r) => setTimeout(r, 0));
  const formulario = '<main class="login"><form><input type="email"><input type="password"></form></main>';

  test('with the parameter: reports the first screen once', async () => {
    const invocar = vi.fn(async () => null);
    window.puenteTolvek = { invocar, canal: vi.fn() };
    const r = raiz();
    sondaPrueba({ busqueda: '?skiro-nusta-prueba=1', raiz: r });
    r.innerHTML = '<main class="center"><p>...</p></main>';
    await espera();
    expect(invocar).not.toHaveBeenCalled();
    r.innerHTML = '<main class="center update"><button>x</button></main>';
    await espera();
    r.innerHTML = formulario;
    await espera();
    expect(invocar.mock.calls).toEqual([['tolvek_prueba_ui', { pantalla: 'actualizar' }]]);
  });

  test('a screen already there is reported at once; failures and a missing bridge are ignored', async () => {
    const r = raiz();
    r.innerHTML = formulario;
    expect(() => sondaPrueba({ busqueda: '?a=1&skiro-nusta-prueba', raiz: r })).not.toThrow();
    const invocar = vi.fn(async () => Promise.reject('comando_desconocido'));
    window.puenteTolvek = { invocar, canal: vi.fn() };
    const r2 = raiz();
    r2.id = 'otro';
    sondaPrueba({ busqueda: '?skiro-nusta-prueba=1', raiz: r2 });
    expect(invocar).toHaveBeenCalledWith('tolvek_prueba_ui', { pantalla: 'entrar' });
    await espera();
  });

  test('without the parameter: never reports', async () => {
    const invocar = vi.fn(async () => null);
    window.puenteTolvek = { invocar, canal: vi.fn() };
    const r = raiz();
    sondaPrueba({ busqueda: '?otra=1', raiz: r });
    r.innerHTML = formulario;
    await espera();
    expect(invocar).not.toHaveBeenCalled();
  });
});
