/* Returns an RNNoise state to what rnnoise_create made of it (same model),
   without allocating: safe on the audio thread. */
#ifndef TAVRIK_RNNOISE_RESET_H
#define TAVRIK_RNNOISE_RESET_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;

void tavrik_rnnoise_reset(DenoiseState *st);

#ifdef __cplusplus
}
#endif

#endif
