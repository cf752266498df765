// The round steps that SHA-256 (32-bit words) and SHA-512 (64-bit words) share, written once over
// the word size's sigma functions: S0 and S1 (the big sigmas of a and e), s0 and s1 (the small
// sigmas of the message schedule). They work on the caller's variables a .. h, the schedule w and,
// for the pending form, `pending`.
#pragma once

// One round; j is the round's place in the 16-word ring, known at compile time. The word and the
// constant go into h first, off the path from e to the next e. The majority is b ^ ((a ^ b) & (b ^ c)),
// where b ^ c is the a ^ b of the round before: ab and bc take turns between two variables.
#define KPRT_SHA2_ROUND(S0, S1, a, b, c, d, e, f, g, h, k, j, ab, bc) \
  do {                                                               \
    h += (k) + w[j];                                                 \
    h += S1(e) + (g ^ (e & (f ^ g)));                                \
    d += h;                                                          \
    ab = a ^ b;                                                      \
    h += S0(a) + (b ^ (ab & bc));                                    \
  } while (0)

// The schedule word of ring place j for rounds 16 and later: w[t] from w[t-16], w[t-15], w[t-7]
// and w[t-2].
#define KPRT_SHA2_EXPAND(s0, s1, j) \
  (w[j] += s0(w[((j) + 1) & 15]) + w[((j) + 9) & 15] + s1(w[((j) + 14) & 15]))

// Eight rounds with the roles of the variables turning once around.
#define KPRT_SHA2_EIGHT(base, j, step)                 \
  step(a, b, c, d, e, f, g, h, base, (j) + 0, x0, x1); \
  step(h, a, b, c, d, e, f, g, base, (j) + 1, x1, x0); \
  step(g, h, a, b, c, d, e, f, base, (j) + 2, x0, x1); \
  step(f, g, h, a, b, c, d, e, base, (j) + 3, x1, x0); \
  step(e, f, g, h, a, b, c, d, base, (j) + 4, x0, x1); \
  step(d, e, f, g, h, a, b, c, base, (j) + 5, x1, x0); \
  step(c, d, e, f, g, h, a, b, base, (j) + 6, x0, x1); \
  step(b, c, d, e, f, g, h, a, base, (j) + 7, x1, x0)

// One round on a schedule word that already holds its constant. The new a leaves the round without
// the big sigma of a, kept in pending and added at the start of the next round, off the path from e
// to the next e; the choice goes in as its two terms, which have no bit in common.
#define KPRT_SHA2_ROUND_PENDING(S0, S1, a, b, c, d, e, f, g, h, j, ab, bc) \
  do {                                                                    \
    h += w[j];                                                            \
    a += pending;                                                         \
    h += e & f;                                                           \
    h += ~e & g;                                                          \
    h += S1(e);                                                           \
    ab = a ^ b;                                                           \
    d += h;                                                               \
    h += b ^ (ab & bc);                                                   \
    pending = S0(a);                                                      \
  } while (0)
