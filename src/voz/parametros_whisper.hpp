#pragma once
// The library settings of a transcription, on their own so that anything linked
// against the library (the program, the tests that compare library builds) uses
// exactly the same ones.
#include <whisper.h>

namespace skiro::voz {

// Context: CPU only, no flash attention, no token-level timestamps.
inline whisper_context_params parametros_contexto() {
  whisper_context_params p{};
  p.use_gpu = false;
  p.flash_attn = false;
  p.gpu_device = 0;
  p.dtw_token_timestamps = false;
  p.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  p.dtw_n_top = -1;
  p.dtw_aheads = {0, nullptr};
  p.dtw_mem_size = 134'217'728;
  return p;
}

// The greedy defaults with best_of 1, the language left to detection and
// nothing printed.
inline whisper_full_params ajustar_transcripcion(whisper_full_params p) {
  p.greedy.best_of = 1;
  p.language = nullptr;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  return p;
}

} // namespace skiro::voz
