/*
 * Checks the front-end files built into the program as compressed streams, and the rules that turn
 * a request into one of them. The first tests work on the built table: they look an entry up by
 * key, decompress it and inspect the text, so a bad stream shows up there as well as in the size
 * check. The request tests use a made-up table that has keys but no data, which keeps them
 * independent of the names a build gives its files. The last test makes its own Brotli stream, to
 * show that a wrong recorded size or a cut stream is an error.
 */
#include "configuracion/activos.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "comun/base64.hpp"
#include "comun/huella.hpp"

namespace {

namespace cfg = skiro::configuracion;

// Gives the form a Content-Security-Policy uses for a hash source, single quotes included. The
// length is fixed: 8 characters of prefix, 44 of base64 for the 32-byte digest and the closing
// quote make the 53 expected below.
std::string hash_fuente(const std::vector<std::uint8_t>& d) {
  return "'sha256-" + skiro::base64::codificar(skiro::huella::sha256(d)) + "'";
}

TEST(Activos, CadaFlujoDaSuTamanoYCadaScriptSuHash) {
  const auto& t = cfg::tabla_activos();
  ASSERT_NE(cfg::buscar_activo(t, "/index.html"), nullptr);
  std::vector<std::string> hashes;
  for (const auto& a : t.activos) {
    auto plano = cfg::descomprimir(a);
    ASSERT_TRUE(plano.has_value()) << a.clave;
    EXPECT_EQ(plano->size(), a.tam_plano) << a.clave;
    if (a.clave.ends_with(".js")) hashes.push_back(hash_fuente(*plano));
  }
  ASSERT_EQ(t.hashes.size(), hashes.size());
  // Order is free here, since each recorded hash is searched for among the computed ones; only the
  // first position is pinned, further down.
  for (auto h : t.hashes) {
    EXPECT_EQ(h.size(), 53u);
    EXPECT_NE(std::ranges::find(hashes, h), hashes.end()) << h;
  }
  // The page's own module script comes first.
  auto pagina = cfg::descomprimir(*cfg::buscar_activo(t, "/index.html")).value();
  std::string html(pagina.begin(), pagina.end());
  // The search for src starts at the module script tag, so an earlier tag's src is not taken. If
  // that tag is missing, the inner find gives npos, the outer one then does too, and the assertion
  // stops the test before substr.
  auto src = html.find("src=\"", html.find("<script type=\"module\""));
  ASSERT_NE(src, std::string::npos);
  std::string principal = html.substr(src + 5, html.find('"', src + 5) - src - 5);
  EXPECT_EQ(t.hashes[0], hash_fuente(cfg::descomprimir(*cfg::buscar_activo(t, principal)).value()));
  EXPECT_EQ(t.icono.size(), 4096u);
}

// The table holds hashes of .js entries alone, so a script written into the page would have none
// to match.
TEST(Activos, LaPaginaNoTieneScriptNiEstiloEnLinea) {
  const auto& t = cfg::tabla_activos();
  auto pagina = cfg::descomprimir(*cfg::buscar_activo(t, "/index.html")).value();
  std::string html(pagina.begin(), pagina.end());
  EXPECT_NE(html.find("<html lang=\"es\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Skiro Nusta</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(html.find("<style"), std::string::npos);
  for (std::size_t p = html.find("<script"); p != std::string::npos; p = html.find("<script", p + 1)) {
    // Only the opening tag is examined, up to its '>'. The space before src= keeps an attribute
    // such as data-src= from counting, and the closing tag must follow at once.
    auto fin = html.find('>', p);
    EXPECT_NE(html.substr(p, fin - p).find(" src="), std::string::npos) << "inline script";
    EXPECT_EQ(html.compare(fin + 1, 9, "</script>"), 0) << "script with a body";
  }
}

// Every file the built page names (scripts and styles in the page, fonts and images in the
// styles, modules a script imports now or on demand) is in the table: a missing one
// would only show as a broken feature at run time.
TEST(Activos, TodoLoQueLaPaginaNombraEstaEnLaTabla) {
  const auto& t = cfg::tabla_activos();
  // "/assets/x.js", "assets/x.js" (a module list) and "./x.js" (an import between modules).
  const std::regex referencia(R"re((?:^|[^\w./-])(/?assets/|\./)([\w.-]+\.(?:js|mjs|css|woff2?|png|svg|wasm)))re");
  std::size_t vistos = 0;
  for (const auto& a : t.activos) {
    const std::string_view clave = a.clave;
    // Only text formats can name other files; fonts and images are looked up as targets but not
    // scanned.
    if (!clave.ends_with(".html") && !clave.ends_with(".js") && !clave.ends_with(".css")) continue;
    if (clave.starts_with("/prueba/")) continue;  // the test builds' own fixture pages
    const auto bytes = cfg::descomprimir(a).value();
    const std::string texto(bytes.begin(), bytes.end());
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), referencia); it != std::sregex_iterator(); ++it) {
      // Group 2 is the bare file name, without prefix or query: "/assets/a.woff2?v" gives
      // "a.woff2". The pattern refuses a word character, dot, slash or hyphen just before the
      // prefix, so "../x.js" is not read as "./x.js".
      const std::string nombre = (*it)[2];
      // "./x.js" inside /assets/ names a sibling; every other form names /assets/x.
      const std::string buscada = "/assets/" + nombre;
      EXPECT_NE(cfg::buscar_activo(t, buscada), nullptr) << clave << " names " << (*it)[0] << ", not in the table";
      ++vistos;
    }
  }
  EXPECT_GE(vistos, 5u);  // the main script, the stylesheet, the two icon fonts and a module at least
}

