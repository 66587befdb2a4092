/*
 * Checks the configuration module's string builders, permitted list, key decoder and profile
 * reader, plus two validation functions of the shell bridge, against literal expected values.
 * Destinos carries four service addresses into both the content security policy and the web view
 * patterns; a profile read from JSON is turned into the same struct, so one test follows that path
 * from text to policy. The tests share no mutable state and can run in any order. Policies and
 * counts are written out here, so an intended change to them has to be made in this code too.
 */
#include "configuracion/configuracion.hpp"
#include "configuracion/perfil_en_uso.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/puente.hpp"

namespace {

namespace cfg = skiro::configuracion;

TEST(Politica, SieteDirectivasEnOrden) {
  cfg::Destinos d{"https://backend.example/rest", "https://api.example", "https://asistente.example/v1/",
                  "https://sitio.example"};
  // The whole string is compared, so directive order, source order and spacing are fixed. The
  // backend alone gains a wss twin, the assistant appears just in connect-src, and the site is in
  // img-src and connect-src but not in media-src.
  EXPECT_EQ(cfg::politica_seguridad(d),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https://backend.example https://api.example https://sitio.example; "
            "media-src 'self' blob: https://backend.example https://api.example; "
            "connect-src 'self' ipc: https://backend.example wss://backend.example https://api.example "
            "https://asistente.example https://sitio.example; "
            "font-src 'self' data:");
  // The loopback profile: plain http, so realtime is plain ws on the same host and port.
  cfg::Destinos local{"http://127.0.0.1:54321", "http://127.0.0.1:54322", "http://127.0.0.1:54323",
                      "http://127.0.0.1:54324"};
  auto p = cfg::politica_seguridad(local);
  // The trailing space in the searched text matters: it proves that port 54322 ends there, with no
  // path or extra digit after it.
  EXPECT_NE(p.find("connect-src 'self' ipc: http://127.0.0.1:54321 ws://127.0.0.1:54321 http://127.0.0.1:54322 "),
            std::string::npos);
  EXPECT_FALSE(p.ends_with(";"));
  EXPECT_FALSE(p.ends_with(" "));
}

// The web view matches a pattern's host without its port: a pattern with one would never match.
TEST(Politica, PatronesSinCors) {
  struct Caso {
    cfg::Destinos d;
    std::vector<std::string> patrones;
  };
  // The vectors are compared exactly, so order and removal of duplicates count as well as content.
  // In the third case port 8443 and path /x are dropped while the IPv6 brackets stay, and the ws
  // address gives no pattern. The last case covers a wildcard host, user information before the
  // host and a missing scheme.
  const Caso casos[] = {
      {{"https://backend.example/rest", "https://api.example", "https://asistente.example/v1/",
        "https://sitio.example"},
       {"https://backend.example/*", "https://api.example/*", "https://asistente.example/*"}},
      // the loopback profile: one host on three ports is one pattern; the site is never in it
      {{"http://127.0.0.1:54321", "http://127.0.0.1:54322", "http://127.0.0.1:54323", "http://otro.example"},
       {"http://127.0.0.1/*"}},
      {{"https://[::1]:8443/x", "", "ws://raro.example", "https://sitio.example"}, {"https://[::1]/*"}},
      // nothing that is not a plain host gets a pattern
      {{"https://*.example", "https://u@api.example", "sin-esquema", ""}, {}},
  };
  // The backend address is printed on failure to tell which case broke.
  for (const auto& c : casos) EXPECT_EQ(cfg::patrones_sin_cors(c.d), c.patrones) << c.d.backend;
}

TEST(Politica, HashesTrasSelf) {
  constexpr std::string_view h[] = {"'sha256-a'", "'sha256-b'"};
  // 'self' also occurs in default-src, ahead of script-src, and in font-src after it. The hashes
  // must land in script-src alone, in the order given, so inserting after the first 'self' in the
  // text would fail.
  EXPECT_EQ(cfg::politica_con_hashes("default-src 'self'; script-src 'self'; font-src 'self'", h),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; font-src 'self'");
}

TEST(ListaPermitidos, CientoTreceComandos) {
  EXPECT_EQ(cfg::lista_permitidos().size(), 113u);
  std::map<std::string_view, int> por_plugin;
  for (const auto& p : cfg::lista_permitidos()) ++por_plugin[p.plugin];
  // Comparing the whole map also catches a plug-in that is added or missing, and a command moved
  // between plug-ins, which the total of 113 would not show. The counts below add up to that
  // total.
  EXPECT_EQ(por_plugin, (std::map<std::string_view, int>{{"app", 8},
                                                         {"event", 4},
                                                         {"image", 5},
                                                         {"menu", 22},
                                                         {"notification", 16},
                                                         {"path", 8},
                                                         {"process", 1},
                                                         {"resources", 1},
                                                         {"tray", 12},
                                                         {"updater", 4},
                                                         {"webview", 4},
                                                         {"window", 28}}));
  // The first element names std::pair because the element type is deduced from it; the bare braces
  // that follow are then converted to the same type.
  for (auto [p, c] : {std::pair{"process", "restart"},
                      {"updater", "download_and_install"},
                      {"updater", "check"},
                      {"event", "listen"},
                      {"event", "unlisten"},
                      {"notification", "register_listener"},
                      {"notification", "is_permission_granted"},
                      {"notification", "request_permission"},
                      {"notification", "notify"},
                      {"window", "title"},
                      {"app", "bundle_type"}}) {
    EXPECT_TRUE(cfg::permitido(p, c)) << p << "|" << c;
  }
  // Several of these are near misses of permitted names: camel case, a capital letter, a trailing
  // space. They fix the match as exact on both plug-in and command, with no trimming or case
  // folding.
  for (auto [p, c] : {std::pair{"process", "exit"},
                      {"notification", "remove_listener"},
                      {"notification", "registerListener"},
                      {"Process", "restart"},
                      {"process", "restart "},
                      {"", ""},
                      {"fs", "read_file"},
                      {"shell", "open"},
                      {"updater", ""}}) {
    EXPECT_FALSE(cfg::permitido(p, c)) << p << "|" << c;
  }
}

TEST(ClavePublica, DecodificaElArchivoDeMinisign) {
  // A key file of two 56-character lines: the comment naming the key id, then the key.
  std::string linea_clave = "RWQ";  // "Ed" + key id + key, Base64 of 42 bytes
  std::vector<std::uint8_t> clave = {'E', 'd'};
  // Forty bytes after "Ed" make 42. The cast wraps modulo 256, so the last one, 39 * 13 + 1 = 508,
  // is stored as 252.
  for (int i = 0; i < 40; ++i) clave.push_back(static_cast<std::uint8_t>(i * 13 + 1));
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Encodes without '=' padding: a final group of one or two bytes yields two or three characters.
  // The 42-byte key and the 114-byte file are multiples of three, so their text is the same as
  // padded Base64.
  auto b64 = [](const std::vector<std::uint8_t>& d) {
    std::string s;
    for (std::size_t i = 0; i < d.size(); i += 3) {
      std::uint32_t n = d[i] << 16 | (i + 1 < d.size() ? d[i + 1] << 8 : 0) | (i + 2 < d.size() ? d[i + 2] : 0);
      s += abc[n >> 18 & 63];
      s += abc[n >> 12 & 63];
      if (i + 1 < d.size()) s += abc[n >> 6 & 63];
      if (i + 2 < d.size()) s += abc[n & 63];
    }
    return s;
  };
  linea_clave = b64(clave);
  ASSERT_EQ(linea_clave.size(), 56u);
  std::string comentario = "untrusted comment: minisign public key: 0123456789ABCDEF";
  ASSERT_EQ(comentario.size(), 56u);
  // 56 + 1 + 56 + 1 gives 114 bytes, and Base64 turns these 38 groups of three into the 152
  // characters checked below. The key line is thus encoded twice, once by itself and once within
  // the file.
  std::string archivo = comentario + "\n" + linea_clave + "\n";
  std::string texto = b64(std::vector<std::uint8_t>(archivo.begin(), archivo.end()));
  ASSERT_EQ(texto.size(), 152u);
  auto k = cfg::decodificar_clave_publica(texto);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->archivo.size(), 114u);
  EXPECT_EQ(k->archivo, archivo);
  // This form of std::equal takes its length from the first range, so k->clave must hold at least
  // 42 bytes. They include the "Ed" prefix, not just the key proper.
  EXPECT_TRUE(std::equal(clave.begin(), clave.end(), k->clave.begin()));

  std::string sin_final = comentario + "\n" + linea_clave;
  // Among the rejected texts are one cut to 151 characters, one with a character outside the
  // alphabet, and one that decodes cleanly to 113 bytes because the file's final newline is
  // missing.
  for (const std::string& malo :
       {texto.substr(0, 151), texto + "!", b64({sin_final.begin(), sin_final.end()}), std::string("")}) {
    EXPECT_FALSE(cfg::decodificar_clave_publica(malo).has_value()) << malo;
  }
}

TEST(Configuracion, Constantes) {
  EXPECT_EQ(cfg::producto, "Skiro Nusta");
  EXPECT_EQ(cfg::version, "0.1.3");
  EXPECT_EQ(cfg::identificador, "com.dorem.skiroNusta");
  const auto& v = cfg::ventana_principal;
  EXPECT_EQ(v.etiqueta, "main");
  EXPECT_EQ(v.url, "index.html");
  EXPECT_EQ(std::tuple(v.ancho, v.alto, v.ancho_minimo, v.alto_minimo, v.centrada),
            std::tuple(1200, 800, 900, 600, true));
  // The size is asserted first because the next lines index element 0. They check the scheme and
  // the path's ending, and leave the host open.
  ASSERT_EQ(cfg::endpoints_actualizacion.size(), 1u);
  EXPECT_TRUE(cfg::endpoints_actualizacion[0].starts_with("https://"));
  EXPECT_TRUE(cfg::endpoints_actualizacion[0].ends_with("/downloads/apps/win/skiro_nusta/latest.json"));
}

TEST(Transporte, OrigenYClaveAntesDeCualquierManejador) {
  using skiro::shell::Veredicto;
  using skiro::shell::verificar_pedido;
  const std::string clave = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(verificar_pedido("tolvek://localhost", clave.c_str(), clave), Veredicto::aceptado);
  EXPECT_EQ(verificar_pedido(nullptr, clave.c_str(), clave), Veredicto::origen_ajeno);
  // The right key goes with each of these, so the refusal can come from the origin alone. A
  // trailing slash, a longer host and another letter case all fail: the origin is compared whole,
  // not by prefix.
  for (const char* o :
       {"null", "https://example.com", "tolvek://localhost/", "tolvek://localhost.evil", "TOLVEK://localhost", ""}) {
    EXPECT_EQ(verificar_pedido(o, clave.c_str(), clave), Veredicto::origen_ajeno) << o;
  }
  // Here the origin is right and the key varies: last letter in upper case, one character short
  // (31), one too many (33). A comparison that stopped at the shorter length would let the last
  // two through.
  for (const char* k : {"", "0123456789abcdef0123456789abcdeF", "0123456789abcdef0123456789abcde",
                        "0123456789abcdef0123456789abcdef0", "00000000000000000000000000000000"}) {
    EXPECT_EQ(verificar_pedido("tolvek://localhost", k, clave), Veredicto::clave_incorrecta) << k;
  }
  // A null key, like a null origin above, must give a verdict and not be dereferenced.
  EXPECT_EQ(verificar_pedido("tolvek://localhost", nullptr, clave), Veredicto::clave_incorrecta);
}

TEST(Puente, NombresDeEvento) {
  // Letters, digits, '_', '-', '/' and ':' pass; the next line shows that spaces, dots, quotes and
  // a non-ASCII letter do not.
  for (const char* n : {"tolvek_modelo_avance", "a-b/c:d_9", "X"}) EXPECT_TRUE(skiro::shell::nombre_evento_valido(n));
  for (const char* n : {"", "a b", "a.b", "a\"b", "a'b)", "ñ"}) EXPECT_FALSE(skiro::shell::nombre_evento_valido(n));
}

}  // namespace

