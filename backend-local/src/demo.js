// Demo data for `make run`: two companies, their people, chats of every kind, tasks awaiting
// approval and a linked WhatsApp group.
import { modulosDe } from './extensiones.js';

export const CLAVE_DEMO = process.env.SKIRO_DEMO_CLAVE || 'Nusta-demo-2026';

// Each feature amends the demo data in its own file (demo.d/*.js), in name order.
const propias = await modulosDe('demo.d');

export function datosDemo(clave = CLAVE_DEMO, extensiones = propias) {
  const datos = datosNucleo(clave);
  for (const x of extensiones) x.ejecutar(datos, { clave });
  return datos;
}

function datosNucleo(clave) {
  const persona = (c, name, email, empresa, extra = {}) => ({
    clave: c,
    name,
    email,
    password: clave,
    empresa,
    ...extra,
  });
  return {
    empresas: [
      { clave: 'andina', name: 'Constructora Andina', projects_hub_enabled: true },
      { clave: 'lumbre', name: 'Estudio Lumbre', projects_hub_enabled: false },
    ],
    personas: [
      persona('lucia', 'Lucía Fernández', 'lucia.fernandez@andina.example', 'andina', {
        role: 'admin',
        otrasEmpresas: ['lumbre'],
      }),
      persona('martin', 'Martín Gómez', 'martin.gomez@andina.example', 'andina'),
      persona('sofia', 'Sofía Ramírez', 'sofia.ramirez@andina.example', 'andina'),
      persona('diego', 'Diego Herrera', 'diego.herrera@andina.example', 'andina'),
      persona('camila', 'Camila Rojas', 'camila.rojas@lumbre.example', 'lumbre', { role: 'admin' }),
      persona('tomas', 'Tomás Silva', 'tomas.silva@lumbre.example', 'lumbre'),
    ],
    clientes: [
      { clave: 'municipio', empresa: 'andina', name: 'Municipalidad de Cusco' },
      { clave: 'hotel', empresa: 'andina', name: 'Hotel Mirador del Valle' },
      { clave: 'editorial', empresa: 'lumbre', name: 'Editorial Quipu' },
    ],
    chats: [
      {
        clave: 'lucia-martin',
        desfaseMinutos: 35,
        empresa: 'andina',
        tipo: 'personal',
        miembros: ['lucia', 'martin'],
        mensajes: [
          { de: 'martin', texto: 'Hola Lucía, ¿revisaste los planos del segundo piso?' },
          { de: 'lucia', texto: 'Sí, esta mañana. Hay que mover la escalera medio metro.' },
          { de: 'martin', texto: 'Perfecto, se lo paso a Sofía para que ajuste el cálculo.' },
          { de: 'martin', texto: '¿Nos vemos el jueves en obra?' },
        ],
        leidoHasta: { lucia: 16, martin: 0 },
      },
      {
        clave: 'lucia-sofia',
        desfaseMinutos: 95,
        empresa: 'andina',
        tipo: 'personal',
        miembros: ['lucia', 'sofia'],
        mensajes: [
          { de: 'sofia', texto: 'Te dejé el presupuesto actualizado en la carpeta compartida.' },
          { de: 'lucia', texto: 'Gracias, lo miro después del almuerzo.' },
        ],
        leidoHasta: { lucia: 20, sofia: 0 },
      },
      {
        clave: 'obra',
        empresa: 'andina',
        tipo: 'project',
        name: 'Obra Mirador',
        description: 'Coordinación diaria de la obra del hotel',
        miembros: ['lucia', 'martin', 'sofia', 'diego'],
        creador: 'lucia',
        mensajes: [
          { de: 'diego', texto: 'Llegó el camión con el acero. Falta la factura.' },
          { de: 'sofia', texto: 'Ya la pedí al proveedor, llega hoy por correo.' },
          { de: 'lucia', texto: 'Bien. Mañana a las 8 empieza el vaciado de la losa.' },
          { de: 'martin', texto: 'Confirmo la grúa para las 7:30.' },
          { de: 'diego', texto: 'Subo fotos del encofrado en un rato.' },
        ],
        leidoHasta: { lucia: 20, martin: 0, sofia: 0, diego: 0 },
      },
      {
        clave: 'equipo',
        desfaseMinutos: 180,
        empresa: 'andina',
        tipo: 'project',
        name: 'Equipo de oficina',
        description: 'Avisos generales',
        miembros: ['lucia', 'martin', 'sofia', 'diego'],
        creador: 'martin',
        mensajes: [
          { de: 'martin', texto: 'El viernes cerramos a las 15:00 por el inventario.' },
          { de: 'sofia', texto: '¿Alguien tiene la llave del archivo?' },
        ],
        leidoHasta: { lucia: 0, martin: 0, sofia: 0, diego: 0 },
      },
      {
        clave: 'lumbre',
        desfaseMinutos: 1500,
        empresa: 'lumbre',
        tipo: 'project',
        name: 'Diseño de portada',
        miembros: ['camila', 'tomas', 'lucia'],
        creador: 'camila',
        externos: { lucia: 'andina' },
        mensajes: [
          { de: 'camila', texto: 'Lucía, te sumo para que veas la propuesta de portada.' },
          { de: 'tomas', texto: 'Subí dos variantes, la azul me convence más.' },
        ],
      },
    ],
    tareas: [
      {
        clave: 'presupuesto',
        empresa: 'andina',
        chat: 'obra',
        creador: 'lucia',
        responsable: 'sofia',
        name: 'Cerrar presupuesto de acabados',
        status: 'waiting_approval',
        requires_approval: true,
        completion_note: 'Presupuesto cerrado con dos proveedores.',
        chatPropio: 'tarea-presupuesto',
      },
      {
        clave: 'fotos',
        empresa: 'andina',
        chat: 'obra',
        creador: 'lucia',
        responsable: 'diego',
        name: 'Fotos del encofrado',
        status: 'waiting_approval',
        requires_approval: true,
        completion_note: 'Fotos subidas al chat.',
      },
      {
        clave: 'grua',
        empresa: 'andina',
        chat: 'obra',
        creador: 'martin',
        responsable: 'lucia',
        name: 'Confirmar horario de la grúa',
        status: 'pending',
      },
      {
        clave: 'planos',
        empresa: 'andina',
        chat: 'obra',
        creador: 'lucia',
        responsable: 'martin',
        name: 'Ajustar planos de la escalera',
        status: 'working',
        requires_approval: true,
      },
    ],
    whatsapp: {
      grupos: [
        { jid: '120363041234567890@g.us', empresa: 'andina', name: 'Obra Mirador - Cuadrilla' },
        { jid: '120363049876543210@g.us', empresa: 'andina', name: 'Proveedores Andina' },
      ],
      enlaces: [
        {
          chat: 'obra',
          grupo: '120363041234567890@g.us',
          personas: [
            {
              clave: 'capataz',
              display_name: 'Rubén (capataz)',
              phone_e164: '+51987654321',
              mensajes: ['Buenos días, ya estamos en obra.', 'Falta cemento para la tarde.'],
            },
            { clave: 'diego-wa', display_name: 'Diego H.', phone_e164: '+51912345678', persona: 'diego' },
          ],
        },
      ],
    },
  };
}
