/*
 * Performs one blocking HTTPS GET with libcurl and streams the body to the caller's callbacks. get
 * keeps a Transferencia on its stack and gives libcurl its address; the write and progress
 * callbacks record there why they stopped the transfer. Once curl_easy_perform returns, get looks
 * at those records before libcurl's own code. al_empezar receives the header at most once, ahead
 * of the first body bytes or after an empty body.
 */
#include "plataforma/http.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace skiro::plataforma::http {
namespace {

// libcurl may hand over more than one buffer's worth; the callers count "reads" of this size.
constexpr std::size_t tam_lectura = 65536;
// Fewer new bytes than this within the idle period: the transfer counts as stalled.
constexpr curl_off_t bytes_minimos_inactividad = 1024;

void iniciar_curl() {
  // call_once makes concurrent first requests wait until the global setup has finished.
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by get and the libcurl callbacks for one request. The two function pointers borrow
// get's arguments, so it must not outlive that call.
struct Transferencia {
  CURL* curl = nullptr;
  const std::function<bool(const Cabecera&)>* al_empezar = nullptr;
  const std::function<bool(std::span<const std::uint8_t>)>* recibir = nullptr;
  bool empezada = false;
  bool detenida = false;  // a callback asked to stop
  bool inactiva = false;  // the idle limit was reached
  std::chrono::steady_clock::duration inactividad{};
  // Start of the current idle window; bytes_desde is the byte count at that moment.
  std::chrono::steady_clock::time_point desde;
  curl_off_t bytes_desde = 0;
  std::exception_ptr excepcion;
  Cabecera cabecera;
};

Cabecera leer_cabecera(CURL* curl) {
  Cabecera c;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &c.estado);
  curl_off_t largo = -1;
  // libcurl reports -1 when the length is unknown, and longitud then keeps its initial value.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo) == CURLE_OK && largo >= 0)
    c.longitud = static_cast<std::uint64_t>(largo);
  return c;
}

// Exceptions must not cross libcurl's C frames: keep the first one and stop the transfer.
bool empezar(Transferencia& t) {
  // Runs for every buffer and again at the end of get, but only the first call reaches al_empezar.
  if (t.empezada) return true;
  t.empezada = true;
  t.cabecera = leer_cabecera(t.curl);
  return (*t.al_empezar)(t.cabecera);
}

// libcurl always passes 1 as the element size, so n is the byte count. Returning a different
// number makes it end the transfer with an error.
std::size_t al_escribir(char* datos, std::size_t, std::size_t n, void* usuario) {
  auto& t = *static_cast<Transferencia*>(usuario);
  try {
    if (!empezar(t)) {
      t.detenida = true;
      return 0;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(datos);
    for (std::size_t hecho = 0; hecho < n;) {
      // A buffer of 150000 bytes would reach recibir as 65536, 65536 and 18928.
      const std::size_t trozo = std::min(tam_lectura, n - hecho);
      if (!(*t.recibir)(std::span<const std::uint8_t>(p + hecho, trozo))) {
        t.detenida = true;
        return 0;
      }
      hecho += trozo;
    }
    return n;
  } catch (...) {
    t.excepcion = std::current_exception();
    t.detenida = true;
    return 0;
  }
}

// libcurl calls this at least once a second, also while nothing arrives.
int al_progresar(void* usuario, curl_off_t, curl_off_t recibidos, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transferencia*>(usuario);
  const auto ahora = std::chrono::steady_clock::now();
  // The window restarts only once 1024 bytes have gathered since it began, so a slow trickle does
  // not extend it. With a 30 s limit, 1000 bytes in 30 s count as stalled.
  if (recibidos - t.bytes_desde >= bytes_minimos_inactividad) {
    t.desde = ahora;
    t.bytes_desde = recibidos;
  } else if (ahora - t.desde >= t.inactividad) {
    t.inactiva = true;
    // A non-zero result makes libcurl abort; inactiva lets get tell this apart from a network
    // error.
    return 1;
  }
  return 0;
}

#ifdef SKIRO_PRUEBAS
// Test builds trust one more CA (a loopback test server's), on top of the system's roots.
CURLcode agregar_ca_prueba(CURL*, void* ctx_ssl, void* ruta) {
  // The store still belongs to the SSL_CTX, so it is not freed here.
  auto* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ctx_ssl));
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(static_cast<const char*>(ruta), "re"), &std::fclose);
  if (!f) return CURLE_SSL_CACERT_BADFILE;
  bool alguno = false;
  while (X509* cert = PEM_read_X509(f.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    // The store took its own reference, so this one is released.
    X509_free(cert);
    alguno = true;
  }
  // A file that yields no certificate fails the transfer.
  return alguno ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}
#endif

bool empieza_con_https(std::string_view url) {
  constexpr std::string_view https = "https://";
  if (url.size() < https.size()) return false;
  return std::equal(https.begin(), https.end(), url.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

Fallo fallo_de(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return Fallo::tiempo;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_URL_MALFORMAT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return Fallo::protocolo;
    // Everything not listed, such as name lookup, connection and TLS errors, counts as a network
    // failure.
    default: return Fallo::red;
  }
}

}  // namespace

std::expected<Cabecera, Fallo> get(std::string_view url, const Opciones& opciones,
                                   const std::function<bool(const Cabecera&)>& al_empezar,
                                   const std::function<bool(std::span<const std::uint8_t>)>& recibir) {
  // c_str() would end at an embedded null, so libcurl would request a shorter URL than the one
  // given.
  if (!empieza_con_https(url) || url.find('\0') != std::string_view::npos) return std::unexpected(Fallo::protocolo);
  iniciar_curl();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(Fallo::red);
  CURL* c = curl.get();
  const std::string url_texto(url);

  Transferencia t;
  t.curl = c;
  t.al_empezar = &al_empezar;
  t.recibir = &recibir;

  curl_easy_setopt(c, CURLOPT_URL, url_texto.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so the https restriction has to cover their targets too.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(opciones.max_redirecciones));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(tam_lectura));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opciones.tiempo_conexion.count()));
  // Zero or less sets no overall limit.
  if (opciones.tiempo_total.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opciones.tiempo_total.count()));
  if (opciones.inactividad.count() > 0) {
    t.inactividad = opciones.inactividad;
    // The clock must be set before the transfer, or the first progress call would measure from the
    // epoch of steady_clock.
    t.desde = std::chrono::steady_clock::now();
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &al_progresar);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default, so without this the idle check would never run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &al_escribir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

#ifdef SKIRO_PRUEBAS
  const char* ca = std::getenv("SKIRO_PRUEBAS_CA");
  if (ca != nullptr && *ca != '\0') {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &agregar_ca_prueba);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<char*>(ca));
  }
#endif

  const CURLcode rc = curl_easy_perform(c);
  // The order matters: a stop by a callback also leaves an error in rc, which fallo_de would
  // report as red. An exception sets detenida as well, so it is tested first.
  if (t.excepcion) std::rethrow_exception(t.excepcion);
  if (t.detenida) return std::unexpected(Fallo::abortado);
  if (t.inactiva) return std::unexpected(Fallo::tiempo);
  if (rc != CURLE_OK) return std::unexpected(fallo_de(rc));
  // An empty body never reached the write callback: the caller still sees the status once.
  if (!empezar(t)) return std::unexpected(Fallo::abortado);
  return t.cabecera;
}

}  // namespace skiro::plataforma::http
