// @ts-check
// New conversations, people search, groups, their members and projects.
import { createElement } from 'react';
import textos from './textos.js';
import { crearPantallas, estadoInicial } from './pantallas.js';
import PanelNuevoChat from './PanelNuevoChat.jsx';
import EditorGrupo from './EditorGrupo.jsx';
import './grupos.css';

export default {
  id: 'grupos',
  textos,
  estadoInicial,
  ranuras: (ctx) => {
    const pantallas = crearPantallas(ctx);
    const plano = (clave) => ctx.entorno.textos?.textoPlano(clave) ?? '';
    return {
      abrirNuevoChat: pantallas.abrirNuevoChat,
      abrirEditorGrupo: pantallas.abrirEditorGrupo,
      archivarChat: pantallas.archivarChat,
      panelNuevo: (props) => createElement(PanelNuevoChat, { ...props, pantallas, textoPlano: plano }),
      panelGrupo: (props) => createElement(EditorGrupo, { ...props, pantallas, textoPlano: plano }),
    };
  },
};
