import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { soloEscritorio } from './nucleo/ajustes.js';
import { enEscritorio } from './nucleo/puente.js';
import { elegirIdioma, guardarIdioma, textosDe } from './nucleo/textos.js';
import { mostrarToast, useToast } from './nucleo/toast.js';
import { aplicarPaleta, elegirPaleta } from './paleta/paleta.js';
import {
  cambiarEmpresa,
  cerrarSesion,
  iniciarSesion,
  perfilGuardado,
  restaurarSesion,
  salidaEnCurso,
  vigilarSesion,
} from './sesion/perfil.js';
import { registrarInstalacion } from './sesion/instalacion.js';
import { textoDeFallo, textoDeFinSesion } from './sesion/fallos.js';
import {
  useAccionesActualizacion,
  useEstadoActualizacion,
  useRevisionesActualizacion,
} from './actualizacion/useActualizacion.js';
import {
  activarAvisos,
  avisarLlegada,
  avisosGuardados,
  chatParaAviso,
  escucharLlegadas,
  registrarClicAviso,
} from './avisos/avisos.js';
import { diagnostico } from './ajustes/diagnostico.js';
import { columnaPrincipal, elegirPantalla } from './marco/pantalla.js';
import { useMensajeriaMarco } from './mensajeria/useMensajeriaMarco.jsx';
import FUNCIONES from './funciones.js';
import PantallaCarga from './marco/PantallaCarga.jsx';
import PantallaEntrada from './sesion/PantallaEntrada.jsx';
import PantallaActualizacion from './actualizacion/PantallaActualizacion.jsx';
import Riel from './marco/Riel.jsx';
import ColumnaListaVacia from './marco/ColumnaListaVacia.jsx';
import PanelBienvenida from './marco/PanelBienvenida.jsx';
import PanelAjustes from './ajustes/PanelAjustes.jsx';
import DialogoConfirmar from './marco/DialogoConfirmar.jsx';
import Toast from './marco/Toast.jsx';

// How long a cached start or a sign-in holds the shell back for the offline cache's read.
export const ESPERA_LISTA_MS = 100;
const esperarLectura = (lectura) => Promise.race([lectura, new Promise((r) => setTimeout(r, ESPERA_LISTA_MS))]);

