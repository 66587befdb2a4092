// Shared by the suites: one instance per file, supabase-js clients as the application builds them.
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { CLAVE_DEMO } from '../src/demo.js';

export { CLAVE_DEMO };
export const LUCIA = 'lucia.fernandez@andina.example';
export const MARTIN = 'martin.gomez@andina.example';
export const CAMILA = 'camila.rojas@lumbre.example';

// The stand-in is loaded only here: the front end's suites use this file's clients against a
// stand-in in another process.
export async function instancia(opciones = { demo: true }) {
  const { iniciarInstancia } = await import('../src/instancia.js');
  return iniciarInstancia(opciones);
}

export function memoria() {
  const m = new Map();
  return {
    mapa: m,
    getItem: async (k) => (m.has(k) ? m.get(k) : null),
    setItem: async (k, v) => {
      m.set(k, v);
    },
    removeItem: async (k) => {
      m.delete(k);
    },
  };
}

// Options as the application gives them (storage key, persisted session, no URL detection); the
// company header is added the way the application's fetch wrapper adds it.
export function cliente(inst, { empresa = null, autoRefreshToken = false, storage = memoria() } = {}) {
  const prefijoRest = inst.urlBackend + '/rest/v1/';
  const c = createClient(inst.urlBackend, inst.claveBackend, {
    auth: {
      persistSession: true,
      storageKey: 'tolvek_sesion_skiro',
      storage,
      autoRefreshToken,
      detectSessionInUrl: false,
    },
    global: {
      fetch: (url, op = {}) => {
        const texto = typeof url === 'string' ? url : (url.url ?? String(url));
        if (c.empresa && texto.startsWith(prefijoRest)) {
          const h = new Headers(op.headers ?? {});
          h.set('x-skiro-institution-id', c.empresa);
          return fetch(url, { ...op, headers: h });
        }
        return fetch(url, op);
      },
    },
    realtime: { transport: WebSocket, heartbeatIntervalMs: 5000 },
  });
  c.empresa = empresa;
  c.almacen = storage;
  return c;
}

export async function conectado(inst, email = LUCIA, opciones = {}) {
  const c = cliente(inst, opciones);
  const { data, error } = await c.auth.signInWithPassword({ email, password: CLAVE_DEMO });
  if (error) throw error;
  const perfil = await c
    .from('qo_users')
    .select('id,institution_id,name')
    .eq('auth_id', data.user.id)
    .order('created_at')
    .limit(1)
    .single();
  c.perfil = perfil.data;
  c.empresa ??= perfil.data.institution_id;
  c.sesion = data.session;
  return c;
}

export function esperar(condicion, { ms = 5000, paso = 20, que = 'condición' } = {}) {
  return new Promise((resolve, reject) => {
    const limite = Date.now() + ms;
    const mirar = async () => {
      let v;
      try {
        v = await condicion();
      } catch (e) {
        return reject(e);
      }
      if (v) return resolve(v);
      if (Date.now() > limite) return reject(new Error(`tiempo agotado esperando ${que}`));
      setTimeout(mirar, paso);
    };
    mirar();
  });
}

export function suscrito(canal) {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error('el canal no se suscribió')), 5000);
    canal.subscribe((estado, err) => {
      if (estado === 'SUBSCRIBED') {
        clearTimeout(t);
        resolve(canal);
      }
      if (estado === 'CHANNEL_ERROR' || estado === 'TIMED_OUT') {
        clearTimeout(t);
        reject(err ?? new Error(estado));
      }
    });
  });
}

export async function cerrar(...clientes) {
  for (const c of clientes) {
    await c.removeAllChannels().catch(() => {});
    c.realtime.disconnect();
    await c.auth.stopAutoRefresh?.().catch?.(() => {});
  }
}

export const pausa = (ms) => new Promise((r) => setTimeout(r, ms));
