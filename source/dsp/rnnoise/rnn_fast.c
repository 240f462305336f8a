/* RNNoise's network, in place of rnn.c's loops: the same weights, the same
   arithmetic, four neurons at a time.

   rnn.c sums each neuron on its own, reading its 8-bit weights a column at a
   time (a stride of three layer widths in the recurrent layers) and
   converting each one as it goes, which nothing can vectorise. Yet each row
   of weights holds consecutive neurons side by side, so here a row is read
   as it lies and four neurons (one SSE2 register) are summed at once. Every
   lane does for its neuron exactly what rnn.c does, in rnn.c's order: start
   from the bias, add weight times input for each input, then weight times
   state for each state (times the reset gate after, for the output), scale by
   WEIGHTS_SCALE, and the activations with rnn.c's table and rounding. No
   term is reassociated and no multiply is fused with its add (this file is
   compiled with -ffp-contract=off), so the result is rnn.c's to the bit on
   every SSE2 machine, under any denormal mode that both share.

   The weights are RNNoise's own rnn_data.c, compiled a second time with float
   as its weight type: the compiler converts them, they are read-only data
   that every instance shares, and nothing is built or allocated at run time.

   Models other than the built-in one (rnnoise_create with a model of its
   own) go through rnn.c's code, which is kept here under another name. */

/* rnn.c as it is: its activations, and its compute_rnn, renamed. */
#define compute_rnn rnn_c_compute_rnn
#include "rnn.c"
#undef compute_rnn

extern const struct RNNModel rnnoise_model_orig;

/* The built-in model's layers with float weights, field for field the shape
   of rnn.h's and rnn_data.h's, which rnn_data.c fills in order. */
typedef struct {
  const float *bias;
  const float *input_weights;
  int nb_inputs;
  int nb_neurons;
  int activation;
} FloatDenseLayer;

typedef struct {
  const float *bias;
  const float *input_weights;
  const float *recurrent_weights;
  int nb_inputs;
  int nb_neurons;
  int activation;
} FloatGRULayer;

struct FloatRNNModel {
  int input_dense_size;
  const FloatDenseLayer *input_dense;
  int vad_gru_size;
  const FloatGRULayer *vad_gru;
  int noise_gru_size;
  const FloatGRULayer *noise_gru;
  int denoise_gru_size;
  const FloatGRULayer *denoise_gru;
  int denoise_output_size;
  const FloatDenseLayer *denoise_output;
  int vad_output_size;
  const FloatDenseLayer *vad_output;
};

#define rnn_weight float
#define DenseLayer FloatDenseLayer
#define GRULayer FloatGRULayer
#define RNNModel FloatRNNModel
#define rnnoise_model_orig tavrik_rnnoise_float_model
#include "rnn_data.c"
#undef rnn_weight
#undef DenseLayer
#undef GRULayer
#undef RNNModel
#undef rnnoise_model_orig

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

/* Neurons summed in registers at once: six SSE2 vectors. Every recurrent
   layer of the built-in model is a multiple of it wide, gate by gate. */
#define TILE 24

_Static_assert(sizeof(vad_gru_bias) % (3 * TILE * sizeof(float)) == 0, "vad_gru's width is not a multiple of the tile");
_Static_assert(sizeof(noise_gru_bias) % (3 * TILE * sizeof(float)) == 0, "noise_gru's width is not a multiple of the tile");
_Static_assert(sizeof(denoise_gru_bias) % (3 * TILE * sizeof(float)) == 0, "denoise_gru's width is not a multiple of the tile");

/* sum[0..TILE) += weights[j*stride + 0..TILE) * x[j], j = 0, 1, ... n-1, in turn. */
static void accumulate_tile(float *sum, const float *weights, int stride, const float *x, int n)
{
  int j;
  __m128 s0 = _mm_loadu_ps(sum), s1 = _mm_loadu_ps(sum + 4), s2 = _mm_loadu_ps(sum + 8);
  __m128 s3 = _mm_loadu_ps(sum + 12), s4 = _mm_loadu_ps(sum + 16), s5 = _mm_loadu_ps(sum + 20);
  for (j = 0; j < n; j++) {
    const float *w = weights + j*stride;
    const __m128 xj = _mm_set1_ps(x[j]);
    s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(w), xj));
    s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(w + 4), xj));
    s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_loadu_ps(w + 8), xj));
    s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_loadu_ps(w + 12), xj));
    s4 = _mm_add_ps(s4, _mm_mul_ps(_mm_loadu_ps(w + 16), xj));
    s5 = _mm_add_ps(s5, _mm_mul_ps(_mm_loadu_ps(w + 20), xj));
  }
  _mm_storeu_ps(sum, s0); _mm_storeu_ps(sum + 4, s1); _mm_storeu_ps(sum + 8, s2);
  _mm_storeu_ps(sum + 12, s3); _mm_storeu_ps(sum + 16, s4); _mm_storeu_ps(sum + 20, s5);
}

/* The same with the reset gate: sum += (weight * state[j]) * r[j], rnn.c's
   weight*state*r, multiplied left to right. */
