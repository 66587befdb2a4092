// The signed-in user as the front end knows it, and the four session operations.
import {
  CLAVE_SESION,
  ErrorPuente,
  almacenSesion,
  clienteBackend,
  conReintentos,
  esErrorDeRed,
  fijarEmpresaActiva,
  sinReintentoPropio,
} from '../nucleo/backend.js';
import { escribir, leer, quitar } from './almacen.js';
import { desvincularInstalacion } from './instalacion.js';

const CLAVE_PERFIL = 'tolvek_skiro_perfil_v1';
const CLAVE_EMPRESA = 'tolvek_skiro_empresa';
const ROL_POR_DEFECTO = 'operational';

// Runs before the session ends, while it is still valid (the unlink needs it).
export const antesDeSalir = desvincularInstalacion;

export function perfilGuardado() {
  const texto = leer(CLAVE_PERFIL);
  if (texto == null) return null;
  try {
    return JSON.parse(texto);
  } catch {
    return null;
  }
}

export function guardarPerfil(perfil) {
  escribir(CLAVE_PERFIL, JSON.stringify(perfil));
}

export function olvidarPerfil() {
  quitar(CLAVE_PERFIL);
  quitar(CLAVE_EMPRESA);
}

export function empresaElegida() {
  return leer(CLAVE_EMPRESA);
}

function aPerfil(p) {
  // Key order is part of the cached form.
  return {
    authId: p.authId,
    userId: p.userId,
    email: p.email,
    displayName: p.displayName,
    institutionId: p.institutionId,
    institutionName: p.institutionName,
    role: p.role,
    institutions: p.institutions,
  };
}

function aEmpresa(fila) {
  return {
    institution_id: String(fila.institution_id),
    institution_name: fila.qo_institutions?.name ?? '',
    role: fila.role ?? null,
    is_primary: fila.is_primary ?? false,
  };
}

export async function leerMembresias(cliente, idsUsuario) {
  const r = await conReintentos(() =>
    sinReintentoPropio(
      cliente
        .from('qo_user_institutions')
        .select('id, user_id, institution_id, role, is_primary, qo_institutions!inner(name, enabled)')
        .in('user_id', idsUsuario)
        .eq('enabled', true)
        .eq('qo_institutions.enabled', true)
        .order('is_primary', { ascending: false })
        .order('created_at', { ascending: true }),
    ),
  );
  if (r.error) throw r.error;
  return (r.data ?? []).map(aEmpresa);
}

function errorDe(fallo) {
  if (fallo instanceof ErrorPuente) return fallo;
  return new ErrorPuente(esErrorDeRed(fallo) ? 'sin_red' : 'servidor', fallo);
}

export async function resolverPerfil(cliente, authId, respaldo) {
  const r = await conReintentos(() =>
    sinReintentoPropio(
      cliente
        .from('qo_users')
        .select('id, institution_id, name, email, role, enabled, qo_institutions!inner(name)')
        .eq('auth_id', authId)
        .order('created_at', { ascending: true }),
    ),
  );
  if (r.error) throw errorDe(r.error);
  const filas = (r.data ?? []).filter((f) => f.enabled !== false);
  if (filas.length === 0) throw new ErrorPuente('sin_perfil');
  const usuario = filas[0];

  let empresas;
  try {
    empresas = await leerMembresias(cliente, filas.map((f) => String(f.id)));
  } catch (e) {
    throw errorDe(e);
  }
  if (empresas.length === 0) throw new ErrorPuente('sin_perfil');

  const elegida = empresaElegida();
  const propia = usuario.institution_id == null ? null : String(usuario.institution_id);
  const sel =
    (elegida != null && empresas.find((e) => e.institution_id === elegida)) ||
    (propia != null && empresas.find((e) => e.institution_id === propia)) ||
    empresas[0];

  return aPerfil({
    authId,
    userId: String(usuario.id),
    email: usuario.email || respaldo,
    displayName: usuario.name || respaldo,
    institutionId: sel.institution_id,
    institutionName: sel.institution_name || usuario.qo_institutions?.name || '',
    role: sel.role || usuario.role || ROL_POR_DEFECTO,
    institutions: empresas,
  });
}

