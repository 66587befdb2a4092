#pragma once
// The updater: one check of the configured release manifest, then download, minisign
// verification against the configured public key and installation of the verified installer.
// The plug-in (`plugin:updater|check`, `plugin:updater|download_and_install`) and the test
// mode both go through the functions below.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/http.hpp"
#include "plataforma/instalador.hpp"
#include "shell/ipc.hpp"

namespace skiro::shell::actualizador {

// Error texts a caller may show or write as they stand.
inline constexpr std::string_view error_manifiesto = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view error_firma = "The update's signature is not valid";
inline constexpr std::string_view error_descarga = "Could not download the update";
inline constexpr std::string_view error_instalacion = "Could not start the update's installer";
// "Download request failed with status: " followed by the HTTP status.
std::string error_estado_descarga(long estado);

// The trusted comment a release's signature must carry: the program, the version the
// manifest announces and the platform ("skiro-nusta 1.2.0 linux-x86_64"). The manifest
// itself is not signed; this binds what it announces to the signed bytes, so an older
// signed installer cannot be offered as a newer version or for another platform.
std::string comentario_firma(std::string_view version, std::string_view plataforma);

struct Configuracion {
  std::string endpoint;       // the first (only) update endpoint, HTTPS
  std::string clave_publica;  // Base64 of a minisign public-key file
  std::string version;        // the program's own semantic version
};

// What the updater asks of the system: one HTTP GET and a fresh installer file. The platform
// layer gives both; a test gives its own, so every decision here (which version is an update,
// whether the signature holds, whether the installer starts) runs without a network or a
// started process.
struct Sistema {
  std::function<decltype(plataforma::http::get)> get = plataforma::http::get;
  std::function<std::unique_ptr<plataforma::Instalador>()> preparar_instalador = plataforma::preparar_instalador;
};

// The compiled-in settings. Test builds (SKIRO_PRUEBAS) let SKIRO_PRUEBAS_ENDPOINT_ACTUALIZACION
// and SKIRO_PRUEBAS_CLAVE_ACTUALIZACION stand in for the endpoint and the key.
Configuracion configuracion();

// An update found by a check: a version greater than the program's own.
struct Actualizacion {
  std::string version;
  std::string version_actual;
  std::string notas;
  std::string fecha;  // pub_date, as the manifest gives it (may be empty)
  std::string url;    // this platform's installer, HTTPS
  std::string firma;  // Base64 of the minisign signature file of that installer
  std::string clave_publica;
};

// One GET of the endpoint with `tiempo` as the limit of the whole request (connection,
// redirects and body). Nothing when the manifest's version is not greater than ours; the
// error text is error_manifiesto for any failure (network, time-out, status, bad manifest).
std::expected<std::optional<Actualizacion>, std::string> buscar(std::chrono::milliseconds tiempo,
                                                                const Configuracion& config = configuracion(),
                                                                const Sistema& sistema = {});

// Download progress, each called on the downloading thread, in order.
struct Avance {
  std::function<void(std::optional<std::uint64_t> longitud)> al_empezar;
  std::function<void(std::size_t trozo)> al_recibir;
  std::function<void()> al_terminar;
};

// Downloads the installer, verifies its signature (its trusted comment must be
// comentario_firma(version, this platform)), makes it executable, starts it detached
// and ends the process with servicios.terminar(0): on success it does not return.
// Blocking: call it off the main thread. Returns the error text of a failed step; nothing
// unverified is ever made executable or started.
std::expected<void, std::string> instalar(const Actualizacion& actualizacion, Servicios& servicios,
                                          const Avance& avance = {}, const Sistema& sistema = {});

// The plug-in `updater`: check {timeout?: ms} → null or {body, currentVersion, date, rid,
// version}; download_and_install {rid, onEvent: channel} → Started/Progress/Finished on the
// channel, then the installation above.
std::unique_ptr<Plugin> crear_plugin();

}  // namespace skiro::shell::actualizador