// The front end is six files: the page, its two scripts, the stylesheet and the icon font twice;
// the stylesheet's icon face asks for WOFF2 first, then WOFF, and both are in the table.
TEST(Activos, LaFuenteDeIconosVaEnWoff2YLuegoEnWoff) {
  const auto& t = cfg::tabla_activos();
  std::vector<std::string> propias;
  for (const auto& a : t.activos)
    if (!std::string_view(a.clave).starts_with("/prueba/")) propias.emplace_back(a.clave);
  EXPECT_EQ(propias.size(), 6u) << ::testing::PrintToString(propias);
  // Suffixes are compared at the very end of the key, so ".woff" does not also count the ".woff2"
  // file.
  auto cuenta = [&](std::string_view fin) {
    return std::ranges::count_if(propias, [&](const std::string& c) { return c.ends_with(fin); });
  };
  EXPECT_EQ(cuenta(".html"), 1);
  EXPECT_EQ(cuenta(".js"), 2);
  EXPECT_EQ(cuenta(".css"), 1);
  EXPECT_EQ(cuenta(".woff2"), 1);
  EXPECT_EQ(cuenta(".woff"), 1);

  const auto hoja = std::ranges::find_if(propias, [](const std::string& c) { return c.ends_with(".css"); });
  ASSERT_NE(hoja, propias.end());
  const auto bytes = cfg::descomprimir(*cfg::buscar_activo(t, *hoja)).value();
  const std::string css(bytes.begin(), bytes.end());
  const auto cara = css.find("font-family:bootstrap-icons");
  ASSERT_NE(cara, std::string::npos);
  // The family name sits inside its rule, so the search goes backwards to the nearest @font-face
  // and then forwards to the closing brace. Sources of another font face stay out of the check.
  const auto inicio = css.rfind("@font-face", cara);
  ASSERT_NE(inicio, std::string::npos);
  const std::string regla = css.substr(inicio, css.find('}', cara) - inicio);
  const std::regex fuente(
      R"re(url\("?/assets/([\w.-]+\.(woff2?))\?dd67030699838ea613ee6dbda90effa6"?\)\s*format\("(woff2?)"\))re");
  std::vector<std::string> formatos;
  for (auto it = std::sregex_iterator(regla.begin(), regla.end(), fuente); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[2], (*it)[3]) << (*it)[0];
    EXPECT_NE(cfg::buscar_activo(t, "/assets/" + (*it)[1].str()), nullptr) << (*it)[0];
    formatos.push_back((*it)[3]);
  }
  // Order matters: a browser takes the first source whose format it supports, so WOFF2 has to be
  // listed before WOFF.
  EXPECT_EQ(formatos, (std::vector<std::string>{"woff2", "woff"})) << regla;
}

// A table with the same shape as the built page's.
struct TablaFalsa {
  // Entries made from these keys have a null stream and zero sizes, so they serve for key lookup
  // and must not be decompressed.
  std::vector<std::string> claves = {"/assets/bootstrap-icons-X.woff",
                                     "/assets/bootstrap-icons-X.woff2",
                                     "/assets/image_compress-Y.js",
                                     "/assets/index-A.css",
                                     "/assets/index-B.js",
                                     "/index.html"};
  std::vector<cfg::Activo> activos;
  cfg::TablaActivos tabla;
  TablaFalsa() {
    for (const auto& c : claves) activos.push_back({c, nullptr, 0, 0});
    tabla.activos = activos;
  }
};

