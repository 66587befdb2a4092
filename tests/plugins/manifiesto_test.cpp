// Release manifests and semantic-version order.
#include <gtest/gtest.h>

#include <functional>

#include "comun/tipos.hpp"
#include "shell/plugins/manifiesto.hpp"

using namespace skiro::shell::actualizador;
using skiro::json;

namespace skiro::shell::actualizador {
// GoogleTest finds PrintTo by the argument's namespace, so it has to stand in Version's own. With
// it a failed comparison shows the version's text.
void PrintTo(const Version& v, std::ostream* os) { *os << v.texto; }
}  // namespace skiro::shell::actualizador

namespace {

TEST(Version, OrdenSemantico) {
  // Each is lower than the next.
  std::vector<std::string> orden = {"0.1.2",        "0.1.3-alpha",      "0.1.3-alpha.1", "0.1.3-alpha.beta",
                                    "0.1.3-beta",   "0.1.3-beta.2",     "0.1.3-beta.11", "0.1.3-rc.1",
                                    "0.1.3",        "0.1.10",           "0.2.0",         "1.0.0",
                                    "10.0.0",       "18446744073709551615.0.0"};
  // Only neighbours are compared, 13 pairs for 14 versions. Numbers must be ordered as numbers: as
  // text, beta.11 would come before beta.2 and 0.1.10 before 0.1.3. The last entry's major number
  // is the largest that 64 bits hold.
  for (std::size_t i = 0; i + 1 < orden.size(); ++i) {
    auto a = Version::leer(orden[i]), b = Version::leer(orden[i + 1]);
    ASSERT_TRUE(a && b) << orden[i] << " " << orden[i + 1];
    EXPECT_LT(*a, *b) << orden[i] << " < " << orden[i + 1];
    EXPECT_GT(*b, *a);
  }
  // Build metadata has no part in precedence, so a version with it equals the one without.
  EXPECT_EQ(*Version::leer("0.1.3+build.7"), *Version::leer("0.1.3"));
}

TEST(Version, RechazaTextosQueNoSonVersiones) {
  // The last text has a major number that does not fit in 64 bits: it must be refused, not wrapped
  // or clamped to some other version.
  for (auto t : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                 "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.-2.3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(Version::leer(t)) << '"' << t << '"';
  }
}

// The whole manifest that the cases start from. It has two platforms so that one can be damaged
// while the requested one stays intact.
json valido() {
  return json::parse(R"({"version":"0.2.0","notes":"Mejoras","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://a.example/x","signature":"c2ln"},
                 "windows-x86_64":{"url":"https://a.example/y.exe","signature":"c2ln"}}})");
}

TEST(Manifiesto, LeeElDeEstaPlataforma) {
  auto m = leer_manifiesto(valido().dump(), "linux-x86_64");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version.texto, "0.2.0");
  EXPECT_EQ(m->notas, "Mejoras");
  EXPECT_EQ(m->fecha, "2026-12-01T10:00:00Z");
  // The two platforms differ in their url, so this shows that the entry was chosen by the
  // requested name.
  EXPECT_EQ(m->artefacto.url, "https://a.example/x");
  EXPECT_EQ(m->artefacto.firma, "c2ln");
  // Notes and date may be missing.
  auto j = valido();
  j.erase("notes");
  j.erase("pub_date");
  EXPECT_TRUE(leer_manifiesto(j.dump(), "linux-x86_64"));
}

TEST(Manifiesto, ValidaElDocumentoEntero) {
  // A case is one change to an otherwise valid manifest, so a refusal can be laid to that change
  // alone.
  struct Caso {
    const char* nombre;
    std::function<void(json&)> cambio;
  };
  // The case of the other platform damages only the windows entry while linux is asked for: one
  // bad entry refuses the whole manifest, even one that this platform would not use.
  std::vector<Caso> casos = {
      {"sin versión", [](json& j) { j.erase("version"); }},
      {"versión número", [](json& j) { j["version"] = 2; }},
      {"versión mal formada", [](json& j) { j["version"] = "2.0"; }},
      {"notas no texto", [](json& j) { j["notes"] = json::array(); }},
      {"fecha mal formada", [](json& j) { j["pub_date"] = "ayer"; }},
      {"sin plataformas", [](json& j) { j.erase("platforms"); }},
      {"plataformas vacías", [](json& j) { j["platforms"] = json::object(); }},
      {"sin esta plataforma", [](json& j) { j["platforms"].erase("linux-x86_64"); }},
      {"otra plataforma rota", [](json& j) { j["platforms"]["windows-x86_64"].erase("signature"); }},
      {"url http", [](json& j) { j["platforms"]["linux-x86_64"]["url"] = "http://a.example/x"; }},
      {"url con espacio", [](json& j) { j["platforms"]["linux-x86_64"]["url"] = "https://a.example/x y"; }},
      {"firma vacía", [](json& j) { j["platforms"]["linux-x86_64"]["signature"] = ""; }},
      {"entrada no objeto", [](json& j) { j["platforms"]["linux-x86_64"] = "https://a.example/x"; }},
  };
  for (auto& c : casos) {
    // A new copy for each case keeps one case's damage out of the next.
    auto j = valido();
    c.cambio(j);
    EXPECT_FALSE(leer_manifiesto(j.dump(), "linux-x86_64")) << c.nombre;
  }
  // The empty text and the lone brace do not parse; the other three are valid JSON but not
  // objects.
  for (auto t : {"", "null", "[]", "{", "\"0.2.0\""}) EXPECT_FALSE(leer_manifiesto(t, "linux-x86_64")) << t;
}

}  // namespace
