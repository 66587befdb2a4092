// Groups in the demo: "Obra Mirador" is a project chat of a client (Constructora Andina uses
// projects), and an archived Andina group shows archived chats and reopening. Estudio Lumbre
// (no projects) keeps plain groups.
export default function (datos) {
  const obra = datos.chats.find((c) => c.clave === 'obra');
  if (obra) obra.proyecto = { cliente: 'hotel', dueño: 'lucia' };
  datos.chats.push({
    clave: 'licitacion',
    desfaseMinutos: 4300,
    empresa: 'andina',
    tipo: 'project',
    name: 'Licitación 2025',
    description: 'Propuesta para la licitación municipal',
    miembros: ['lucia', 'martin', 'sofia'],
    creador: 'lucia',
    active: false,
    proyecto: { cliente: 'municipio', dueño: 'lucia' },
    mensajes: [
      { de: 'martin', texto: 'Subí la propuesta final al portal de compras.' },
      { de: 'lucia', texto: 'Perfecto. Archivo este chat hasta que salga el resultado.' },
    ],
  });
}
