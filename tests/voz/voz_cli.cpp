// The production transcription body in a small program, for the processor
// tests: run from a folder laid out as the installed one, it loads its CPU
// module from its own folder exactly as the program does.
//   voz_cli <data folder holding ggml-base-q5_1.bin> <model digest> <wav>
// prints the module loaded ("ninguno" when none) and the reply (JSON or error
// word), one a line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "plataforma/sistema.hpp"
#include "voz/modelo.hpp"
#include "voz/modulos_cpu.hpp"
#include "voz/transcripcion.hpp"

namespace voz = skiro::voz;

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s <carpeta de datos> <huella> <wav>\n",
                 argv[0]);
    return 2;
  }
  std::ifstream f(argv[3], std::ios::binary);
  const std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(f)),
                                      std::istreambuf_iterator<char>());
  voz::EntornoTranscripcion e{voz::entorno_modelo_produccion(),
                              &voz::motor_whisper()};
  const std::filesystem::path carpeta = argv[1];
  e.modelo.carpeta = [carpeta] { return std::optional(carpeta); };
  e.modelo.huella = argv[2];
  const auto r = voz::transcribir_wav(e, wav);
  const auto exe = skiro::plataforma::ruta_ejecutable();
  const auto modulo =
      voz::cargar_modulo_cpu(exe ? exe->parent_path() : "/nonexistent");
  std::printf("%s\n%s\n", modulo ? modulo->c_str() : "ninguno",
              r ? r->dump().c_str() : r.error().c_str());
  return 0;
}
