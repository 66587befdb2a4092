// For tests: a messaging core over a fresh store with the given features, and a wrapper
// that gives components what the frame gives them.
import { crearAlmacenMensajeria } from '../mensajeria/almacen.js';
import { crearRegistro } from '../mensajeria/registro.js';
import { crearMensajeria } from '../mensajeria/useMensajeria.js';
import { ProveedorNucleo } from '../mensajeria/Ranura.jsx';

export function nucleoDePrueba(funciones = [], { perfil = null, textos, mostrarToast = () => {} } = {}) {
  const almacen = crearAlmacenMensajeria();
  const registro = crearRegistro(funciones);
  const entorno = { textos, mostrarToast };
  const m = crearMensajeria({ almacen, registro, entorno });
  registro.conectar({ almacen, m, entorno });
  almacen.poner('sesion', { perfil });
  const valor = { almacen, registro, m };
  const Envoltura = ({ children }) => <ProveedorNucleo value={valor}>{children}</ProveedorNucleo>;
  return { ...valor, Envoltura };
}
