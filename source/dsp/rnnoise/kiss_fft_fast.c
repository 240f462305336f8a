/* RNNoise's FFT (kiss_fft.c), two butterflies at a time.

   Each stage of kiss_fft.c's mixed-radix FFT runs the same butterfly over
   consecutive elements: here two of them share an SSE2 register, each
   complex number's real and imaginary parts side by side as kiss_fft_cpx
   lays them out. Every element gets exactly kiss_fft.c's multiplications,
   additions and subtractions on the same operands, so the result is
   kiss_fft.c's to the bit: a product's two terms meet in the same order,
   and where kiss_fft.c subtracts, this adds the negated operand, which IEEE
   arithmetic defines to be the same (this file is compiled with
   -ffp-contract=off, so that nothing is fused either).

   denoise.c calls opus_fft_c; this file is kiss_fft.c with that one function
   renamed and replaced. A stage these butterflies do not cover (an odd
   number of butterflies, radix 2) runs kiss_fft.c's own. */

#define opus_fft_c rnnoise_opus_fft_c
#include "kiss_fft.c"
#undef opus_fft_c

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

/* Two complex numbers, [r0 i0 r1 i1]. */
static __m128 load2(const kiss_fft_cpx *x) { return _mm_loadu_ps(&x->r); }
static void store2(kiss_fft_cpx *x, __m128 v) { _mm_storeu_ps(&x->r, v); }

/* Two twiddles, a stride apart. */
static __m128 load_twiddles(const kiss_twiddle_cpx *tw, size_t stride)
{
  return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *) tw), (const __m64 *) (tw + stride));
}

/* [r i] -> [i r] */
static __m128 swap_parts(__m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)); }

/* [r i] -> [i -r]: kiss_fft.c's (x.r + y.i, x.i - y.r) is then x + this of y. */
static __m128 times_minus_i(__m128 y) { return _mm_xor_ps(swap_parts(y), _mm_setr_ps(0.f, -0.f, 0.f, -0.f)); }

/* C_MUL: (a.r*b.r - a.i*b.i, a.r*b.i + a.i*b.r) */
static __m128 complex_multiply(__m128 a, __m128 b)
{
  const __m128 b_real = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 b_imag = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 cross = _mm_mul_ps(swap_parts(a), b_imag); /* [a.i*b.i, a.r*b.i] */
  return _mm_add_ps(_mm_mul_ps(a, b_real), _mm_xor_ps(cross, _mm_setr_ps(-0.f, 0.f, -0.f, 0.f)));
}

/* kf_bfly4 where every twiddle is 1: one butterfly of four neighbours. */
static void bfly4_first(kiss_fft_cpx *Fout, int N)
{
  int i;
  for (i = 0; i < N; i++, Fout += 4) {
    const __m128 a = load2(Fout);     /* F0 F1 */
    const __m128 b = load2(Fout + 2); /* F2 F3 */
    const __m128 sum = _mm_add_ps(a, b);  /* F0+F2 (F0 after its C_ADDTO), F1+F3 (scratch1) */
    const __m128 diff = _mm_sub_ps(a, b); /* F0-F2 (scratch0), F1-F3 (scratch1 again) */
    const __m128 x = _mm_movelh_ps(sum, diff); /* F0+F2, scratch0 */
    const __m128 y = _mm_movehl_ps(diff, sum); /* F1+F3, F1-F3 */
    /* F1+F3, and F1-F3 turned by -i */
    const __m128 z = _mm_xor_ps(_mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 1, 0)), _mm_setr_ps(0.f, 0.f, 0.f, -0.f));
    store2(Fout, _mm_add_ps(x, z));
    store2(Fout + 2, _mm_sub_ps(x, z));
  }
}

