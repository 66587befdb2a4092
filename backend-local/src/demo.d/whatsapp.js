// Demo: a text of "Obra Mirador" already relayed to its WhatsApp group; "Equipo de oficina" linked
// to the suppliers' group, paused (its notice did not arrive).
export default function (datos) {
  const obra = datos.chats.find((c) => c.clave === 'obra');
  if (obra) {
    const m = obra.mensajes.find((x) => x.texto?.startsWith('Bien. Mañana a las 8'));
    if (m) m.metadata = { ...(m.metadata ?? {}), whatsapp_sent: true };
  }
  const w = (datos.whatsapp ??= {});
  w.enlaces ??= [];
  if (datos.chats.some((c) => c.clave === 'equipo') && !w.enlaces.some((e) => e.chat === 'equipo')) {
    w.enlaces.push({ chat: 'equipo', grupo: '120363049876543210@g.us', status: 'paused' });
  }
}