export async function salirLocal(cliente) {
  try {
    const { error } = await cliente.auth.signOut({ scope: 'local' });
    if (!error) return;
  } catch {
    // fall through to the manual clean-up
  }
  try {
    await almacenSesion.removeItem(CLAVE_SESION);
  } catch {
    // ignored
  }
  quitar(CLAVE_SESION);
  quitar(`${CLAVE_SESION}-code-verifier`);
}

export async function iniciarSesion(correo, clave) {
  const cliente = clienteBackend();
  try {
    await cliente.auth.signOut({ scope: 'local' });
  } catch {
    // nothing to end
  }

  let respuesta;
  try {
    respuesta = await cliente.auth.signInWithPassword({ email: correo.trim(), password: clave });
  } catch (e) {
    throw errorDe(e);
  }
  const { data, error } = respuesta ?? {};
  if (error || !data?.session) {
    if (error && esErrorDeRed(error)) throw new ErrorPuente('sin_red', error);
    const msg = String(error?.message ?? '').toLowerCase();
    if (error && (error.status === 400 || msg.includes('invalid login credentials') || msg.includes('invalid_credentials'))) {
      throw new ErrorPuente('credenciales', error);
    }
    throw new ErrorPuente('servidor', error);
  }

  const usuario = data.session.user ?? data.user;
  try {
    const previo = perfilGuardado();
    if (previo && previo.authId !== usuario.id) olvidarPerfil();
    const perfil = await resolverPerfil(cliente, usuario.id, usuario.email || correo);
    guardarPerfil(perfil);
    fijarEmpresaActiva(perfil.institutionId);
    return perfil;
  } catch (e) {
    await salirLocal(cliente);
    throw errorDe(e);
  }
}

export async function restaurarSesion() {
  const cliente = clienteBackend();
  let sesion;
  try {
    const { data } = await cliente.auth.getSession();
    sesion = data?.session ?? null;
  } catch {
    sesion = null;
  }
  if (!sesion) {
    olvidarPerfil();
    return null;
  }

  let desconectado = false;
  try {
    const { data, error } = await cliente.auth.refreshSession();
    if (data?.session) sesion = data.session;
    else if (error && esErrorDeRed(error)) desconectado = true;
    else if (error) {
      await salirLocal(cliente);
      olvidarPerfil();
      return null;
    }
  } catch {
    desconectado = true;
  }

  const cacheado = perfilGuardado();
  const usuario = sesion.user;
  if (!desconectado) {
    try {
      const perfil = await resolverPerfil(cliente, usuario.id, usuario.email || '');
      guardarPerfil(perfil);
      fijarEmpresaActiva(perfil.institutionId);
      return perfil;
    } catch (e) {
      if (e instanceof ErrorPuente && e.codigo === 'sin_perfil') {
        await salirLocal(cliente);
        olvidarPerfil();
        return null;
      }
    }
  }
  if (cacheado && cacheado.authId === usuario.id) {
    fijarEmpresaActiva(cacheado.institutionId);
    return cacheado;
  }
  return null;
}

export async function cerrarSesion() {
  if (antesDeSalir) {
    try {
      await antesDeSalir();
    } catch {
      // sign-out goes on
    }
  }
  await salirLocal(clienteBackend());
  olvidarPerfil();
  fijarEmpresaActiva(null);
}

export function cambiarEmpresa(perfil, id) {
  const empresa = perfil.institutions.find((e) => e.institution_id === id);
  if (!empresa || id === perfil.institutionId) return perfil;
  const nuevo = aPerfil({
    ...perfil,
    institutionId: id,
    institutionName: empresa.institution_name,
    role: empresa.role || perfil.role,
  });
  escribir(CLAVE_EMPRESA, id);
  guardarPerfil(nuevo);
  fijarEmpresaActiva(id);
  return nuevo;
}