static void bfly4(kiss_fft_cpx *Fout_beg, size_t fstride, const kiss_fft_state *st, int m, int N, int mm)
{
  int i, j;
  const int m2 = 2*m, m3 = 3*m;
  for (i = 0; i < N; i++) {
    kiss_fft_cpx *Fout = Fout_beg + i*mm;
    for (j = 0; j < m; j += 2, Fout += 2) {
      const __m128 s0 = complex_multiply(load2(Fout + m), load_twiddles(st->twiddles + j*fstride, fstride));
      const __m128 s1 = complex_multiply(load2(Fout + m2), load_twiddles(st->twiddles + 2*j*fstride, 2*fstride));
      const __m128 s2 = complex_multiply(load2(Fout + m3), load_twiddles(st->twiddles + 3*j*fstride, 3*fstride));
      const __m128 f = load2(Fout);
      const __m128 s5 = _mm_sub_ps(f, s1);
      const __m128 f1 = _mm_add_ps(f, s1);
      const __m128 s3 = _mm_add_ps(s0, s2);
      const __m128 s4 = times_minus_i(_mm_sub_ps(s0, s2));
      store2(Fout + m2, _mm_sub_ps(f1, s3));
      store2(Fout, _mm_add_ps(f1, s3));
      store2(Fout + m, _mm_add_ps(s5, s4));
      store2(Fout + m3, _mm_sub_ps(s5, s4));
    }
  }
}

static void bfly3(kiss_fft_cpx *Fout_beg, size_t fstride, const kiss_fft_state *st, int m, int N, int mm)
{
  int i, k;
  const int m2 = 2*m;
  const __m128 half = _mm_set1_ps(.5f);
  const __m128 epi3 = _mm_set1_ps(st->twiddles[fstride*m].i);
  for (i = 0; i < N; i++) {
    kiss_fft_cpx *Fout = Fout_beg + i*mm;
    for (k = 0; k < m; k += 2, Fout += 2) {
      const __m128 s1 = complex_multiply(load2(Fout + m), load_twiddles(st->twiddles + k*fstride, fstride));
      const __m128 s2 = complex_multiply(load2(Fout + m2), load_twiddles(st->twiddles + 2*k*fstride, 2*fstride));
      const __m128 s3 = _mm_add_ps(s1, s2);
      const __m128 s0 = times_minus_i(_mm_mul_ps(_mm_sub_ps(s1, s2), epi3));
      const __m128 f = load2(Fout);
      const __m128 fm = _mm_sub_ps(f, _mm_mul_ps(s3, half));
      store2(Fout, _mm_add_ps(f, s3));
      store2(Fout + m2, _mm_add_ps(fm, s0));
      store2(Fout + m, _mm_sub_ps(fm, s0));
    }
  }
}

static void bfly5(kiss_fft_cpx *Fout_beg, size_t fstride, const kiss_fft_state *st, int m, int N, int mm)
{
  int i, u;
  const kiss_twiddle_cpx *tw = st->twiddles;
  const __m128 ya_r = _mm_set1_ps(tw[fstride*m].r), ya_i = _mm_set1_ps(tw[fstride*m].i);
  const __m128 yb_r = _mm_set1_ps(tw[fstride*2*m].r), yb_i = _mm_set1_ps(tw[fstride*2*m].i);
  /* [r i] -> [i -r] and [-i r] */
  const __m128 negate_second = _mm_setr_ps(0.f, -0.f, 0.f, -0.f);
  const __m128 negate_first = _mm_setr_ps(-0.f, 0.f, -0.f, 0.f);
  for (i = 0; i < N; i++) {
    kiss_fft_cpx *F0 = Fout_beg + i*mm;
    kiss_fft_cpx *F1 = F0 + m, *F2 = F0 + 2*m, *F3 = F0 + 3*m, *F4 = F0 + 4*m;
    for (u = 0; u < m; u += 2, F0 += 2, F1 += 2, F2 += 2, F3 += 2, F4 += 2) {
      const __m128 s0 = load2(F0);
      const __m128 s1 = complex_multiply(load2(F1), load_twiddles(tw + u*fstride, fstride));
      const __m128 s2 = complex_multiply(load2(F2), load_twiddles(tw + 2*u*fstride, 2*fstride));
      const __m128 s3 = complex_multiply(load2(F3), load_twiddles(tw + 3*u*fstride, 3*fstride));
      const __m128 s4 = complex_multiply(load2(F4), load_twiddles(tw + 4*u*fstride, 4*fstride));
      const __m128 s7 = _mm_add_ps(s1, s4);
      const __m128 s10 = _mm_sub_ps(s1, s4);
      const __m128 s8 = _mm_add_ps(s2, s3);
      const __m128 s9 = _mm_sub_ps(s2, s3);
      /* s5 = s0 + (s7*ya.r + s8*yb.r); s6 = (s10.i*ya.i + s9.i*yb.i, -(s10.r*ya.i + s9.r*yb.i)) */
      const __m128 s5 = _mm_add_ps(s0, _mm_add_ps(_mm_mul_ps(s7, ya_r), _mm_mul_ps(s8, yb_r)));
      const __m128 s6 = _mm_xor_ps(swap_parts(_mm_add_ps(_mm_mul_ps(s10, ya_i), _mm_mul_ps(s9, yb_i))), negate_second);
      /* s11 = s0 + (s7*yb.r + s8*ya.r); s12 = (s9.i*ya.i - s10.i*yb.i, s10.r*yb.i - s9.r*ya.i) */
      const __m128 s11 = _mm_add_ps(s0, _mm_add_ps(_mm_mul_ps(s7, yb_r), _mm_mul_ps(s8, ya_r)));
      const __m128 s12 = _mm_add_ps(_mm_xor_ps(swap_parts(_mm_mul_ps(s9, ya_i)), negate_second),
                                    _mm_xor_ps(swap_parts(_mm_mul_ps(s10, yb_i)), negate_first));
      store2(F0, _mm_add_ps(s0, _mm_add_ps(s7, s8)));
      store2(F1, _mm_sub_ps(s5, s6));
      store2(F4, _mm_add_ps(s5, s6));
      store2(F2, _mm_add_ps(s11, s12));
      store2(F3, _mm_sub_ps(s11, s12));
    }
  }
}

