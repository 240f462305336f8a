/* RNNoise exactly as Debian's source package has it, rnn.c's loops and all,
   under names of its own (see reference_names.h): the yardstick that the
   tests and the benchmark hold the engine's faster network against. The
   plug-in never links it. */
#ifndef TAVRIK_RNNOISE_REFERENCE_H
#define TAVRIK_RNNOISE_REFERENCE_H

#include <rnnoise.h>

#if TAVRIK_RNNOISE_REFERENCE_IS_THE_ENGINE
/* An installed RNNoise is both. */
#define tavrik_reference_rnnoise_create rnnoise_create
#define tavrik_reference_rnnoise_destroy rnnoise_destroy
#define tavrik_reference_rnnoise_process_frame rnnoise_process_frame
#else

#ifdef __cplusplus
extern "C" {
#endif

DenoiseState *tavrik_reference_rnnoise_create(RNNModel *model);
void tavrik_reference_rnnoise_destroy(DenoiseState *st);
float tavrik_reference_rnnoise_process_frame(DenoiseState *st, float *out, const float *in);

#ifdef __cplusplus
}
#endif

#endif
#endif
