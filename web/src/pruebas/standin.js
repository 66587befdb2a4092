// Unit tests of data operations against a stand-in of their own (demo data, free ports).
// The test mocks the front end's backend module with `h.cliente` and `h.pedirApi`; this helper
// fills them with a signed-in demo user's real backend client.
import { iniciarInstancia } from '../../../backend-local/src/instancia.js';
import { cerrar, conectado } from '../../../backend-local/pruebas/ayuda.js';

const CORREOS = {
  lucia: 'lucia.fernandez@andina.example',
  martin: 'martin.gomez@andina.example',
  sofia: 'sofia.ramirez@andina.example',
  diego: 'diego.herrera@andina.example',
  camila: 'camila.rojas@lumbre.example',
};

export function conStandin(h) {
  const clientes = [];
  const s = {
    inst: null,
    async iniciar() {
      s.inst = await iniciarInstancia({ demo: true });
      h.api = s.inst.apiSkiro;
    },
    async otroUsuario(quien) {
      const c = await conectado(s.inst, CORREOS[quien] ?? quien);
      clientes.push(c);
      return c;
    },
    // Signs `quien` in and makes it the front end's client; returns its profile.
    async entrar(quien) {
      const c = await s.otroUsuario(quien);
      h.cliente = c;
      h.pedirApi = async (url, op = {}) => {
        const { data } = await c.auth.getSession();
        const token = data?.session?.access_token;
        if (!token) throw new Error('session');
        const cab = new Headers(op.headers);
        cab.set('Authorization', `Bearer ${token}`);
        if (c.empresa) cab.set('x-skiro-institution-id', c.empresa);
        return fetch(String(url), { ...op, headers: cab });
      };
      return {
        authId: c.sesion.user.id, userId: c.perfil.id, email: c.sesion.user.email, displayName: c.perfil.name,
        institutionId: c.perfil.institution_id,
      };
    },
    chatsDemo: async () => s.inst.ids.chats,
    // HTTP requests the services saw since the last reset (realtime traffic left out).
    registro: async () => (await s.inst.control.registro()).filter((e) => e.metodo && e.servicio !== 'realtime'),
    esperar(condicion, que = 'condición', ms = 5000) {
      return new Promise((resolve, reject) => {
        const limite = Date.now() + ms;
        const mirar = async () => {
          let v;
          try { v = await condicion(); } catch (e) { reject(e); return; }
          if (v) { resolve(v); return; }
          if (Date.now() > limite) { reject(new Error('tiempo agotado: ' + que)); return; }
          setTimeout(mirar, 25);
        };
        mirar();
      });
    },
    esperarCanal: (nombre) =>
      s.esperar(() => h.cliente.getChannels().some((c) => c.topic === 'realtime:' + nombre && c.state === 'joined'), 'canal ' + nombre),
    async detener() {
      await cerrar(...clientes).catch(() => {});
      await s.inst?.detener();
    },
  };
  return s;
}