/* opus_fft_impl's walk through the stages, with the butterflies above. */
static void fft_stages(const kiss_fft_state *st, kiss_fft_cpx *fout)
{
  int m2, m, p, L, i;
  int fstride[MAXFACTORS];
  const int shift = st->shift > 0 ? st->shift : 0;

  fstride[0] = 1;
  L = 0;
  do {
    p = st->factors[2*L];
    m = st->factors[2*L + 1];
    fstride[L + 1] = fstride[L]*p;
    L++;
  } while (m != 1);
  m = st->factors[2*L - 1];
  for (i = L - 1; i >= 0; i--) {
    m2 = i != 0 ? st->factors[2*i - 1] : 1;
    switch (st->factors[2*i]) {
    case 2:
      kf_bfly2(fout, m, fstride[i]);
      break;
    case 4:
      if (m == 1)
        bfly4_first(fout, fstride[i]);
      else if (m % 2 == 0)
        bfly4(fout, fstride[i] << shift, st, m, fstride[i], m2);
      else
        kf_bfly4(fout, fstride[i] << shift, st, m, fstride[i], m2);
      break;
    case 3:
      if (m % 2 == 0)
        bfly3(fout, fstride[i] << shift, st, m, fstride[i], m2);
      else
        kf_bfly3(fout, fstride[i] << shift, st, m, fstride[i], m2);
      break;
    case 5:
      if (m % 2 == 0)
        bfly5(fout, fstride[i] << shift, st, m, fstride[i], m2);
      else
        kf_bfly5(fout, fstride[i] << shift, st, m, fstride[i], m2);
      break;
    }
    m = m2;
  }
}

/* kiss_fft.c's opus_fft_c: scaled into bit-reversed order, then the stages. */
void opus_fft_c(const kiss_fft_state *st, const kiss_fft_cpx *fin, kiss_fft_cpx *fout)
{
  int i;
  const opus_val16 scale = st->scale;
  for (i = 0; i < st->nfft; i++) {
    fout[st->bitrev[i]].r = scale*fin[i].r;
    fout[st->bitrev[i]].i = scale*fin[i].i;
  }
  fft_stages(st, fout);
}

#else

void opus_fft_c(const kiss_fft_state *st, const kiss_fft_cpx *fin, kiss_fft_cpx *fout)
{
  rnnoise_opus_fft_c(st, fin, fout);
}

#endif
