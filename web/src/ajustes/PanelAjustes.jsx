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
        <h3>
          <Icono nombre="person-circle" /> {textoPlano('account')}
        </h3>
        <p className="account">
          <span className="account-name">{perfil.displayName}</span>
          <br />
          <span className="account-email">{perfil.email}</span>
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
          <Icono nombre="box-arrow-right" /> {textoComun('signOut')}
        </button>
      </section>
      <section>
        <h3>
          <Icono nombre="translate" /> {textoComun('language')}
        </h3>
        <SelectorIdioma idioma={idioma} alCambiar={alCambiarIdioma} />
        <h3>
          <Icono nombre="circle-half" /> {textoComun('theme')}
        </h3>
        <select value={paleta} onChange={(e) => alCambiarPaleta(e.target.value)}>
          <option value="light-default">{textoPlano('light')}</option>
          <option value="dark-default">{textoPlano('dark')}</option>
        </select>
      </section>
      <section>
        <h3>
          <Icono nombre="bell" /> {textoPlano('notifications')}
        </h3>
        <p>{textoPlano('notificationsHelp')}</p>
        <button type="button" onClick={alActivarAvisos}>
          <Icono nombre={avisosActivos ? 'check2' : 'bell'} /> {textoPlano('allowNotifications')}
        </button>
      </section>
      <section className="version">
        <p>
          {textoPlano('version')}
          {': ver. '}
          {numeroCompilacion}
        </p>
        <button type="button" className="quiet" onClick={alDiagnostico}>
          <Icono nombre="clipboard-check" /> {textoPlano('sendDiagnosis')}
        </button>
      </section>
    </main>
  );
}
