// Fixture of the updater's end-to-end test: check, then download and install through the
// real bridge; every channel message is printed as "EVENTO <json>" before the program ends.
const puente = window.puenteTolvek;
const descripcion = await puente.invocar('plugin:updater|check', { timeout: 5000 });
console.log('DESCRIPCION ' + JSON.stringify(descripcion));
const canal = puente.canal((m) => console.log('EVENTO ' + JSON.stringify(m)));
try {
  await puente.invocar('plugin:updater|download_and_install', { rid: descripcion.rid, onEvent: canal });
  console.log('VOLVIO');
} catch (e) {
  console.log('FALLO ' + JSON.stringify(String(e)));
}
