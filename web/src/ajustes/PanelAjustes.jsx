import { numeroCompilacion } from '../nucleo/ajustes.js';
import SelectorIdioma from '../marco/SelectorIdioma.jsx';
import Icono from '../nucleo/Icono.jsx';

export default function PanelAjustes({
  textoChat,
  textoComun,
  textoPlano,
  perfil,
  idioma,
  paleta,
  alCambiarEmpresa,
  alSalir,
  alCambiarIdioma,
  alCambiarPaleta,
  alActivarAvisos,
  avisosActivos,
  alDiagnostico,
}) {
  return (
    <main className="panel settings" data-paridad="canales.ajustes|Ajustes">
      <h2>{textoChat('screenSettings')}</h2>
      <section data-paridad="puente.skiro.estado|Tu cuenta de Skiro">
        <h3>{textoPlano('account')}</h3>
        <p className="account">
          {perfil.displayName}
          <br />
          {perfil.email}
        </p>
        <label>
          {textoPlano('company')}
          <select value={perfil.institutionId} onChange={(e) => alCambiarEmpresa(e.target.value)}>
            {perfil.institutions.map((e) => (
              <option key={e.institution_id} value={e.institution_id}>
                {e.institution_name}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="sign-out" onClick={alSalir}>
          {textoComun('signOut')}
        </button>
      </section>
      <section>
        <h3>{textoComun('language')}</h3>
        <SelectorIdioma idioma={idioma} alCambiar={alCambiarIdioma} />
        <h3>{textoComun('theme')}</h3>
        <select value={paleta} onChange={(e) => alCambiarPaleta(e.target.value)}>
          <option value="light-default">{textoPlano('light')}</option>
          <option value="dark-default">{textoPlano('dark')}</option>
        </select>
      </section>
      <section>
        <h3>{textoPlano('notifications')}</h3>
        <p>{textoPlano('notificationsHelp')}</p>
        <button type="button" onClick={alActivarAvisos}>
          {avisosActivos ? <Icono nombre="bell-fill" /> : <Icono nombre="bell" />} {textoPlano('allowNotifications')}
        </button>
      </section>
      <section>
        <p>
          {textoPlano('version')}
          {': ver. '}
          {numeroCompilacion}
        </p>
        <button type="button" className="quiet" onClick={alDiagnostico}>
          {textoPlano('sendDiagnosis')}
        </button>
      </section>
    </main>
  );
}
