// minisign verification against signatures made by Debian's minisign with keys made now.
#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "shell/plugins/minisign.hpp"

using namespace apoyo;
namespace ms = skiro::shell::minisign;

namespace {

// The span only points into the string, so the string must outlive it; nothing is copied.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The signature file's text with one line replaced (0-based), Base64 again.
std::string con_linea(const std::string& firma_b64, std::size_t n, const std::string& linea) {
  // The input must be valid Base64, since the decoded value is used without a check.
  auto texto = *skiro::base64::decodificar(firma_b64);
  std::string s(texto.begin(), texto.end());
  std::vector<std::string> lineas;
  std::stringstream in(s);
  for (std::string l; std::getline(in, l);) lineas.push_back(l);
  lineas.at(n) = linea;
  std::string r;
  for (auto& l : lineas) r += l + "\n";
  return a_base64(r);
}

// Both key pairs are made once and shared by the suite's tests through static pointers, which only
// read them. The folder, the file and its text are new for each test, so a change to them can't
// reach the next one.
class Firmas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    claves = new ParDeClaves;
    otras = new ParDeClaves;
  }
  static void TearDownTestSuite() {
    delete claves;
    delete otras;
  }
  void SetUp() override {
    archivo = carpeta.ruta() / "instalador";
    // 25 bytes of script and 70000 of filling make 70025 bytes. Cut in pieces of 4096 that is 17
    // whole pieces and a last one of 393, so the piecewise check below also meets a short end.
    datos = "#!/bin/sh\necho instalado\n" + std::string(70000, 'x');
    escribir(archivo, datos);
  }
  static ParDeClaves* claves;
  static ParDeClaves* otras;
  CarpetaTemporal carpeta;
  fs::path archivo;
  std::string datos;
};
ParDeClaves* Firmas::claves = nullptr;
ParDeClaves* Firmas::otras = nullptr;

TEST_F(Firmas, AceptaPrehashYLegado) {
  // minisign has two forms of signature: the legacy one signs the file's bytes, the prehashed one
  // signs their BLAKE2b hash. Both have to pass, whole and in pieces.
  for (bool legado : {false, true}) {
    auto firma = claves->firmar(archivo, legado);
    auto r = ms::verificar(claves->publica_b64(), firma, bytes(datos));
    EXPECT_TRUE(r.has_value()) << "legado=" << legado << ": " << ms::texto(r.error());
    // In pieces, as a download arrives.
    auto v = ms::Verificador::crear(claves->publica_b64(), firma);
    ASSERT_TRUE(v.has_value());
    for (std::size_t i = 0; i < datos.size(); i += 4096) {
      // min keeps the last subspan within the data; a count past the end would be undefined
      // behaviour.
      v->agregar(bytes(datos).subspan(i, std::min<std::size_t>(4096, datos.size() - i)));
    }
    EXPECT_TRUE(v->terminar().has_value());
    EXPECT_EQ(v->comentario_confiable(), "firmado");
  }
}

TEST_F(Firmas, RechazaCadaAlteracion) {
  auto firma = claves->firmar(archivo);
  auto legado = claves->firmar(archivo, true);
  auto texto_firma = *skiro::base64::decodificar(firma);
  std::string lineas(texto_firma.begin(), texto_firma.end());
  // Cuts out the second line of the signature file: first everything up to the first line break
  // goes, then everything from the next one on.
  std::string linea_firma = lineas.substr(lineas.find('\n') + 1);
  linea_firma = linea_firma.substr(0, linea_firma.find('\n'));

  // The signature line re-encoded with the key id of the other key.
  auto crudo = *skiro::base64::decodificar(linea_firma);
  auto otra_pub = *skiro::base64::decodificar(otras->publica_b64());
  std::string otra_texto(otra_pub.begin(), otra_pub.end());
  // The key's 56 Base64 characters decode to 42 bytes: 2 of algorithm, 8 of key id and 32 of
  // public key.
  auto otra_clave = *skiro::base64::decodificar(otra_texto.substr(otra_texto.find('\n') + 1, 56));
  // The key id takes bytes 2 to 9 in a signature too, so the copy changes the id alone and leaves
  // the algorithm and the signature bytes. With the other key such a file gets past the comparison
  // of ids and fails on the signature; with its own key it stops at the ids.
  std::copy(otra_clave.begin() + 2, otra_clave.begin() + 10, crudo.begin() + 2);
  std::string otro_id = a_base64(std::string(crudo.begin(), crudo.end()));

  std::string volteado = datos;
  // Byte 100 lies past the 25 bytes of script, in the filling: 'x' becomes 'y' and the length
  // stays the same.
  volteado[100] = static_cast<char>(volteado[100] ^ 1);

  struct Caso {
    std::string nombre, clave, firma, datos;
    ms::Fallo esperado;
  };
  // The expected reason tells which check stops each case. An edited trusted comment leaves the
  // file's own signature good, so it has to be reported as comentario_alterado and not as
  // firma_incorrecta.
  std::vector<Caso> casos = {
      {"otra clave", otras->publica_b64(), firma, datos, ms::Fallo::otra_clave},
      {"otra clave, legado", otras->publica_b64(), legado, datos, ms::Fallo::otra_clave},
      {"id de la otra clave", otras->publica_b64(), con_linea(firma, 1, otro_id), datos, ms::Fallo::firma_incorrecta},
      {"id cambiado, clave propia", claves->publica_b64(), con_linea(firma, 1, otro_id), datos, ms::Fallo::otra_clave},
      {"un bit del archivo", claves->publica_b64(), firma, volteado, ms::Fallo::firma_incorrecta},
      {"un bit del archivo, legado", claves->publica_b64(), legado, volteado, ms::Fallo::firma_incorrecta},
      {"comentario confiable editado", claves->publica_b64(), con_linea(firma, 2, "trusted comment: firmad0"), datos,
       ms::Fallo::comentario_alterado},
      {"firma vacía", claves->publica_b64(), "", datos, ms::Fallo::firma_invalida},
      {"firma no Base64", claves->publica_b64(), "no es base64!", datos, ms::Fallo::firma_invalida},
      {"firma sin comentario confiable", claves->publica_b64(), a_base64("untrusted comment: x\n" + linea_firma + "\n"),
       datos, ms::Fallo::firma_invalida},
      {"algoritmo desconocido", claves->publica_b64(),
       con_linea(firma, 1,
                 [&] {
                   auto c = crudo;
                   // Only the second of the two algorithm bytes changes; key id and signature
                   // stay, so the refusal can only come from the algorithm.
                   c[1] = 'X';
                   return a_base64(std::string(c.begin(), c.end()));
                 }()),
       datos, ms::Fallo::firma_invalida},
      {"clave vacía", "", firma, datos, ms::Fallo::clave_invalida},
      {"clave sin comentario", a_base64(otra_texto.substr(otra_texto.find('\n') + 1)), firma, datos,
       ms::Fallo::clave_invalida},
  };
  for (auto& c : casos) {
    auto r = ms::verificar(c.clave, c.firma, bytes(c.datos));
    // A case that is accepted ends the test here, while a wrong reason only marks its case and
    // lets the rest run.
    ASSERT_FALSE(r.has_value()) << c.nombre;
    EXPECT_EQ(r.error(), c.esperado) << c.nombre;
  }
}

}  // namespace
