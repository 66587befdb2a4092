import { useEstado, useFuncion } from '../mensajeria/Ranura.jsx';
import BuscadorPersonas from './BuscadorPersonas.jsx';
import ListaPersonas from './ListaPersonas.jsx';
import SelectorCliente from './SelectorCliente.jsx';
import { Cabecera, CampoTexto } from './Campos.jsx';
import { sel } from '../mensajeria/almacen.js';

const formulario = (s) => s;

// The new-chat screen: a personal chat with one person, or a group when a name is typed.
export default function PanelNuevoChat({ t, pantallas, textoPlano }) {
  const s = useFuncion('grupos', formulario);
  const userId = useEstado(sel.userId);
  const conNombre = s.nombre.trim() !== '';
  return (
    <main className="panel groups-panel" data-paridad="canales.nuevo|Nuevo chat">
      <Cabecera titulo={t('new_chat')} t={t} onCancelar={pantallas.cancelar} />
      <section className="groups-fields">
        <CampoTexto etiqueta={t('chat_group_name')} valor={s.nombre} onCambio={(v) => pantallas.cambiar('nombre', v)} />
        {conNombre ? (
          <>
            <CampoTexto
              etiqueta={textoPlano('description')}
              valor={s.descripcion}
              onCambio={(v) => pantallas.cambiar('descripcion', v)}
            />
            <SelectorCliente
              clientes={s.clientes}
              valor={s.clienteElegido}
              t={t}
              onCambio={(v) => pantallas.cambiar('clienteElegido', v)}
            />
          </>
        ) : null}
      </section>
      <section className="groups-people">
        <h3>{textoPlano('people')}</h3>
        <BuscadorPersonas valor={s.busqueda} t={t} onCambio={pantallas.buscar} />
        <ListaPersonas
          personas={s.personas}
          userId={userId}
          elegidos={s.elegidos}
          multiple={conNombre}
          conCorreo
          nombreGrupo="nuevo-chat-persona"
          onElegir={pantallas.elegir}
        />
      </section>
      <div className="groups-actions">
        <button type="button" disabled={!s.elegidos.length || s.ocupado} onClick={pantallas.crearChatNuevo}>
          {conNombre ? t('create_group') : t('new_chat')}
        </button>
      </div>
    </main>
  );
}