// Test builds take a profile file at run time; a malformed one must stop the start, never
// leave the page half on the compiled-in hosts.
TEST(PerfilPrueba, LeeLasClavesDeLaPagina) {
  // Trailing slashes are stripped however many there are: one on the backend, two on the
  // assistant. The unknown key "otra" is ignored, even though its value is a number.
  auto p = cfg::leer_perfil_prueba(R"({"urlBackend": "http://127.0.0.1:40001/", "claveBackend": "k",
      "apiSkiro": "http://127.0.0.1:40002", "servicioAsistente": "http://127.0.0.1:40003//",
      "sitio": "http://127.0.0.1:40004", "urlInstaladorLinux": "http://127.0.0.1:40004/x", "otra": 1})");
  // The streamed message is evaluated just on failure, which is when p.error() may be called. The
  // assertion also guards the p-> accesses below.
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->url_backend, "http://127.0.0.1:40001");
  EXPECT_EQ(p->servicio_asistente, "http://127.0.0.1:40003");
  EXPECT_EQ(p->url_instalador_linux, "http://127.0.0.1:40004/x");
  // Same positional order as in the policy tests; swapping two fields would still compile, since
  // they are strings.
  cfg::Destinos d{p->url_backend, p->api_skiro, p->servicio_asistente, p->sitio};
  EXPECT_NE(cfg::politica_seguridad(d).find("connect-src 'self' ipc: http://127.0.0.1:40001 ws://127.0.0.1:40001 "),
            std::string::npos);
}

