// Demo: two pins and reactions in "Obra Mirador"; a forwarded copy in "Equipo de oficina".
export default function (datos) {
  const chat = (clave) => datos.chats.find((c) => c.clave === clave);
  const obra = chat('obra');
  const equipo = chat('equipo');
  if (!obra || !equipo) return;
  const porTexto = (ch, inicio) => ch.mensajes.find((m) => m.texto?.startsWith(inicio));
  const losa = porTexto(obra, 'Bien. Mañana a las 8');
  const grua = porTexto(obra, 'Confirmo la grúa');
  if (!losa || !grua) return;
  losa.clave ??= 'obra-losa';
  grua.clave ??= 'obra-grua';
  obra.fijados = [...(obra.fijados ?? []), losa.clave, grua.clave];
  losa.reacciones = [
    { de: 'martin', emoji: '👍' },
    { de: 'sofia', emoji: '👍' },
    { de: 'lucia', emoji: '👍' },
    { de: 'diego', emoji: '❤️' },
    { de: 'martin', emoji: '🚧' },
  ];
  equipo.mensajes.push({ clave: 'equipo-reenvio', de: 'martin', texto: grua.texto, reenviadoDe: grua.clave });
}
