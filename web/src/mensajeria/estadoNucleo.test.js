import { expect, test } from 'vitest';
import { SECCIONES_NUCLEO, VALORES_NUCLEO } from '../../eslint/estado-nucleo.js';
import { mensajeriaDePrueba } from '../pruebas/mensajeria.jsx';
import { estadoInicialMensajeria } from './almacen.js';

// The lint rule that keeps a feature's reads of the core's state to sel knows that state by
// the names below: a slice or a value the rule does not know could be read around it.
test("the features' rule knows every slice of the core's store", () => {
  const secciones = Object.keys(estadoInicialMensajeria()).filter((k) => k !== 'funciones');
  expect(secciones.length).toBeGreaterThan(0);
  expect(secciones.filter((s) => !SECCIONES_NUCLEO.includes(s))).toEqual([]);
});

test("the features' rule knows every value the core's actions object shows beside its actions", () => {
  const { m } = mensajeriaDePrueba();
  // the store (read through sel), the switchboard and the page's texts and toast are no state
  const ajenos = new Set(['almacen', 'tablero', 'entorno']);
  const valores = Object.entries(Object.getOwnPropertyDescriptors(m))
    .filter(([k, d]) => !ajenos.has(k) && (d.get || typeof d.value !== 'function'))
    .map(([k]) => k);
  expect(valores).toContain('chatAbierto');
  expect(valores.filter((v) => !VALORES_NUCLEO.includes(v))).toEqual([]);
});
