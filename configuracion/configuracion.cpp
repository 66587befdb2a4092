/*
 * Holds the list of plug-in commands the page may call and derives the web view's policy, its
 * cross-origin patterns and the updater key from configured text. URLs pass through origen_de
 * first, so paths and queries do not reach the policy or the patterns. politica_con_hashes works
 * on the text politica_seguridad returns and depends on its exact wording. permitido bisects the
 * same table that lista_permitidos exposes, and the compiler checks that table's order.
 */
#include "configuracion/configuracion.hpp"

#include <algorithm>

#include "comun/base64.hpp"

namespace skiro::configuracion {

namespace {

// Sorted by plug-in, then command, so lookups can bisect.
// clang-format off
constexpr Permiso kPermitidos[] = {
    // core:default
    {"app", "bundle_type"}, {"app", "identifier"}, {"app", "name"}, {"app", "register_listener"},
    {"app", "remove_listener"}, {"app", "shell_version"}, {"app", "supports_multiple_windows"}, {"app", "version"},
    {"event", "emit"}, {"event", "emit_to"}, {"event", "listen"}, {"event", "unlisten"},
    {"image", "from_bytes"}, {"image", "from_path"}, {"image", "new"}, {"image", "rgba"}, {"image", "size"},
    {"menu", "append"}, {"menu", "create_default"}, {"menu", "get"}, {"menu", "insert"}, {"menu", "is_checked"},
    {"menu", "is_enabled"}, {"menu", "items"}, {"menu", "new"}, {"menu", "popup"}, {"menu", "prepend"},
    {"menu", "remove"}, {"menu", "remove_at"}, {"menu", "set_accelerator"}, {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"}, {"menu", "set_as_window_menu"}, {"menu", "set_as_windows_menu_for_nsapp"},
    {"menu", "set_checked"}, {"menu", "set_enabled"}, {"menu", "set_icon"}, {"menu", "set_text"}, {"menu", "text"},
    // notification:default
    {"notification", "batch"}, {"notification", "cancel"}, {"notification", "check_permissions"},
    {"notification", "create_channel"}, {"notification", "delete_channel"}, {"notification", "get_active"},
    {"notification", "get_pending"}, {"notification", "is_permission_granted"}, {"notification", "list_channels"},
    {"notification", "notify"}, {"notification", "permission_state"}, {"notification", "register_action_types"},
    {"notification", "register_listener"}, {"notification", "remove_active"}, {"notification", "request_permission"},
    {"notification", "show"},
    // core:default
    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"}, {"path", "join"},
    {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},
    // process:allow-restart
    {"process", "restart"},
    // core:default
    {"resources", "close"},
    {"tray", "get_by_id"}, {"tray", "new"}, {"tray", "remove_by_id"}, {"tray", "set_icon"},
    {"tray", "set_icon_as_template"}, {"tray", "set_icon_with_as_template"}, {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"}, {"tray", "set_temp_dir_path"}, {"tray", "set_title"},
    {"tray", "set_tooltip"}, {"tray", "set_visible"},
    // updater:default
    {"updater", "check"}, {"updater", "download"}, {"updater", "download_and_install"}, {"updater", "install"},
    // core:default
    {"webview", "get_all_webviews"}, {"webview", "internal_toggle_devtools"}, {"webview", "webview_position"},
    {"webview", "webview_size"},
    {"window", "activity_name"}, {"window", "available_monitors"}, {"window", "current_monitor"},
    {"window", "cursor_position"}, {"window", "get_all_windows"}, {"window", "inner_position"},
    {"window", "inner_size"}, {"window", "internal_toggle_maximize"}, {"window", "is_always_on_top"},
    {"window", "is_closable"}, {"window", "is_decorated"}, {"window", "is_enabled"}, {"window", "is_focused"},
    {"window", "is_fullscreen"}, {"window", "is_maximizable"}, {"window", "is_maximized"},
    {"window", "is_minimizable"}, {"window", "is_minimized"}, {"window", "is_resizable"}, {"window", "is_visible"},
    {"window", "monitor_from_point"}, {"window", "outer_position"}, {"window", "outer_size"},
    {"window", "primary_monitor"}, {"window", "scale_factor"}, {"window", "scene_identifier"}, {"window", "theme"},
    {"window", "title"},
};
// clang-format on

constexpr bool menor(const Permiso& a, const Permiso& b) {
  // The command decides only between entries of the same plug-in; the table, its compile-time
  // check and the search in permitido must all use this one order.
  return a.plugin != b.plugin ? a.plugin < b.plugin : a.comando < b.comando;
}

// Adding or removing a command means changing this number too, so the list cannot grow or shrink
// unnoticed.
static_assert(std::size(kPermitidos) == 113);
// The second test looks for neighbours that are not strictly ascending; finding none also rules
// out duplicates, which is_sorted alone would accept.
static_assert(std::ranges::is_sorted(kPermitidos, menor) &&
              std::ranges::adjacent_find(kPermitidos, [](const Permiso& a, const Permiso& b) {
                return !menor(a, b);
              }) == std::end(kPermitidos));

// Keeps the port, as the socket address needs it; patrones_sin_cors cuts it off for itself.
std::string_view host_de(std::string_view origen) {
  auto p = origen.find("://");
  return p == std::string_view::npos ? origen : origen.substr(p + 3);
}

}  // namespace

std::string origen_de(std::string_view url) {
  auto p = url.find("://");
  if (p == std::string_view::npos || p == 0) return {};
  auto fin = url.find_first_of("/?#", p + 3);
  return std::string(url.substr(0, fin));
}

std::vector<std::string> patrones_sin_cors(const Destinos& d) {
  std::vector<std::string> patrones;
  for (std::string_view url : {d.backend, d.api, d.asistente}) {
    const std::string origen = origen_de(url);
    // Also skips an endpoint without a scheme, for which origen_de returned an empty string.
    if (!origen.starts_with("https://") && !origen.starts_with("http://")) continue;
    std::string_view host = host_de(origen);
    // An IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
    // "[::1]". With no closing bracket, npos + 1 wraps to 0, the host becomes empty and the test
    // below drops it.
    if (host.starts_with('[')) {
      host = host.substr(0, host.find(']') + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    // A "*" in the host would widen the pattern beyond the one service.
    if (host.empty() || host.find_first_of("@*") != std::string_view::npos) continue;
    std::string patron = origen.substr(0, origen.find("://") + 3) + std::string(host) + "/*";
    if (std::ranges::find(patrones, patron) == patrones.end()) patrones.push_back(std::move(patron));
  }
  return patrones;
}

std::string politica_seguridad(const Destinos& d) {
  const std::string backend = origen_de(d.backend);
  const std::string api = origen_de(d.api);
  const std::string asistente = origen_de(d.asistente);
  const std::string sitio = origen_de(d.sitio);
  // Realtime runs over the backend's host with the socket form of its scheme.
  const std::string socket = (backend.starts_with("http://") ? "ws://" : "wss://") + std::string(host_de(backend));
  std::string p;
  p += "default-src 'self'";
  // politica_con_hashes searches for this directive letter by letter, so a change of wording here
  // must be made there as well.
  p += "; script-src 'self'";
  p += "; style-src 'self' 'unsafe-inline'";
  p += "; img-src 'self' data: blob: " + backend + " " + api + " " + sitio;
  p += "; media-src 'self' blob: " + backend + " " + api;
  p += "; connect-src 'self' ipc: " + backend + " " + socket + " " + api + " " + asistente + " " + sitio;
  p += "; font-src 'self' data:";
  return p;
}

std::string politica_con_hashes(std::string_view politica, std::span<const std::string_view> hashes) {
  constexpr std::string_view directiva = "script-src 'self'";
  std::string p(politica);
  auto pos = p.find(directiva);
  // A policy without the directive comes back unchanged, with no hashes added.
  if (pos == std::string::npos) return p;
  std::string extra;
  // Each hash brings its own leading space, so the insertion needs no other separator and an empty
  // list leaves the policy as it was.
  for (auto h : hashes) {
    extra += ' ';
    extra += h;
  }
  p.insert(pos + directiva.size(), extra);
  return p;
}

std::span<const Permiso> lista_permitidos() { return kPermitidos; }

bool permitido(std::string_view plugin, std::string_view comando) {
  // Both names must match exactly, including case; there are no wildcards or defaults, so a pair
  // absent from the table is refused.
  return std::ranges::binary_search(kPermitidos, Permiso{plugin, comando}, menor);
}

// Decodes in two layers: the outer Base64 gives the key file's text, and that text's second line
// is Base64 again. A failure at either layer gives nullopt, without saying which check failed.
std::optional<ClavePublica> decodificar_clave_publica(std::string_view clave_b64) {
  auto archivo = base64::decodificar(clave_b64, base64::Relleno::opcional);
  if (!archivo) return std::nullopt;
  std::string texto(archivo->begin(), archivo->end());
  auto fin1 = texto.find('\n');
  if (fin1 == std::string::npos || !texto.starts_with("untrusted comment: ")) return std::nullopt;
  auto fin2 = texto.find('\n', fin1 + 1);
  // The second line end must be the last character, which refuses both a file that lacks it and
  // one with a third line.
  if (fin2 == std::string::npos || fin2 + 1 != texto.size()) return std::nullopt;
  auto clave =
      base64::decodificar(std::string_view(texto).substr(fin1 + 1, fin2 - fin1 - 1), base64::Relleno::opcional);
  // The size is tested before the first two bytes are read, and it also guarantees that the copy
  // below exactly fills the array.
  if (!clave || clave->size() != 42 || (*clave)[0] != 'E' || (*clave)[1] != 'd') return std::nullopt;
  ClavePublica r;
  // The text may be moved now because the view of its second line was used up by the decoding
  // above.
  r.archivo = std::move(texto);
  std::ranges::copy(*clave, r.clave.begin());
  return r;
}

}  // namespace skiro::configuracion
