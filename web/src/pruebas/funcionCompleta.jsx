// For tests and the benchmark: a feature that fills every slot of the catalogue with a small
// marked piece, so a test can see where and in what order the core draws each one.
import { CATALOGO } from '../mensajeria/catalogo.js';
import { useFuncion } from '../mensajeria/Ranura.jsx';

export const ID_PRUEBA = 'prueba';

// Each component slot draws <i data-ranura="name">name:version</i>; the version is the slice's.
function pieza(nombre) {
  function Pieza({ fila }) {
    const version = useFuncion(ID_PRUEBA, (s) => (fila ? (s.porFila?.[fila.id] ?? s.version) : s.version));
    return (
      <i data-ranura={nombre}>
        {nombre}:{version}
      </i>
    );
  }
  Pieza.displayName = 'Pieza:' + nombre;
  return Pieza;
}

export function funcionCompleta({ llamadas = [] } = {}) {
  const ranuras = {};
  for (const [nombre, { tipo }] of Object.entries(CATALOGO)) {
    if (tipo === 'componente') ranuras[nombre] = pieza(nombre);
    else if (tipo === 'operacion' || tipo === 'evento')
      ranuras[nombre] = (...args) => {
        llamadas.push([nombre, ...args]);
      };
  }
  Object.assign(ranuras, {
    'burbuja.esMensajeWhatsApp': (fila) => fila.metadata?.source === 'whatsapp',
    'burbuja.remitenteWhatsApp': (e, fila) => `WA ${fila.sender_name}`,
    'burbuja.estaFijado': (e, fila) => e.funciones[ID_PRUEBA].fijados.includes(fila.id),
    vinculosWhatsApp: (e) => e.funciones[ID_PRUEBA].vinculos,
    filasDelChat: (e) => e.funciones[ID_PRUEBA].filas,
    conciliarAdjunto: async (fila) => fila,
    listarArchivosNube: async () => [],
  });
  // `tabla` may be changed before mounting; `ctx` is the feature's context once mounted.
  const entrada = {
    id: ID_PRUEBA,
    estadoInicial: (previo) => ({
      version: 0,
      porFila: {},
      fijados: [],
      filas: [],
      vinculos: previo?.vinculos ?? {},
      chat: null,
    }),
    cargarConversacion: async (chat) => ({ chat: chat.id }),
    ranuras: (ctx) => {
      prueba.ctx = ctx;
      return prueba.tabla;
    },
  };
  const prueba = { entrada, tabla: ranuras, ctx: null };
  return prueba;
}