TEST(Activos, MapeoDePedidos) {
  TablaFalsa f;
  // A request loses its scheme and host, query, fragment and trailing slash, and percent escapes
  // are decoded: "/%61ssets/index-A.css" becomes "/assets/index-A.css". Whatever then matches no
  // key gets the page, including the paths with "..", which are only compared with keys.
  const std::map<std::string, std::string> casos = {
      {"tolvek://localhost", "/index.html"},
      {"tolvek://localhost/", "/index.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"tolvek://localhost/index.html?skiro-nusta-prueba=1", "/index.html"},
      {"/canales/nuevo", "/index.html"},
      {"/assets/nope.js", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/assets/index-A.css?v=1", "/assets/index-A.css"},
      {"/assets/index-A.css#x", "/assets/index-A.css"},
      {"/%61ssets/index-A.css", "/assets/index-A.css"},
      {"tolvek://localhost/assets/index-B.js", "/assets/index-B.js"},
      {"/assets/bootstrap-icons-X.woff2?dd67030699838ea613ee6dbda90effa6", "/assets/bootstrap-icons-X.woff2"},
      {"/assets/bootstrap-icons-X.woff?dd67030699838ea613ee6dbda90effa6#iefix", "/assets/bootstrap-icons-X.woff"},
      {"/assets/index-B.js/", "/assets/index-B.js"},
      {"/index", "/index.html"},
  };
  for (const auto& [pedido, clave] : casos) EXPECT_EQ(cfg::clave_para(f.tabla, pedido), clave) << pedido;
  EXPECT_TRUE(cfg::es_pagina("/index.html"));
  EXPECT_FALSE(cfg::es_pagina("/assets/index-A.css"));
  EXPECT_FALSE(cfg::es_pagina("/x.HTML"));

  // Fallbacks in order: .html, then /index.html.
  f.claves = {"/ayuda.html", "/docs/index.html", "/index.html"};
  // The entries were made from the old keys, so changing claves means building activos again and
  // then assigning it to the table.
  f.activos.clear();
  for (const auto& c : f.claves) f.activos.push_back({c, nullptr, 0, 0});
  f.tabla.activos = f.activos;
  EXPECT_EQ(cfg::clave_para(f.tabla, "/ayuda"), "/ayuda.html");
  EXPECT_EQ(cfg::clave_para(f.tabla, "/docs/"), "/docs/index.html");
  // No page at all: not found.
  f.activos.pop_back();
  // The entry just removed is "/index.html", the last fallback. The two other pages remain, but
  // neither is a fallback for "/nada".
  f.tabla.activos = f.activos;
  EXPECT_EQ(cfg::clave_para(f.tabla, "/nada"), std::nullopt);
}

TEST(Activos, TiposDeContenido) {
  EXPECT_EQ(cfg::tipo_contenido("/index.html"), "text/html");
  EXPECT_EQ(cfg::tipo_contenido("/assets/a.js"), "text/javascript");
  EXPECT_EQ(cfg::tipo_contenido("/assets/a.css"), "text/css");
  EXPECT_EQ(cfg::tipo_contenido("/assets/a.woff2"), "font/woff2");
  EXPECT_EQ(cfg::tipo_contenido("/assets/a.woff"), "font/woff");
}

TEST(Activos, FlujoQueNoDaSuTamanoEsError) {
  std::string plano(1000, 'a');
  std::vector<std::uint8_t> flujo(BrotliEncoderMaxCompressedSize(plano.size()));
  // Goes in as the buffer's capacity and comes out as the length written. The buffer keeps its
  // larger worst-case size, so the calls below pass tam and not flujo.size().
  std::size_t tam = flujo.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plano.size(),
                                    reinterpret_cast<const std::uint8_t*>(plano.data()), &tam, flujo.data()));
  EXPECT_TRUE(cfg::descomprimir({"/a", flujo.data(), tam, 1000}).has_value());
  EXPECT_FALSE(cfg::descomprimir({"/a", flujo.data(), tam, 999}).has_value());       // longer than recorded
  EXPECT_FALSE(cfg::descomprimir({"/a", flujo.data(), tam, 1001}).has_value());      // shorter than recorded
  EXPECT_FALSE(cfg::descomprimir({"/a", flujo.data(), tam - 1, 1000}).has_value());  // truncated stream
}

}  // namespace
