import { createRoot } from 'react-dom/client';
import 'bootstrap-icons/font/bootstrap-icons.css';
import './estilos.css';
import Aplicacion from './Aplicacion.jsx';
import MarcoProtegido from './marco/MarcoProtegido.jsx';
import { sondaPrueba } from './marco/sonda.js';

createRoot(document.getElementById('root')).render(
  <MarcoProtegido>
    <Aplicacion />
  </MarcoProtegido>,
);
sondaPrueba();
