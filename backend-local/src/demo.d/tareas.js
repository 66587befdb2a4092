// Tasks in every state for the demo: besides the core's four, a finished and an abandoned one
// (so "Reactivar" shows) and one for an address outside the platform (no responsible).
export default function tareasDemo(datos) {
  datos.tareas.push(
    {
      clave: 'acero',
      empresa: 'andina',
      chat: 'obra',
      creador: 'lucia',
      responsable: 'diego',
      name: 'Recibir el acero de la losa',
      status: 'finalized',
    },
    {
      clave: 'andamio',
      empresa: 'andina',
      chat: 'obra',
      creador: 'martin',
      responsable: 'lucia',
      name: 'Alquilar un andamio extra',
      status: 'abandoned',
    },
    {
      clave: 'topografia',
      empresa: 'andina',
      chat: 'obra',
      creador: 'lucia',
      responsable: null,
      name: 'Levantamiento topográfico (estudio externo)',
      status: 'pending',
    },
  );
}
