// The names under which the messaging core holds its state: its slices, and the values its
// actions object (ctx.m) shows beside the actions. A feature reads them through sel only.
// (web/src/mensajeria/estadoNucleo.test.js holds these lists to the core's.)
export const SECCIONES_NUCLEO = ['sesion', 'lista', 'conversacion', 'compositor', 'bandeja'];
export const VALORES_NUCLEO = [
  'chats',
  'titulos',
  'noLeidos',
  'offline',
  'busqueda',
  'soloNoLeidos',
  'verArchivados',
  'rechazados',
  'chatAbierto',
  'chatOrigen',
  'mensajes',
  'lecturas',
  'miembros',
  'personas',
  'escribiendo',
  'filtro',
  'hayMas',
  'texto',
  'respuesta',
  'confirmacion',
  'nubeOcupada',
  'versionCola',
  'chatsVisibles',
  'filas',
  'sugerencias',
  'selectores',
];
