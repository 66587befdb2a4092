// Tests only: one stand-in backend per test file, a signed-in backend client, and the
// platform API call as the front end makes it. Test files mock nucleo/backend.js and
// nucleo/ajustes.js with `modulosFalsos(estado)`.
import { createClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, beforeEach } from 'vitest';

const rutaInstancia = new URL('../../../backend-local/src/instancia.js', import.meta.url).href;
const CLAVE = process.env.SKIRO_DEMO_CLAVE || 'Nusta-demo-2026';

export async function arrancar() {
  const { iniciarInstancia } = await import(/* @vite-ignore */ rutaInstancia);
  return iniciarInstancia({ demo: false });
}

export async function conectar(inst, email, empresa) {
  const c = createClient(inst.urlBackend, inst.claveBackend, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    // These tests never open a channel; Node 20 has no WebSocket of its own.
    realtime: { transport: class SinSocket {} },
    global: {
      fetch: (url, op = {}) => {
        const texto = typeof url === 'string' ? url : url.url ?? String(url);
        if (empresa && texto.startsWith(inst.urlBackend + '/rest/v1/')) {
          const h = new Headers(op.headers ?? {});
          h.set('x-skiro-institution-id', empresa);
          return fetch(url, { ...op, headers: h });
        }
        return fetch(url, op);
      },
    },
  });
  const { error } = await c.auth.signInWithPassword({ email, password: CLAVE });
  if (error) throw error;
  return c;
}

// The backend module as the front end has it, over the test's client and hosts.
export function backendFalso(estado) {
  return {
    clienteBackend: () => estado.cliente,
    datosDe: (r) => {
      if (r?.error) throw r.error;
      return r?.data;
    },
    esErrorDeRed: () => false,
    sinReintentoPropio: (q) => {
      q?.retry?.(false);
      return q;
    },
    async pedirApi(url, opciones = {}) {
      const texto = String(url);
      if (!texto.startsWith(estado.api + '/')) throw new Error('skiro-api-url');
      const { data } = await estado.cliente.auth.getSession();
      const token = data?.session?.access_token;
      if (!token) throw new Error('session');
      const h = new Headers(opciones.headers);
      h.set('Authorization', 'Bearer ' + token);
      if (estado.empresa) h.set('x-skiro-institution-id', estado.empresa);
      return fetch(texto, { ...opciones, headers: h });
    },
  };
}

export const PERSONAS = [
  { clave: 'lucia', name: 'Lucía Fernández', email: 'lucia.fernandez@andina.example', password: CLAVE, empresa: 'andina' },
  { clave: 'martin', name: 'Martín Gómez', email: 'martin.gomez@andina.example', password: CLAVE, empresa: 'andina' },
];

export const FIXTURE = {
  empresas: [{ clave: 'andina', name: 'Constructora Andina' }],
  personas: PERSONAS,
  chats: [{ clave: 'obra', empresa: 'andina', tipo: 'project', name: 'Obra Mirador', miembros: ['lucia', 'martin'] }],
};

// One instance for the calling test file; before each test the fixture afresh, Lucía signed
// in, the log emptied. `s` is the state the mocked modules read; the result holds the
// instance, the ids and Lucía's profile of the current test.
export function suiteStandin(s, fixture = FIXTURE) {
  const x = { inst: null, ids: null, perfil: null };
  beforeAll(async () => {
    x.inst = await arrancar();
    s.api = x.inst.apiSkiro;
  }, 90_000);
  afterAll(async () => { await x.inst?.detener(); });
  beforeEach(async () => {
    await x.inst.control.reiniciar();
    x.ids = await x.inst.control.sembrar(fixture);
    s.empresa = x.ids.empresas.andina;
    s.cliente = await conectar(x.inst, PERSONAS[0].email, s.empresa);
    x.perfil = { userId: x.ids.personas.lucia, institutionId: s.empresa, displayName: PERSONAS[0].name };
    await x.inst.control.vaciarRegistro();
  });
  return x;
}
