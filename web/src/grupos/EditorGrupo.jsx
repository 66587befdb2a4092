import { Ranura, useEstado, useFuncion } from '../mensajeria/Ranura.jsx';
import BuscadorPersonas from './BuscadorPersonas.jsx';
import ListaPersonas from './ListaPersonas.jsx';
import SelectorCliente from './SelectorCliente.jsx';
import { Cabecera, CampoTexto } from './Campos.jsx';
import { sel } from '../mensajeria/almacen.js';

const formulario = (s) => s;

// The group editor of the open chat: name, description, the project's client, members.
export default function EditorGrupo({ chat, t, pantallas, textoPlano }) {
  const s = useFuncion('grupos', formulario);
  const userId = useEstado(sel.userId);
  if (!chat) return null;
  const cargado = s.editorDe === chat.id;
  return (
    <main className="panel groups-panel" data-paridad="canales.grupo|Editar grupo" aria-busy={s.cargando || undefined}>
      <Cabecera titulo={t('edit_chat_title')} t={t} onCancelar={pantallas.cancelar} />
      <section className="groups-fields">
        <CampoTexto etiqueta={textoPlano('name')} valor={s.nombre} onCambio={(v) => pantallas.cambiar('nombre', v)} />
        <CampoTexto
          etiqueta={textoPlano('description')}
          valor={s.descripcion}
          multilinea
          onCambio={(v) => pantallas.cambiar('descripcion', v)}
        />
        <SelectorCliente
          clientes={s.clientes}
          valor={s.clienteElegido}
          deshabilitado={!chat.project_id}
          t={t}
          onCambio={(v) => pantallas.cambiar('clienteElegido', v)}
        />
      </section>
      <section className="groups-people">
        <h3>{textoPlano('members')}</h3>
        <BuscadorPersonas valor={s.busqueda} t={t} onCambio={pantallas.buscar} />
        <ListaPersonas
          personas={s.personas}
          userId={userId}
          elegidos={s.elegidos}
          multiple
          onElegir={pantallas.elegir}
        />
      </section>
      <Ranura nombre="PanelWhatsapp" chat={chat} t={t} />
      <div className="groups-actions">
        <button type="button" disabled={!cargado || s.ocupado} onClick={pantallas.guardarEditorGrupo}>
          {t('save')}
        </button>
        <button type="button" className="quiet" disabled={s.ocupado} onClick={pantallas.salirDelGrupo}>
          {t('edit_chat_leave_group')}
        </button>
      </div>
    </main>
  );
}
