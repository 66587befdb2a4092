// The company of each required user, from the backend's look-up.
import { clienteBackend } from '../nucleo/backend.js';

// { user id: company id }; with several rows for one user the last counts.
export async function empresasDeUsuarios(ids) {
  const r = await clienteBackend().rpc('lookup_user_institutions', { p_user_ids: ids });
  if (r.error) throw r.error;
  const mapa = {};
  for (const f of r.data || []) mapa[f.user_id] = f.institution_id;
  if (ids.some((id) => !Object.prototype.hasOwnProperty.call(mapa, id))) throw new Error('unknown-user');
  return mapa;
}
