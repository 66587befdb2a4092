// One transcription with the program's settings, built twice: against the library the program
// ships and against the unpatched library. Prints the encoder runs, the language and the text
// (hex, so any bytes compare exactly), one a line.
//   pasadas <module folder> <model> <wav> [language]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "voz/modulos_cpu.hpp"
#include "voz/parametros_whisper.hpp"

namespace {
std::string registro;
}

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  whisper_log_set([](ggml_log_level, const char* t, void*) { registro += t; }, nullptr);
  if (!skiro::voz::cargar_modulo_cpu(argv[1])) return 3;
  std::ifstream f(argv[3], std::ios::binary);
  const std::vector<char> wav((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<float> muestras;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
    muestras.push_back(static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) |
                                                                    (static_cast<std::uint8_t>(wav[i + 1]) << 8))) /
                       32768.0f);

  whisper_context* ctx = whisper_init_from_file_with_params(argv[2], skiro::voz::parametros_contexto());
  if (ctx == nullptr) return 4;
  auto p = skiro::voz::ajustar_transcripcion(whisper_full_default_params(WHISPER_SAMPLING_GREEDY));
  if (argc > 4) p.language = argv[4];
  if (whisper_full(ctx, p, muestras.data(), static_cast<int>(muestras.size())) != 0) return 5;
  std::string texto;
  for (int i = 0; i < whisper_full_n_segments(ctx); ++i) texto += whisper_full_get_segment_text(ctx, i);
  // The library's own count of encoder runs, from its timing report.
  registro.clear();
  whisper_print_timings(ctx);
  std::smatch m;
  if (!std::regex_search(registro, m, std::regex(R"(encode time =\s*[0-9.]+ ms /\s*([0-9]+) runs)"))) return 6;
  std::printf("%s\n%s\n", m[1].str().c_str(), whisper_lang_str(whisper_full_lang_id(ctx)));
  for (unsigned char c : texto) std::printf("%02x", c);
  std::printf("\n");
  whisper_free(ctx);
  return 0;
}
