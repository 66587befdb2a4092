// The stand-in backend for unit suites that drive the real backend client:
// one instance per test file, its request log read as "METHOD table" lines.
import { clienteBackend, fijarEmpresaActiva } from '../../nucleo/backend.js';

export const CLAVE = 'Prueba-grupos-2026';
export { ajustesDe } from './ajustes.js';

// Signs the page's one client in as that person, in that company; gives the profile.
export async function entrarComo(ids, fixture, clave, empresa) {
  const persona = fixture.personas.find((p) => p.clave === clave);
  const cliente = clienteBackend();
  await cliente.auth.signOut({ scope: 'local' }).catch(() => {});
  const { error } = await cliente.auth.signInWithPassword({ email: persona.email, password: CLAVE });
  if (error) throw error;
  const institutionId = ids.empresas[empresa ?? persona.empresa];
  fijarEmpresaActiva(institutionId);
  return { userId: ids.personas[clave], institutionId, displayName: persona.name, email: persona.email };
}

// The table requests since the log was emptied, in order: "POST chat_threads", "DELETE app_projects"…
export async function escrituras(control, { lecturas = false } = {}) {
  const e = await control.registro({ servicio: 'backend', ruta: '/rest/v1/*' });
  return e
    .filter((x) => lecturas || x.metodo !== 'GET')
    .map((x) => `${x.metodo} ${x.ruta.replace('/rest/v1/', '')}`);
}

export async function esperar(condicion, ms = 3000) {
  const fin = Date.now() + ms;
  for (;;) {
    const v = await condicion();
    if (v) return v;
    if (Date.now() > fin) throw new Error('esperar: no se cumplió a tiempo');
    await new Promise((r) => setTimeout(r, 25));
  }
}
