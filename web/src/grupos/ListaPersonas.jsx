// The people of a screen with their selection controls; the user is not listed.
export default function ListaPersonas({ personas, userId, elegidos, multiple, conCorreo, nombreGrupo, onElegir }) {
  const vistas = personas.filter((p) => p.id !== userId);
  return (
    <div className="person-list" role="group">
      {vistas.map((p) => (
        <label key={p.id}>
          <input
            type={multiple ? 'checkbox' : 'radio'}
            name={multiple ? undefined : nombreGrupo}
            checked={elegidos.includes(p.id)}
            onChange={() => onElegir(p.id)}
          />
          <span className="person-name">{p.name}</span>
          {conCorreo && p.email ? (
            <>
              {' '}
              <small>{p.email}</small>
            </>
          ) : null}
        </label>
      ))}
    </div>
  );
}