// The voice suite serves a small model of its own: a profile may name its address and digest;
// without them (or with only one) the compiled-in model stands.
TEST(PerfilPrueba, ModeloOpcional) {
  // Holds the required members without braces, so that optional ones can be appended. Values such
  // as "b" are accepted, so the reader does not demand the form of an address.
  const std::string base =
      R"("urlBackend": "b", "claveBackend": "k", "apiSkiro": "a", "servicioAsistente": "s", "sitio": "t",
      "urlInstaladorLinux": "u")";
  auto con =
      cfg::leer_perfil_prueba("{" + base + R"(, "urlModelo": "https://127.0.0.1:9/m.bin", "huellaModelo": "abc"})");
  ASSERT_TRUE(con) << con.error();
  EXPECT_EQ(con->url_modelo, "https://127.0.0.1:9/m.bin");
  EXPECT_EQ(con->huella_modelo, "abc");
  auto sin = cfg::leer_perfil_prueba("{" + base + "}");
  ASSERT_TRUE(sin) << sin.error();
  // A missing optional key is not an error and leaves its field empty.
  EXPECT_EQ(sin->url_modelo, "");
  EXPECT_EQ(sin->huella_modelo, "");
}

TEST(PerfilPrueba, RechazaLoQueNoSirve) {
  // Lacks urlBackend despite its name: the cases put their own version in front, or omit it to
  // provoke the error.
  const std::string completo = R"("claveBackend": "k", "apiSkiro": "a", "servicioAsistente": "s", "sitio": "t",
      "urlInstaladorLinux": "u")";
  struct Caso {
    std::string texto;
    std::string error;
  };
  // Text that is not JSON, valid JSON of another type and a truncated object share one message.
  // With a proper object, a required key that is absent, null or a number is reported by name.
  for (const auto& c : std::vector<Caso>{
           {"", "no es un objeto JSON"},
           {"[1]", "no es un objeto JSON"},
           {"{\"urlBackend\": \"http://x\", ", "no es un objeto JSON"},
           {"{" + completo + "}", "urlBackend sin valor"},
           {R"({"urlBackend": "", )" + completo + "}", "urlBackend sin valor"},
           {R"({"urlBackend": 5, )" + completo + "}", "urlBackend sin valor"},
           {R"({"urlBackend": "http://x", "claveBackend": null, "apiSkiro": "a", "servicioAsistente": "s",
                "sitio": "t", "urlInstaladorLinux": "u"})",
            "claveBackend sin valor"},
       }) {
    auto p = cfg::leer_perfil_prueba(c.texto);
    // Must come before p.error(), which requires that p holds no value. A failure here ends the
    // test, so later cases are not tried.
    ASSERT_FALSE(p) << c.texto;
    EXPECT_EQ(p.error(), c.error) << c.texto;
  }
}
