// Two notes on the demo's site chat.
export default function notasDemo(datos) {
  datos.chats.find((ch) => ch.clave === 'obra').notas = ['Revisar encofrado', 'Pedir grúa'];
}
