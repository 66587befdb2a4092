#!/usr/bin/env bash
# Memory of the real program after opening 30 chats, against a bare WebKitGTK window on a
# blank page measured the same way, and its growth while messages come in
# (MEMORIA_MINUTOS, 2 here; an hour for the long run).
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
base="$build/bench/ventana-blanca"
mkdir -p "$build/bench"
if [[ ! -x $base || $0 -nt $base ]]; then
  cat > "$build/bench/ventana-blanca.c" <<'C'
#include <webkit2/webkit2.h>
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(w), 1200, 800);
  GtkWidget* v = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(w), v);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(v), "about:blank");
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}
C
  gcc -O2 -o "$base" "$build/bench/ventana-blanca.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
fi
cd "$raiz/web"
MEMORIA_MINUTOS="${MEMORIA_MINUTOS:-2}" exec bash "$raiz/scripts/entorno-grafico.sh" node bench/memoria.mjs "$build/skiro-nusta" "$base"
