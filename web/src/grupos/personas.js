// The people lists of the two screens, built from the loads and the search answers.

// New-chat screen: the company's own people stay in their order, the other companies'
// part is replaced by the latest answer (one entry per id).
export function conExternos(lista, respuesta, empresa) {
  const propios = lista.filter((p) => p.institution_id === empresa);
  const ids = new Set(propios.map((p) => p.id));
  return propios.concat(respuesta.filter((p) => !ids.has(p.id)));
}

// Editor: an answer entry replaces the entry with its id in place; new ones are appended.
export function fusionarPorId(lista, respuesta) {
  const nueva = [...lista];
  const lugar = new Map(nueva.map((p, i) => [p.id, i]));
  for (const p of respuesta) {
    if (lugar.has(p.id)) nueva[lugar.get(p.id)] = p;
    else {
      lugar.set(p.id, nueva.length);
      nueva.push(p);
    }
  }
  return nueva;
}

// Editor: the company's users, then the members; a member who is also a company user keeps
// the user's place and takes the member's entry.
export function personasEditor(usuarios, miembros) {
  return fusionarPorId(fusionarPorId([], usuarios), miembros);
}

// Choosing: with a name (a group) the control adds or removes; without one it picks one person.
export function elegirPersona(elegidos, id, conNombre) {
  if (!conNombre) return [id];
  return elegidos.includes(id) ? elegidos.filter((x) => x !== id) : [...elegidos, id];
}
