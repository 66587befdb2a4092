import SelectorIdioma from '../marco/SelectorIdioma.jsx';

export default function PantallaEntrada({
  textoComun,
  textoPlano,
  correo,
  clave,
  setCorreo,
  setClave,
  alEntrar,
  mensaje,
  idioma,
  alCambiarIdioma,
}) {
  return (
    <main className="login" data-paridad="puente.skiro.conectar|Entrar con tu cuenta de Skiro">
      <div className="login-card">
        <h1>Skiro Nusta</h1>
        <p className="login-intro">{textoPlano('intro')}</p>
        <h2>{textoComun('signInTitle')}</h2>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            alEntrar(correo, clave);
          }}
        >
          <label>
            {textoComun('email')}
            <input
              type="email"
              required
              autoFocus={!correo}
              autoComplete="username"
              value={correo}
              onChange={(e) => setCorreo(e.target.value)}
            />
          </label>
          <label>
            {textoComun('password')}
            <input
              type="password"
              required
              autoFocus={!!correo}
              autoComplete="current-password"
              value={clave}
              onChange={(e) => setClave(e.target.value)}
            />
          </label>
          <button type="submit">{textoComun('signIn')}</button>
        </form>
        {mensaje ? <p role="alert">{mensaje}</p> : null}
        <SelectorIdioma idioma={idioma} alCambiar={alCambiarIdioma} etiqueta={textoComun('language')} />
      </div>
    </main>
  );
}
