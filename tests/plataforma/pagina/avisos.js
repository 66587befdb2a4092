// Fixture of the notification plug-in's end-to-end test: the page's Notification interface and
// the click listener through the real bridge; prints "RESULTADO <json>", then "CLIC <json>"
// for every click the plug-in delivers.
const puente = window.puenteTolvek;
const rechazo = async (nombre, args) => {
  try {
    await puente.invocar(nombre, args);
    return 'aceptado';
  } catch (e) {
    return String(e);
  }
};
const r = {};
r.inicial = Notification.permission;
r.concedido = await puente.invocar('plugin:notification|is_permission_granted', {});
r.pedido = await Notification.requestPermission();
r.despues = Notification.permission;
const canal = puente.canal((m) => console.log('CLIC ' + JSON.stringify(m)));
r.oyente = typeof (await puente.invocar('plugin:notification|register_listener', { event: 'actionPerformed', handler: canal }));
r.quitar = await rechazo('plugin:notification|remove_listener', { event: 'actionPerformed', channelId: 1 });
r.camello = await rechazo('plugin:notification|registerListener', { event: 'actionPerformed', handler: canal });
new Notification('Skiro Nusta', { body: 'Avisos', extra: { threadId: 'h-9' } });
console.log('RESULTADO ' + JSON.stringify(r));
