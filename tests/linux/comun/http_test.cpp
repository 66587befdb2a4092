#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "plataforma/http.hpp"
#include "servidor_prueba.hpp"
#include "tests/comun/carpeta_temporal.hpp"

namespace http = skiro::plataforma::http;
namespace fs = std::filesystem;

namespace {

struct Resultado {
  std::expected<http::Cabecera, http::Fallo> r;
  std::vector<long> estados_vistos;
  std::vector<std::uint8_t> cuerpo;
  std::size_t trozo_mayor = 0;
};

class Http : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    carpeta_ = new prueba_comun::CarpetaTemporal;
    servidor_ = new skiro::prueba::ServidorHttps(*carpeta_ / "servidor");
    // 200 KiB of known bytes, so chunking and order show.
    archivo_ = new fs::path(*carpeta_ / "cuerpo.bin");
    std::vector<char> datos(200 * 1024);
    std::mt19937 gen(7);
    for (auto& c : datos) c = static_cast<char>(gen());
    std::ofstream(*archivo_, std::ios::binary).write(datos.data(), static_cast<std::streamsize>(datos.size()));
  }
  static void TearDownTestSuite() {
    delete servidor_;
    delete carpeta_;
    delete archivo_;
  }
  void SetUp() override { setenv("SKIRO_PRUEBAS_CA", servidor_->ca().c_str(), 1); }

  static Resultado pedir(const std::string& url, http::Opciones op = {}, bool seguir = true) {
    Resultado res;
    res.r = http::get(
        url, op,
        [&](const http::Cabecera& c) {
          res.estados_vistos.push_back(c.estado);
          return seguir;
        },
        [&](std::span<const std::uint8_t> d) {
          res.trozo_mayor = std::max(res.trozo_mayor, d.size());
          res.cuerpo.insert(res.cuerpo.end(), d.begin(), d.end());
          return true;
        });
    return res;
  }
  static std::string ruta_archivo(std::string_view extra = "") {
    return "/acct/modelo.bin?archivo=" + archivo_->string() + std::string(extra);
  }
  static std::vector<std::uint8_t> bytes_archivo() {
    std::ifstream f(*archivo_, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  static inline prueba_comun::CarpetaTemporal* carpeta_ = nullptr;
  static inline fs::path* archivo_ = nullptr;
  static inline skiro::prueba::ServidorHttps* servidor_ = nullptr;
};

TEST_F(Http, CuerpoCompletoEnOrdenYEnTrozosDeComoMucho64KiB) {
  const auto res = pedir(servidor_->url(ruta_archivo()));
  ASSERT_TRUE(res.r.has_value());
  EXPECT_EQ(res.r->estado, 200);
  EXPECT_EQ(res.r->longitud, 200u * 1024u);
  EXPECT_EQ(res.estados_vistos, std::vector<long>{200});
  EXPECT_EQ(res.cuerpo, bytes_archivo());
  EXPECT_LE(res.trozo_mayor, 65536u);
}

TEST_F(Http, ElEstadoFinalLlegaAntesDelCuerpoYPuedeDetenerlo) {
  const auto sigue = pedir(servidor_->url(ruta_archivo("&estado=404")));
  ASSERT_TRUE(sigue.r.has_value());
  EXPECT_EQ(sigue.r->estado, 404);
  EXPECT_EQ(sigue.cuerpo.size(), 200u * 1024u);

  const auto para = pedir(servidor_->url(ruta_archivo("&estado=500")), {}, false);
  ASSERT_FALSE(para.r.has_value());
  EXPECT_EQ(para.r.error(), http::Fallo::abortado);
  EXPECT_EQ(para.estados_vistos, std::vector<long>{500});
  EXPECT_TRUE(para.cuerpo.empty());
}

TEST_F(Http, UnCuerpoVacioTambienAnunciaSuEstadoUnaVez) {
  const auto res = pedir(servidor_->url("/vacio?estado=204"));
  ASSERT_TRUE(res.r.has_value());
  EXPECT_EQ(res.estados_vistos, std::vector<long>{204});
  const auto para = pedir(servidor_->url("/vacio?estado=404"), {}, false);
  EXPECT_EQ(para.r.error(), http::Fallo::abortado);
}

TEST_F(Http, Redirecciones) {
  struct Caso {
    std::string extra;
    std::size_t max;
    bool bien;
    http::Fallo fallo;
  };
  const Caso casos[] = {
      {"&redir=1&redir_host=127.0.0.2", 5, true, {}},
      {"&redir=5", 5, true, {}},
      {"&redir=6", 5, false, http::Fallo::protocolo},
      {"&redir=1&redir_esquema=http", 5, false, http::Fallo::protocolo},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.extra);
    http::Opciones op;
    op.max_redirecciones = c.max;
    const auto res = pedir(servidor_->url(ruta_archivo(c.extra)), op);
    ASSERT_EQ(res.r.has_value(), c.bien);
    if (c.bien) {
      EXPECT_EQ(res.r->estado, 200);
      EXPECT_EQ(res.cuerpo, bytes_archivo());
    } else {
      EXPECT_EQ(res.r.error(), c.fallo);
      EXPECT_TRUE(res.estados_vistos.empty());
    }
  }
}

