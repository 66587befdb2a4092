// The benchmarks' floor: a bare GTK window of the program's size with one WebKitGTK view set up
// as the program sets up its own (no compositing, console to standard output), painting a
// trivial page. The page reports its first drawn frame on the console as the window probe does:
// "SONDA {...}" with the time in milliseconds since the epoch and where its text shows. With an address as its argument
// it loads that page instead (a page that reports its own frame the same way).
#include <webkit2/webkit2.h>

static const char* kPagina =
    "<!doctype html><html lang=es><head><meta charset=utf-8><title>Skiro Nusta</title></head>"
    "<body><div id=root><p>Hola</p></div><script>"
    "requestAnimationFrame(() => { const cuadro = performance.timeOrigin + performance.now();"
    " const c = new MessageChannel(); c.port1.onmessage = () => console.log('SONDA ' + JSON.stringify("
    "{que: 'pagina', origen: performance.timeOrigin, cuadro, pintado: performance.timeOrigin + performance.now(),"
    " desfase: performance.timeOrigin + performance.now() - Date.now(),"
    " rect: (({left, top, width, height}) => ({x: Math.floor(left), y: Math.floor(top), ancho: Math.ceil(width),"
    " alto: Math.ceil(height)}))(document.querySelector('p').getBoundingClientRect())}));"
    " c.port2.postMessage(0); });"
    "</script></body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "ventana desnuda");
  gtk_window_set_default_size(GTK_WINDOW(w), 1200, 800);
  gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_media_stream(s, TRUE);
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
  GtkWidget* v = webkit_web_view_new_with_settings(s);
  g_object_unref(s);
  gtk_container_add(GTK_CONTAINER(w), v);
  if (argc > 1)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(v), argv[1]);
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(v), kPagina, "about:blank");
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}
