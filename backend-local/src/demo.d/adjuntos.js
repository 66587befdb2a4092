// Demo attachments: in "Obra Mirador" a photo, a schedule, and two voice notes (one with its
// text); files to link from the cloud picker for Constructora Andina.
import { imagenObra, pdfSimple } from '../archivos-generados.js';

// Made once per process: every reset of the demo reuses the same bytes.
const una = (fn) => {
  let v;
  return () => (v ??= fn());
};
const foto = una(() => imagenObra(800, 533));
const fachada = una(() => imagenObra(640, 420));
const terreno = una(() => imagenObra(480, 320));

export default function demoAdjuntos(datos) {
  const obra = datos.chats.find((c) => c.clave === 'obra');
  if (!obra) return;
  obra.mensajes.push(
    {
      clave: 'demo-encofrado',
      de: 'diego',
      texto: '',
      adjunto: { archivo: 'encofrado.jpg', tipo: 'image/jpeg', datos: foto(), ancho: 800, alto: 533 },
    },
    {
      clave: 'demo-cronograma',
      de: 'sofia',
      texto: '📎 [Cronograma.pdf](#)',
      adjunto: {
        archivo: 'Cronograma.pdf',
        tipo: 'application/pdf',
        datos: pdfSimple('Cronograma - Obra Mirador', [
          'Semana 1: encofrado y armado de losa',
          'Semana 2: vaciado de losa',
          'Semana 3: columnas del segundo piso',
        ]),
      },
    },
    {
      clave: 'demo-nota-diego',
      de: 'diego',
      texto: '📎 [Nota de voz](#)',
      voz: {
        segundos: 6,
        transcript: 'Ya terminamos el encofrado del segundo piso. Mañana temprano revisamos las columnas con Martín.',
        transcript_lang: 'es',
      },
    },
    { clave: 'demo-nota-martin', de: 'martin', texto: '📎 [Nota de voz](#)', voz: { segundos: 4 } },
  );
  datos.archivosNube = [
    ...(datos.archivosNube ?? []),
    {
      empresa: 'andina',
      provider: 'supabase',
      file_name: 'Planos estructurales.pdf',
      mime_type: 'application/pdf',
      datos: pdfSimple('Planos estructurales', ['Losa del segundo piso', 'Escalera: eje 4']),
    },
    {
      empresa: 'andina',
      provider: 'supabase',
      file_name: 'Fachada norte.jpg',
      mime_type: 'image/jpeg',
      datos: fachada(),
    },
    {
      empresa: 'andina',
      provider: 'supabase',
      file_name: 'Presupuesto acabados.pdf',
      mime_type: 'application/pdf',
      datos: pdfSimple('Presupuesto de acabados', ['Porcelanato', 'Pintura', 'Carpinteria']),
    },
    {
      empresa: 'andina',
      provider: 'google_drive',
      file_name: 'Acta de reunión.pdf',
      mime_type: 'application/pdf',
      datos: pdfSimple('Acta de reunion', ['Acuerdos de la semana']),
    },
    {
      empresa: 'andina',
      provider: 'google_drive',
      file_name: 'Foto del terreno.jpg',
      mime_type: 'image/jpeg',
      datos: terreno(),
    },
  ];
}
