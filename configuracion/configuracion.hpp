#pragma once
// The application's compiled-in configuration: identity, the one window, the content
// security policy, the updater's settings and the plug-in commands the page may call.
// Hosts and keys come from the settings profile chosen at configure time (perfil.hpp).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "perfil.hpp"

namespace skiro::configuracion {

inline constexpr std::string_view producto = "Skiro Nusta";
inline constexpr std::string_view version = "0.1.3";
inline constexpr std::string_view identificador = "com.dorem.skiroNusta";
inline constexpr std::string_view autores = "Ubelda";
inline constexpr std::string_view paquete = "skiro-nusta";

// Kept for parity with the packaging settings; the program serves the embedded files.
inline constexpr std::string_view servidor_desarrollo = "http://localhost:1450";
inline constexpr std::string_view carpeta_dist = "../dist";

inline constexpr std::array<std::string_view, 5> iconos = {"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

struct Ventana {
  std::string_view etiqueta;
  std::string_view url;
  std::string_view titulo;
  int ancho;
  int alto;
  int ancho_minimo;
  int alto_minimo;
  bool centrada;
};
inline constexpr Ventana ventana_principal{"main", "index.html", producto, 1200, 800, 900, 600, true};

// The names of the application's own scheme (pages) and of its command transport; the
// addresses made of them are the system's (plataforma::direcciones).
inline constexpr std::string_view esquema_app = "tolvek";
inline constexpr std::string_view esquema_ipc = "ipc";

// Updater settings: one endpoint and the minisign public key (Base64 of the key file).
inline constexpr std::array<std::string_view, 1> endpoints_actualizacion = {perfil::endpoint_actualizacion};
inline constexpr std::string_view clave_publica_actualizacion = perfil::clave_publica_actualizacion;
// The update channel an installed copy must be using, a setting of its own: the test mode
// compares the first endpoint with it, so a build shipped with a wrong endpoint is caught.
inline constexpr std::string_view canal_esperado = perfil::canal_actualizacion;

// The outside endpoints the policy names, as full URLs (only scheme and host are used).
struct Destinos {
  std::string_view backend;
  std::string_view api;
  std::string_view asistente;
  std::string_view sitio;
};
inline constexpr Destinos destinos_perfil{perfil::url_backend, perfil::api_skiro, perfil::servicio_asistente,
                                          perfil::sitio};

// "scheme://host[:port]" of a URL; empty when it has no scheme.
std::string origen_de(std::string_view url);

// The seven directives joined by "; ".
std::string politica_seguridad(const Destinos& d = destinos_perfil);

// The web view's patterns ("scheme://host/*") of the services the page calls with its own
// headers: backend, platform API and assistant. Each such call would otherwise wait a preflight
// round trip whenever its address is new (every look-up by id, every chat's first load).
// The patterns carry no port; the policy's connect-src still holds the page to the exact origins.
std::vector<std::string> patrones_sin_cors(const Destinos& d = destinos_perfil);

// The policy with `script-src` extended by the given hash sources, after 'self'.
std::string politica_con_hashes(std::string_view politica, std::span<const std::string_view> hashes);

// Plug-in commands the window "main" may call: "plugin:<name>|<command>" once the prefix is off.
struct Permiso {
  std::string_view plugin;
  std::string_view comando;
};
std::span<const Permiso> lista_permitidos();
bool permitido(std::string_view plugin, std::string_view comando);

// The updater key: Base64 (no padding) of a minisign public-key file of two lines, each
// ended by "\n", the second the Base64 of 42 bytes (algorithm "Ed", key id, Ed25519 key).
struct ClavePublica {
  std::string archivo;                 // the decoded file
  std::array<std::uint8_t, 42> clave;  // the decoded key line
};
std::optional<ClavePublica> decodificar_clave_publica(std::string_view clave_b64);

}  // namespace skiro::configuracion