static void accumulate_tile_gated(float *sum, const float *weights, int stride, const float *state, const float *r, int n)
{
  int j;
  __m128 s0 = _mm_loadu_ps(sum), s1 = _mm_loadu_ps(sum + 4), s2 = _mm_loadu_ps(sum + 8);
  __m128 s3 = _mm_loadu_ps(sum + 12), s4 = _mm_loadu_ps(sum + 16), s5 = _mm_loadu_ps(sum + 20);
  for (j = 0; j < n; j++) {
    const float *w = weights + j*stride;
    const __m128 sj = _mm_set1_ps(state[j]);
    const __m128 rj = _mm_set1_ps(r[j]);
    s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(w), sj), rj));
    s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(w + 4), sj), rj));
    s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(w + 8), sj), rj));
    s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(w + 12), sj), rj));
    s4 = _mm_add_ps(s4, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(w + 16), sj), rj));
    s5 = _mm_add_ps(s5, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(w + 20), sj), rj));
  }
  _mm_storeu_ps(sum, s0); _mm_storeu_ps(sum + 4, s1); _mm_storeu_ps(sum + 8, s2);
  _mm_storeu_ps(sum + 12, s3); _mm_storeu_ps(sum + 16, s4); _mm_storeu_ps(sum + 20, s5);
}

/* rnn.c's tansig_approx on four values: the same table, index and
   correction, each step rounded as rnn.c rounds it. */
static __m128 tansig4(__m128 x)
{
  const __m128 one = _mm_set1_ps(1.f);
  const __m128 sign_bit = _mm_set1_ps(-0.f);
  /* !(x<8) first, as rnn.c tests it, so that NaN gives 1 */
  const __m128 high = _mm_cmpnlt_ps(x, _mm_set1_ps(8.f));
  const __m128 low = _mm_andnot_ps(high, _mm_cmpngt_ps(x, _mm_set1_ps(-8.f)));
  const __m128 saturated = _mm_or_ps(high, low);
  const __m128 negative = _mm_and_ps(_mm_cmplt_ps(x, _mm_setzero_ps()), sign_bit);
  /* |x|, and 0 where the table is not read, so that every index stays in it */
  __m128 a = _mm_andnot_ps(saturated, _mm_andnot_ps(sign_bit, x));
  /* floor(.5f+25*x) of a value from 0.5 to 200.5: its truncation */
  const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_set1_ps(.5f), _mm_mul_ps(_mm_set1_ps(25.f), a)));
  int index[4];
  __m128 y, dy;
  a = _mm_sub_ps(a, _mm_mul_ps(_mm_set1_ps(.04f), _mm_cvtepi32_ps(i)));
  _mm_storeu_si128((__m128i *) index, i);
  y = _mm_setr_ps(tansig_table[index[0]], tansig_table[index[1]], tansig_table[index[2]], tansig_table[index[3]]);
  dy = _mm_sub_ps(one, _mm_mul_ps(y, y));
  /* y + x*dy*(1 - y*x) */
  y = _mm_add_ps(y, _mm_mul_ps(_mm_mul_ps(a, dy), _mm_sub_ps(one, _mm_mul_ps(y, a))));
  y = _mm_xor_ps(y, negative);
  return _mm_or_ps(_mm_andnot_ps(saturated, y),
                   _mm_or_ps(_mm_and_ps(high, one), _mm_and_ps(low, _mm_set1_ps(-1.f))));
}

/* rnn.c's sigmoid_approx: (float)(.5 + .5*tansig_approx(.5f*x)), in double
   as there. */
static __m128 sigmoid4(__m128 x)
{
  const __m128 t = tansig4(_mm_mul_ps(_mm_set1_ps(.5f), x));
  const __m128d half = _mm_set1_pd(.5);
  const __m128d lo = _mm_add_pd(half, _mm_mul_pd(half, _mm_cvtps_pd(t)));
  const __m128d hi = _mm_add_pd(half, _mm_mul_pd(half, _mm_cvtps_pd(_mm_movehl_ps(t, t))));
  return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

/* rnn.c's relu: x < 0 ? 0 : x */
static __m128 relu4(__m128 x)
{
  return _mm_andnot_ps(_mm_cmplt_ps(x, _mm_setzero_ps()), x);
}

static __m128 activate4(__m128 x, int activation)
{
  if (activation == ACTIVATION_SIGMOID) return sigmoid4(x);
  if (activation == ACTIVATION_TANH) return tansig4(x);
  return relu4(x);
}

static float activate(float x, int activation)
{
  if (activation == ACTIVATION_SIGMOID) return sigmoid_approx(x);
  if (activation == ACTIVATION_TANH) return tansig_approx(x);
  return relu(x);
}

/* out[i] = activation(WEIGHTS_SCALE*sum[i]) */
static void scale_and_activate(float *out, const float *sum, int n, int activation)
{
  int i = 0;
  const __m128 scale = _mm_set1_ps(WEIGHTS_SCALE);
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(out + i, activate4(_mm_mul_ps(scale, _mm_loadu_ps(sum + i)), activation));
  for (; i < n; i++)
    out[i] = activate(WEIGHTS_SCALE*sum[i], activation);
}

static void compute_dense_fast(const FloatDenseLayer *layer, float *output, const float *input)
{
  const int M = layer->nb_inputs;
  const int N = layer->nb_neurons;
  float sum[MAX_NEURONS];
  int i = 0, j;
  for (; i + TILE <= N; i += TILE) {
    for (j = 0; j < TILE; j++) sum[i + j] = layer->bias[i + j];
    accumulate_tile(sum + i, layer->input_weights + i, N, input, M);
  }
  for (; i + 4 <= N; i += 4) {
    __m128 s = _mm_setr_ps(layer->bias[i], layer->bias[i + 1], layer->bias[i + 2], layer->bias[i + 3]);
    for (j = 0; j < M; j++)
      s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(layer->input_weights + j*N + i), _mm_set1_ps(input[j])));
    _mm_storeu_ps(sum + i, s);
  }
  for (; i < N; i++) {
    float s = layer->bias[i];
    for (j = 0; j < M; j++)
      s += layer->input_weights[j*N + i]*input[j];
    sum[i] = s;
  }
  scale_and_activate(output, sum, N, layer->activation);
}

