// The task pieces as the messaging core draws them: each reads the tasks slice by selector
// and reaches the core through the feature's context.
import { igualSuperficial } from '../nucleo/almacen.js';
import { useEstado, useFuncion } from '../mensajeria/Ranura.jsx';
import AccionesTarea from './AccionesTarea.jsx';
import ModalMisTareas from './ModalMisTareas.jsx';
import ModalNuevaTarea from './ModalNuevaTarea.jsx';
import { sel } from '../mensajeria/almacen.js';

export const ID = 'tareas';

export function crearPiezas(ctx) {
  const fallo = () => ctx.entorno.mostrarToast?.(ctx.entorno.textos.textoComun('errorUnexpected'));
  const recargar = () => {
    const abierto = sel.chatAbierto(ctx.almacen.leer());
    if (abierto) ctx.m.cargarConversacion(abierto);
  };

  // Under a task row: the card of the task it names, while that task is in the open chat's list.
  function TarjetaTarea({ fila, perfil, chat, t, onError }) {
    const id = fila.metadata?.task_id;
    const tarea = useFuncion(
      ID,
      (s) => (id == null ? undefined : s.tareas?.find((x) => String(x.id) === String(id))),
      igualSuperficial,
    );
    if (!tarea) return null;
    const error = () => onError?.();
    return (
      <AccionesTarea
        tarea={tarea}
        perfil={perfil}
        chat={chat}
        t={t}
        onChat={() => ctx.acciones[ID].abrirChatDeTarea(tarea, chat).catch(error)}
        onChange={recargar}
        onError={error}
      />
    );
  }

  function FormularioTarea({ chat, perfil }) {
    const abierto = useFuncion(ID, (s) => s.formulario);
    const personas = useEstado(sel.personas);
    if (!abierto || !chat) return null;
    return (
      <ModalNuevaTarea
        key={abierto}
        perfil={perfil}
        chat={chat}
        personas={personas}
        t={ctx.entorno.textos}
        onCerrar={() => ctx.poner({ formulario: null })}
        onCreada={() => {
          ctx.poner({ formulario: null });
          recargar();
        }}
        onError={fallo}
      />
    );
  }

  function MisTareas({ t }) {
    const lista = useFuncion(ID, (s) => s.misTareas);
    if (!lista) return null;
    const elegir = async (tarea) => {
      const origen = sel.chats(ctx.almacen.leer()).find((c) => c.id === tarea.thread_id) ?? null;
      try {
        await ctx.acciones[ID].abrirChatDeTarea(tarea, origen);
        ctx.poner({ misTareas: null });
      } catch {
        fallo();
      }
    };
    return <ModalMisTareas tareas={lista} t={t} onElegir={elegir} onCerrar={() => ctx.poner({ misTareas: null })} />;
  }

  return { TarjetaTarea, FormularioTarea, MisTareas, fallo };
}
