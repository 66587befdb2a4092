import Icono from '../nucleo/Icono.jsx';

export default function PantallaActualizacion({
  textoComun,
  textoPlano,
  descripcion,
  instalando,
  porcentaje,
  reemplazable,
  decision,
  mensaje,
  alInstalar,
  alBajarInstalador,
  alLuego,
}) {
  return (
    <main className={instalando ? 'center update installing' : 'center update'}>
      <Icono nombre="arrow-repeat" />
      <h1>{textoComun('update')}</h1>
      <p className="update-state">{instalando ? `${textoPlano('updating')} ${porcentaje}%` : descripcion.version}</p>
      {instalando ? <progress className="update-progress" max={100} value={porcentaje} aria-hidden="true" /> : null}
      {decision.retry ? (
        <button type="button" disabled={instalando} onClick={alInstalar}>
          {textoPlano('updateRestart')}
        </button>
      ) : null}
      {decision.installer ? (
        <>
          <p className="update-note">{textoPlano(reemplazable ? 'updateThreeFailures' : 'updateCannotReplace')}</p>
          <button type="button" onClick={alBajarInstalador}>
            {textoPlano('downloadInstaller')}
          </button>
        </>
      ) : null}
      {decision.later ? (
        <button type="button" className="quiet" onClick={alLuego}>
          {textoPlano('later')}
        </button>
      ) : null}
      {mensaje ? <p role="alert">{mensaje}</p> : null}
    </main>
  );
}