TEST_F(Http, SoloHttpsNiSiquieraSePide) {
  servidor_->cuenta(true);
  for (const char* url : {"http://127.0.0.1:1/x", "ftp://127.0.0.1/x", "file:///etc/passwd", "httpsx://a", ""}) {
    SCOPED_TRACE(url);
    const auto res = pedir(url);
    ASSERT_FALSE(res.r.has_value());
    EXPECT_EQ(res.r.error(), http::Fallo::protocolo);
  }
  EXPECT_EQ(servidor_->cuenta(), 0);
}

TEST_F(Http, ConexionCortadaAntesDelLargoAnunciadoEsFalloDeRed) {
  const auto res = pedir(servidor_->url(ruta_archivo("&cortar=100000")));
  ASSERT_FALSE(res.r.has_value());
  EXPECT_EQ(res.r.error(), http::Fallo::red);
}

TEST_F(Http, SinLargoElCierreLimpioTerminaElCuerpo) {
  const auto res = pedir(servidor_->url(ruta_archivo("&sin_largo=1&limite=100000")));
  ASSERT_TRUE(res.r.has_value());
  EXPECT_FALSE(res.r->longitud.has_value());
  EXPECT_EQ(res.cuerpo.size(), 100000u);
}

TEST_F(Http, UnaTransferenciaDetenidaTerminaPorInactividad) {
  // The quiet time counts from the start of the request: it must outlast the first bytes of a
  // server on a busy machine, and end well before the server's own pause does.
  http::Opciones op;
  op.inactividad = std::chrono::seconds(5);
  const auto t0 = std::chrono::steady_clock::now();
  const auto res = pedir(servidor_->url(ruta_archivo("&pausa=70000&espera=120")), op);
  const auto tardo = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(res.r.has_value());
  EXPECT_EQ(res.r.error(), http::Fallo::tiempo);
  EXPECT_EQ(res.cuerpo.size(), 70000u);
  EXPECT_LT(tardo, std::chrono::seconds(60));
}

TEST_F(Http, SinServidorOConCertificadoNoConfiableFallaLaRed) {
  // A port that was just free: nothing listens there.
  const auto nadie = pedir("https://127.0.0.1:1/x");
  ASSERT_FALSE(nadie.r.has_value());
  EXPECT_EQ(nadie.r.error(), http::Fallo::red);

  servidor_->cuenta(true);
  unsetenv("SKIRO_PRUEBAS_CA");
  const auto extrano = pedir(servidor_->url(ruta_archivo()));
  ASSERT_FALSE(extrano.r.has_value());
  EXPECT_EQ(extrano.r.error(), http::Fallo::red);
  EXPECT_TRUE(extrano.estados_vistos.empty());
  setenv("SKIRO_PRUEBAS_CA", servidor_->ca().c_str(), 1);
  EXPECT_EQ(servidor_->cuenta(), 0);
}

TEST_F(Http, RecibirPuedeDetenerYUnaExcepcionLlegaAlQueLlama) {
  int trozos = 0;
  auto r = http::get(
      servidor_->url(ruta_archivo()), {}, [](const auto&) { return true; },
      [&](std::span<const std::uint8_t>) { return ++trozos < 2; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), http::Fallo::abortado);
  EXPECT_EQ(trozos, 2);

  EXPECT_THROW(http::get(
                   servidor_->url(ruta_archivo()), {}, [](const auto&) { return true; },
                   [](std::span<const std::uint8_t>) -> bool { throw std::runtime_error("disco"); }),
               std::runtime_error);
}

}  // namespace
