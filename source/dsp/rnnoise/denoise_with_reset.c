/* RNNoise's denoise.c, compiled as it is, with one function added where the
   state's layout is known: a reset that needs no allocation. A host may stop
   its transport from the audio thread, and the engine must then start a
   fresh stream without the heap; rnnoise_init would leak the recurrent
   state's arrays and allocate new ones. */
#include "denoise.c"
#include "rnnoise_reset.h"

void tavrik_rnnoise_reset(DenoiseState *st) {
  RNNState rnn = st->rnn;
  memset(st, 0, sizeof(*st));
  st->rnn = rnn;
  memset(rnn.vad_gru_state, 0, sizeof(float) * rnn.model->vad_gru_size);
  memset(rnn.noise_gru_state, 0, sizeof(float) * rnn.model->noise_gru_size);
  memset(rnn.denoise_gru_state, 0, sizeof(float) * rnn.model->denoise_gru_size);
}
