// The company of each required user, from the backend's look-up.
import { clienteBackend, datosDe } from '../nucleo/backend.js';

// A map user id → company id; with several rows for one user the last counts.
export async function empresasDeUsuarios(ids) {
  const filas = datosDe(await clienteBackend().rpc('lookup_user_institutions', { p_user_ids: ids })) || [];
  const mapa = new Map();
  for (const f of filas) mapa.set(f.user_id, f.institution_id);
  for (const id of ids) if (!mapa.has(id)) throw new Error('unknown-user');
  return mapa;
}
