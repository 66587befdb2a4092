// For tests: a messaging core over a fresh store with the given features, and a wrapper
// that gives components what the frame gives them.
import { crearAlmacenMensajeria } from '../mensajeria/almacen.js';
import { crearTablero } from '../mensajeria/tablero.js';
import { crearMensajeria } from '../mensajeria/useMensajeria.js';
import { ProveedorMensajeria } from '../mensajeria/Ranura.jsx';

export function mensajeriaDePrueba(funciones = [], { perfil = null, textos, mostrarToast = () => {} } = {}) {
  const almacen = crearAlmacenMensajeria();
  const tablero = crearTablero(funciones);
  const entorno = { textos, mostrarToast };
  const m = crearMensajeria({ almacen, tablero, entorno });
  tablero.conectar({ almacen, m, entorno });
  almacen.poner('sesion', { perfil });
  const valor = { almacen, tablero, m };
  const Envoltura = ({ children }) => <ProveedorMensajeria value={valor}>{children}</ProveedorMensajeria>;
  return { ...valor, Envoltura };
}