export default function Aplicacion() {
  const [idiomaActual, setIdiomaActual] = useState(elegirIdioma);
  const { textoChat, textoComun, textoPlano } = textosDe(idiomaActual);
  const [paleta, setPaleta] = useState(elegirPaleta);
  const [perfil, setPerfil] = useState(null);
  const [ocupado, setOcupado] = useState(true);
  const [correo, setCorreo] = useState('');
  const [clave, setClave] = useState('');
  const [panelActivo, setPanelActivo] = useState('chats');
  const [avisosActivos, setAvisosActivos] = useState(avisosGuardados);
  const [preguntaSalida, setPreguntaSalida] = useState(false);
  const toast = useToast();
  const actualizacion = useEstadoActualizacion();
  const { revisionHecha, restaurarPermitido } = actualizacion;

  const idiomaRef = useRef(idiomaActual);
  idiomaRef.current = idiomaActual;

  useEffect(() => {
    aplicarPaleta(paleta);
  }, [paleta]);

  // A session that ends without the user signing out (refused renewal, user gone): back to the
  // sign-in form with the address filled in and the reason; the offline cache and its outbox
  // stay for the next sign-in. Set after each render (see mensajeriaRef below).
  const finSesionRef = useRef(() => {});
  // The renewal that goes on behind a start from the cached profile.
  const renovacionRef = useRef(null);

  useEffect(() => {
    if (!revisionHecha || !restaurarPermitido.current) return undefined;
    let vivo = true;
    const renovacion = new AbortController();
    renovacionRef.current = renovacion;
    const alCambiar = ({ perfil: nuevo, motivo }) => {
      if (!nuevo) finSesionRef.current(motivo);
      // Equal content keeps the same object: nothing downstream reloads for it.
      else setPerfil((actual) => (actual && JSON.stringify(actual) === JSON.stringify(nuevo) ? actual : nuevo));
    };
    (async () => {
      let p = null;
      let fallo = null;
      // The cached profile's offline cache is read beside the session, not after the frame.
      const previo = perfilGuardado()?.userId ?? null;
      const lectura = mensajeriaRef.current.adelantar(previo);
      try {
        p = await restaurarSesion({ alCambiar, senal: renovacion.signal });
      } catch (e) {
        fallo = e;
      }
      if (!vivo) return;
      if (previo && p?.userId !== previo) mensajeriaRef.current.adelantar(null);
      // The shell's first frame shows the cached list: its read (usually done by now) is waited
      // for a moment, and the profile is committed with its effects at once, so the list they
      // load from it is drawn with the shell instead of one frame later.
      else if (p && lectura) await esperarLectura(lectura);
      if (!vivo) return;
      flushSync(() => {
        setPerfil(p);
        setOcupado(false);
      });
      if (p) registrarInstalacion(p, idiomaRef.current);
      else if (fallo) {
        setCorreo(perfilGuardado()?.email ?? '');
        mostrarToast(textosDe(idiomaRef.current).textoComun(textoDeFallo(fallo)));
      }
      // A desktop build opened without the shell's bridge cannot keep a session safely.
      else if (soloEscritorio && !enEscritorio())
        mostrarToast(textosDe(idiomaRef.current).textoComun('errorUnexpected'));
    })();
    return () => {
      vivo = false;
      renovacion.abort();
    };
  }, [revisionHecha, restaurarPermitido]);

  useRevisionesActualizacion(actualizacion);
  const accionesActualizacion = useAccionesActualizacion(actualizacion, textoComun);

  /* ===== RANURA MENSAJERÍA: the messaging feature mounts here (see marco/ranuraMensajeria.js) ===== */
  const mensajeria = useMensajeriaMarco({
    perfil,
    idiomaActual,
    textoChat,
    textoComun,
    textoPlano,
    mostrarToast,
    panelActivo,
    setPanelActivo,
    funciones: FUNCIONES,
  });
  /* ===== FIN RANURA MENSAJERÍA ===== */

  // Notices read the list, the flag and the language of the moment through refs, so one
  // subscription per user and one click listener per page are enough.
  const mensajeriaRef = useRef(mensajeria);
  useLayoutEffect(() => {
    mensajeriaRef.current = mensajeria;
  });
  const avisosRef = useRef(avisosActivos);
  avisosRef.current = avisosActivos;

  const userId = perfil?.userId ?? null;
  useLayoutEffect(() => {
    finSesionRef.current = (motivo) => {
      if (!perfil) return;
      renovacionRef.current?.abort();
      setPreguntaSalida(false);
      setPerfil(null);
      mensajeriaRef.current.vaciar();
      setPanelActivo('chats');
      setCorreo(perfil.email ?? '');
      setClave('');
      mostrarToast(textoComun(textoDeFinSesion(motivo)));
    };
  });
  useEffect(() => (userId ? vigilarSesion((motivo) => finSesionRef.current(motivo)) : undefined), [userId]);

  useEffect(() => {
    if (!userId) return undefined;
    return escucharLlegadas((fila) => {
      const chat = chatParaAviso(fila, {
        userId,
        avisosActivos: avisosRef.current,
        oculta: document.visibilityState === 'hidden',
        chats: mensajeriaRef.current.chats,
      });
      if (chat) avisarLlegada(chat, textosDe(idiomaRef.current).textoPlano('notifications'));
    });
  }, [userId]);

  useEffect(() => {
    registrarClicAviso((threadId) => {
      const m = mensajeriaRef.current;
      const chat = m.chats.find((c) => c.id === threadId);
      if (!chat) return;
      m.abrirChat(chat);
      setPanelActivo('chats');
    });
  }, []);

  const cambiarIdioma = useCallback((codigo) => {
    setIdiomaActual(codigo);
    guardarIdioma(codigo);
  }, []);

  const alEntrar = async (c, k) => {
    mostrarToast('');
    setOcupado(true);
    try {
      const p = await iniciarSesion(c, k);
      // As at start: the user's offline cache is read first, for a moment at most, so the
      // shell's first frame shows the cached list and the list's loads leave with its commit
      // instead of after its frame.
      const lectura = mensajeriaRef.current.adelantar(p.userId);
      if (lectura) await esperarLectura(lectura);
      // Committed with its effects at once, like a restored profile: the list starts loading
      // now, not after the shell's first frame has been drawn.
      flushSync(() => {
        setPerfil(p);
        setClave('');
        setOcupado(false);
      });
      registrarInstalacion(p, idiomaActual);
    } catch (e) {
      mostrarToast(textoComun(textoDeFallo(e)));
    } finally {
      setOcupado(false);
    }
  };

  const salir = async () => {
    setPreguntaSalida(false);
    renovacionRef.current?.abort();
    // Should the program end before the sign-out is over, it is finished on this computer.
    const fin = salidaEnCurso();
    try {
      const m = mensajeriaRef.current;
      await m.prepararSalida();
      await cerrarSesion();
      setPerfil(null);
      m.vaciar();
      setPanelActivo('chats');
    } finally {
      fin();
    }
  };

  // Unsent or refused texts are lost at sign-out: ask first.
  const alSalir = () => {
    if (mensajeria.pendientesSinEnviar > 0) setPreguntaSalida(true);
    else salir();
  };

  const alCambiarEmpresa = (id) => {
    setPerfil(cambiarEmpresa(perfil, id));
    mensajeria.cerrarChat();
  };

  const alActivarAvisos = async () => {
    mostrarToast('');
    if (await activarAvisos()) setAvisosActivos(true);
    else mostrarToast(textoComun('errorPermission'));
  };

  const alDiagnostico = async () => {
    const texto = diagnostico({ ua: navigator.userAgent, idioma: idiomaActual, tema: paleta });
    try {
      await navigator.clipboard.writeText(texto);
      mostrarToast(textoPlano('diagnosisReady'));
    } catch {
      mostrarToast(textoComun('errorPermission'));
    }
  };

  const pantalla = elegirPantalla({
    revisionHecha,
    actualizacionVisible: actualizacion.visible,
    ocupado,
    perfil,
  });

  if (pantalla === 'carga') return <PantallaCarga textoChat={textoChat} />;

  if (pantalla === 'actualizacion') {
    return (
      <PantallaActualizacion
        textoComun={textoComun}
        textoPlano={textoPlano}
        descripcion={actualizacion.actualizacionPendiente}
        instalando={actualizacion.instalando}
        porcentaje={actualizacion.porcentaje}
        reemplazable={actualizacion.reemplazable}
        decision={actualizacion.decision}
        mensaje={toast}
        alInstalar={accionesActualizacion.instalar}
        alBajarInstalador={accionesActualizacion.bajarInstalador}
        alLuego={accionesActualizacion.luego}
      />
    );
  }

  if (pantalla === 'entrada') {
    return (
      <PantallaEntrada
        textoComun={textoComun}
        textoPlano={textoPlano}
        correo={correo}
        clave={clave}
        setCorreo={setCorreo}
        setClave={setClave}
        alEntrar={alEntrar}
        mensaje={toast}
        idioma={idiomaActual}
        alCambiarIdioma={cambiarIdioma}
      />
    );
  }

  const columna = columnaPrincipal({ panelActivo, chatAbierto: mensajeria.chatAbierto });
  let principal;
  if (columna === 'ajustes') {
    principal = (
      <PanelAjustes
        textoChat={textoChat}
        textoComun={textoComun}
        textoPlano={textoPlano}
        perfil={perfil}
        idioma={idiomaActual}
        paleta={paleta}
        alCambiarEmpresa={alCambiarEmpresa}
        alSalir={alSalir}
        alCambiarIdioma={cambiarIdioma}
        alCambiarPaleta={setPaleta}
        alActivarAvisos={alActivarAvisos}
        avisosActivos={avisosActivos}
        alDiagnostico={alDiagnostico}
      />
    );
  } else if (columna === 'nuevo') principal = mensajeria.panelNuevo;
  else if (columna === 'grupo') principal = mensajeria.panelGrupo;
  else if (columna === 'conversacion') principal = mensajeria.conversacion;
  if (principal == null) principal = <PanelBienvenida textoChat={textoChat} />;

  return (
    <div className="app">
      <Riel
        textoChat={textoChat}
        panelActivo={panelActivo}
        alChats={() => setPanelActivo('chats')}
        alNuevo={mensajeria.abrirNuevoChat ? () => mensajeria.abrirNuevoChat() : undefined}
        alMisTareas={mensajeria.abrirMisTareas ? () => mensajeria.abrirMisTareas() : undefined}
        alAjustes={() => setPanelActivo('settings')}
      />
      {mensajeria.columnaLista ?? <ColumnaListaVacia textoChat={textoChat} />}
      {principal}
      {mensajeria.superpuestos}
      {preguntaSalida ? (
        <DialogoConfirmar
          texto={textoPlano('signOutPending')}
          textoConfirmar={textoComun('signOut')}
          textoCancelar={textoChat('cancel')}
          alConfirmar={salir}
          alCancelar={() => setPreguntaSalida(false)}
        />
      ) : null}
      <Toast texto={toast} textoChat={textoChat} />
    </div>
  );
}