static void compute_gru_fast(const FloatGRULayer *gru, float *state, const float *input)
{
  const int M = gru->nb_inputs;
  const int N = gru->nb_neurons;
  const int stride = 3*N;
  float sum[3*MAX_NEURONS];
  float z[MAX_NEURONS];
  float r[MAX_NEURONS];
  float h[MAX_NEURONS];
  int i;

  for (i = 0; i < 3*N; i++) sum[i] = gru->bias[i];
  /* Update and reset gates: inputs, then state. The output's sum takes its
     inputs now and its state once the reset gate is known. */
  for (i = 0; i < 3*N; i += TILE) {
    accumulate_tile(sum + i, gru->input_weights + i, stride, input, M);
    if (i < 2*N)
      accumulate_tile(sum + i, gru->recurrent_weights + i, stride, state, N);
  }
  scale_and_activate(z, sum, N, ACTIVATION_SIGMOID);
  scale_and_activate(r, sum + N, N, ACTIVATION_SIGMOID);
  for (i = 2*N; i < 3*N; i += TILE)
    accumulate_tile_gated(sum + i, gru->recurrent_weights + i, stride, state, r, N);
  scale_and_activate(h, sum + 2*N, N, gru->activation);

  /* h = z*state + (1-z)*h */
  for (i = 0; i < N; i += 4) {
    const __m128 zi = _mm_loadu_ps(z + i);
    const __m128 kept = _mm_mul_ps(zi, _mm_loadu_ps(state + i));
    const __m128 fresh = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.f), zi), _mm_loadu_ps(h + i));
    _mm_storeu_ps(state + i, _mm_add_ps(kept, fresh));
  }
}

/* rnn.c's compute_rnn, layer for layer. */
void compute_rnn(RNNState *rnn, float *gains, float *vad, const float *input)
{
  const struct FloatRNNModel *model = &tavrik_rnnoise_float_model;
  float dense_out[MAX_NEURONS];
  float noise_input[MAX_NEURONS*3];
  float denoise_input[MAX_NEURONS*3];
  int i;

  if (rnn->model != &rnnoise_model_orig) {
    rnn_c_compute_rnn(rnn, gains, vad, input);
    return;
  }

  compute_dense_fast(model->input_dense, dense_out, input);
  compute_gru_fast(model->vad_gru, rnn->vad_gru_state, dense_out);
  compute_dense_fast(model->vad_output, vad, rnn->vad_gru_state);
  for (i=0;i<model->input_dense_size;i++) noise_input[i] = dense_out[i];
  for (i=0;i<model->vad_gru_size;i++) noise_input[i+model->input_dense_size] = rnn->vad_gru_state[i];
  for (i=0;i<INPUT_SIZE;i++) noise_input[i+model->input_dense_size+model->vad_gru_size] = input[i];
  compute_gru_fast(model->noise_gru, rnn->noise_gru_state, noise_input);

  for (i=0;i<model->vad_gru_size;i++) denoise_input[i] = rnn->vad_gru_state[i];
  for (i=0;i<model->noise_gru_size;i++) denoise_input[i+model->vad_gru_size] = rnn->noise_gru_state[i];
  for (i=0;i<INPUT_SIZE;i++) denoise_input[i+model->vad_gru_size+model->noise_gru_size] = input[i];
  compute_gru_fast(model->denoise_gru, rnn->denoise_gru_state, denoise_input);
  compute_dense_fast(model->denoise_output, gains, rnn->denoise_gru_state);
}

#else

/* Without SSE2, rnn.c's own loops. */
void compute_rnn(RNNState *rnn, float *gains, float *vad, const float *input)
{
  rnn_c_compute_rnn(rnn, gains, vad, input);
}

#endif
