// Exactly one screen per render, in this order.
export function elegirPantalla({ revisionHecha, actualizacionVisible, ocupado, perfil }) {
  if (!revisionHecha) return 'carga';
  if (actualizacionVisible) return 'actualizacion';
  if (ocupado) return 'carga';
  if (perfil) return 'marco';
  return 'entrada';
}

export function columnaPrincipal({ panelActivo, chatAbierto }) {
  if (panelActivo === 'settings') return 'ajustes';
  if (panelActivo === 'new') return 'nuevo';
  if (panelActivo === 'group' && chatAbierto) return 'grupo';
  if (chatAbierto) return 'conversacion';
  return 'bienvenida';
}
