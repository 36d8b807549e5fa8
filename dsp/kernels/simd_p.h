// Thin overloads over the x86 intrinsics, one set per register type, so that one
// template body serves every width of a build: Reg<W> floats (W = 1 is lane 0 of a
// 4-lane register, for single elements computed with the blocks' own instructions),
// DReg<W> doubles. Widths beyond the build's level do not exist. The family source
// includes <immintrin.h> and then this header inside its build's unnamed namespace.
//
// Masks are what a comparison gives: a vector of all-ones lanes up to 256 bits, an
// opmask at 512 bits. Select(m, a, b) is m ? a : b per lane.

#ifndef KV_DSP_SIMD_INCLUDED
#define KV_DSP_SIMD_INCLUDED

// Maps a lane count to its register type, load and store. Template code takes V from Lanes<W>,
// loads, calls the overloads that the register type selects, and stores through the same struct.
// The primary template is only declared, so using a width without a specialization in this build
// is a compile error instead of a silent fallback to a narrower register.
template <int W>
struct Lanes;
// FloatReg<1> and FloatReg<4> are the same type, __m128, so overloads cannot tell the two widths
// apart, and W cannot be deduced from an argument of this type. Templates must be given W
// explicitly.
template <int W>
using FloatReg = typename Lanes<W>::V;

// ---- 4 floats (SSE2; VEX-encoded in the wide builds) ----
inline __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 Div(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
inline __m128 Sqrt(__m128 a) { return _mm_sqrt_ps(a); }
// a < b ? a : b and a > b ? a : b: the second operand when either is NaN.
inline __m128 Min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
// Operand order matters for clamping: with x NaN, Max(x, lo) yields lo while Max(lo, x) yields
// NaN. Swapping the arguments therefore changes which inputs propagate.
inline __m128 Max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
inline __m128 And(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
inline __m128 Or(__m128 a, __m128 b) { return _mm_or_ps(a, b); }
inline __m128 Xor(__m128 a, __m128 b) { return _mm_xor_ps(a, b); }
inline __m128 AndNot(__m128 a, __m128 b) { return _mm_andnot_ps(a, b); }  // ~a & b
// The ordering comparisons are false in a lane where either side is NaN, so the complement of Lt
// is not Ge: for a = NaN both give zero. Code that needs the NaN lanes must ask Unordered.
inline __m128 Lt(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
inline __m128 Gt(__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); }
inline __m128 Ge(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }
inline __m128 Eq(__m128 a, __m128 b) { return _mm_cmpeq_ps(a, b); }
// True where at least one operand is NaN, which makes Unordered(x, x) the per-lane NaN test.
inline __m128 Unordered(__m128 a, __m128 b) { return _mm_cmpunord_ps(a, b); }
// Merges bit by bit, so each lane of m must be all ones or all zeros. A partly set lane would mix
// bits of a and b into a value that is neither.
inline __m128 Select(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
// The Mask forms stand apart from And and Or because at 512 bits a mask is an opmask and no longer
// a register. Template code that combines comparison results through them compiles at each float
// width.
inline __m128 MaskOr(__m128 a, __m128 b) { return _mm_or_ps(a, b); }
inline __m128 MaskAnd(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
// The first operand is the complemented one: lanes where b holds and a does not.
inline __m128 MaskAndNot(__m128 a, __m128 b) { return _mm_andnot_ps(a, b); }
// Collects the sign bits of all four lanes, also when the caller works at width 1. There the upper
// lanes take part too: after two Lanes<1> loads they hold zeros, so Ge is true in them and Any
// returns true whatever lane 0 says.
inline bool Any(__m128 m) { return _mm_movemask_ps(m) != 0; }
// Reinterprets the bits without converting the value: 1.0f becomes 0x3F800000, not 1. TruncToInt
// is the numeric conversion.
inline __m128i Bits(__m128 a) { return _mm_castps_si128(a); }
inline __m128 FromBits(__m128i a) { return _mm_castsi128_ps(a); }
// Clears bit 31 of each lane, so -0.0 becomes +0.0 and a NaN stays a NaN.
inline __m128 Abs(__m128 a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
// The result goes out through a reference because C++ cannot overload on return type alone. The
// type of r picks the width, which is what Set relies on.
inline void Splat(__m128& r, float v) { r = _mm_set1_ps(v); }

// Load reads one float and zeroes lanes 1 to 3; Store writes lane 0 only, so neither touches
// memory past the element. Arithmetic still runs on all four lanes: Div of two loaded values
// computes 0/0 = NaN in the upper lanes, which never reaches memory but is visible to Any.
template <>
struct Lanes<1> {
  using V = __m128;
  static constexpr int kWidth = 1;
  static V Load(const float* p) { return _mm_load_ss(p); }
  static void Store(float* p, V v) { _mm_store_ss(p, v); }
};
// Loads and stores are the unaligned forms, so p needs only the alignment of a float, but all 16
// bytes must be accessible. A remainder shorter than four elements has to go through Lanes<1>.
template <>
struct Lanes<4> {
  using V = __m128;
  static constexpr int kWidth = 4;
  static V Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
};

// ---- 2 doubles ----
inline __m128d Add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
inline __m128d Sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
inline __m128d Mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
inline __m128d Div(__m128d a, __m128d b) { return _mm_div_pd(a, b); }
inline __m128d Sqrt(__m128d a) { return _mm_sqrt_pd(a); }
inline __m128d Max(__m128d a, __m128d b) { return _mm_max_pd(a, b); }
inline __m128d Xor(__m128d a, __m128d b) { return _mm_xor_pd(a, b); }
inline __m128d Lt(__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); }
inline __m128d Gt(__m128d a, __m128d b) { return _mm_cmpgt_pd(a, b); }
inline __m128d Ge(__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); }
inline __m128d Eq(__m128d a, __m128d b) { return _mm_cmpeq_pd(a, b); }
inline __m128d Unordered(__m128d a, __m128d b) { return _mm_cmpunord_pd(a, b); }
// Same contract as the float form, with 64-bit lanes: both halves of a mask lane must agree.
inline __m128d Select(__m128d m, __m128d a, __m128d b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
inline __m128d MaskOr(__m128d a, __m128d b) { return _mm_or_pd(a, b); }
inline __m128d MaskAnd(__m128d a, __m128d b) { return _mm_and_pd(a, b); }
inline __m128d MaskAndNot(__m128d a, __m128d b) { return _mm_andnot_pd(a, b); }
inline bool Any(__m128d m) { return _mm_movemask_pd(m) != 0; }
inline __m128i Bits(__m128d a) { return _mm_castpd_si128(a); }
// Needs a name of its own: an __m128i does not say whether it holds float or double bits, and a
// second FromBits(__m128i) would differ only in its return type.
inline __m128d FromBits64(__m128i a) { return _mm_castsi128_pd(a); }
inline __m128d Abs(__m128d a) { return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF))); }
inline void Splat(__m128d& r, double v) { r = _mm_set1_pd(v); }

// The counterpart of Lanes for doubles. A register holds half as many of them, so the full-width
// partner of Lanes<W> is DLanes<W / 2>, for example 16 floats beside 8 doubles.
template <int W>
struct DLanes;
// Load zeroes the upper double and Store writes only the lower one, so a single element can be
// handled at the end of an array.
template <>
struct DLanes<1> {
  using V = __m128d;
  static constexpr int kWidth = 1;
  static V Load(const double* p) { return _mm_load_sd(p); }
  static void Store(double* p, V v) { _mm_store_sd(p, v); }
};
template <>
struct DLanes<2> {
  using V = __m128d;
  static constexpr int kWidth = 2;
  static V Load(const double* p) { return _mm_loadu_pd(p); }
  static void Store(double* p, V v) { _mm_storeu_pd(p, v); }
};

#if KV_DSP_BUILD_LEVEL >= 8
// ---- fused and rounding operations of the 4-lane registers ----
inline __m128 Fma(__m128 a, __m128 b, __m128 c) { return _mm_fmadd_ps(a, b, c); }     // a * b + c
// The fused forms round once, after the exact product is added or subtracted. Replacing one with
// Mul followed by Add or Sub rounds twice and can change the last bit of the result.
inline __m128 Fms(__m128 a, __m128 b, __m128 c) { return _mm_fmsub_ps(a, b, c); }     // a * b - c
inline __m128 Fnma(__m128 a, __m128 b, __m128 c) { return _mm_fnmadd_ps(a, b, c); }   // c - a * b
// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The mode is encoded in the
// instruction, so the thread's current rounding mode has no effect, and the inexact exception is
// suppressed. The result is still a float; TruncToInt then converts it without further rounding if
// it is in range.
inline __m128 RoundEven(__m128 a) { return _mm_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
inline __m128d Fma(__m128d a, __m128d b, __m128d c) { return _mm_fmadd_pd(a, b, c); }
inline __m128d RoundEven(__m128d a) { return _mm_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }

// 32-bit integer lanes beside 4 floats.
inline __m128i TruncToInt(__m128 a) { return _mm_cvttps_epi32(a); }
// Integers beyond 2^24 in magnitude may not fit a float's significand and are rounded by the
// current rounding mode: 16777217 becomes 16777216 under round-to-nearest.
inline __m128 ToFloat(__m128i a) { return _mm_cvtepi32_ps(a); }
// Wraps modulo 2^32 without saturating, so the same addition serves signed and unsigned lanes.
inline __m128i IAdd(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i IAnd(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i IOr(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m128i IXor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
// The count is a template parameter because the instruction form used takes an immediate. Shifting
// an integer into the exponent field is a typical pairing with FromBits: IShl<23> of 127 is
// 0x3F800000, the bits of 1.0f.
template <int N>
inline __m128i IShl(__m128i a) { return _mm_slli_epi32(a, N); }
// A logical shift that fills with zeros, so a negative lane does not keep its sign: IShr<31> of -1
// is 1, not -1.
template <int N>
inline __m128i IShr(__m128i a) { return _mm_srli_epi32(a, N); }
inline void ISplat(__m128i& r, int32_t v) { r = _mm_set1_epi32(v); }
// There is no packed not-equal at this width, so lanes are compared with zero and the result is
// inverted by an xor with all ones. For 5 the comparison gives 0 and the xor gives all ones. The
// cast to a float vector lets the mask go straight into Select and the Mask functions.
inline __m128 INonZero(__m128i a) { return _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(a, _mm_setzero_si128()), _mm_set1_epi32(-1))); }
// The arithmetic shift copies the sign bit across the lane, which forms a full mask: -3 becomes
// all ones and 7 becomes zero.
inline __m128 INegative(__m128i a) { return _mm_castsi128_ps(_mm_srai_epi32(a, 31)); }
// a >= b as unsigned 32-bit lanes; a > b as signed ones.
inline __m128 IGt(__m128i a, __m128i b) { return _mm_castsi128_ps(_mm_cmpgt_epi32(a, b)); }
// Only signed comparisons exist here, so the test is max(a, b) == a, which holds exactly when a >=
// b, equality included. For a = 0x80000000 and b = 1 the unsigned maximum is a, giving true,
// whereas IGt would read a as negative and give false.
inline __m128 IGeU(__m128i a, __m128i b) { return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_max_epu32(a, b), a)); }

// ---- 8 floats ----
inline __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m256 Div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
inline __m256 Sqrt(__m256 a) { return _mm256_sqrt_ps(a); }
// Min and Max return the second operand on NaN, as at 4 lanes, so argument order has to be kept
// when code is moved between widths.
inline __m256 Min(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }
inline __m256 Max(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }
inline __m256 And(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
inline __m256 Or(__m256 a, __m256 b) { return _mm256_or_ps(a, b); }
inline __m256 Xor(__m256 a, __m256 b) { return _mm256_xor_ps(a, b); }
inline __m256 AndNot(__m256 a, __m256 b) { return _mm256_andnot_ps(a, b); }
// The OQ predicates are ordered and quiet: a NaN operand gives false and a quiet NaN does not
// raise the invalid flag.
inline __m256 Lt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline __m256 Gt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline __m256 Ge(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
inline __m256 Eq(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
inline __m256 Unordered(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_UNORD_Q); }
// blendv takes its second source where the mask is set, hence the order b, a. It looks only at the
// top bit of each lane, unlike the bitwise 4-lane Select, so only full-lane masks behave the same
// at both widths.
inline __m256 Select(__m256 m, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, m); }
inline __m256 MaskOr(__m256 a, __m256 b) { return _mm256_or_ps(a, b); }
inline __m256 MaskAnd(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
inline __m256 MaskAndNot(__m256 a, __m256 b) { return _mm256_andnot_ps(a, b); }
inline bool Any(__m256 m) { return _mm256_movemask_ps(m) != 0; }
inline __m256i Bits(__m256 a) { return _mm256_castps_si256(a); }
inline __m256 FromBits(__m256i a) { return _mm256_castsi256_ps(a); }
inline __m256 Abs(__m256 a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
inline void Splat(__m256& r, float v) { r = _mm256_set1_ps(v); }
inline __m256 Fma(__m256 a, __m256 b, __m256 c) { return _mm256_fmadd_ps(a, b, c); }
inline __m256 Fms(__m256 a, __m256 b, __m256 c) { return _mm256_fmsub_ps(a, b, c); }
inline __m256 Fnma(__m256 a, __m256 b, __m256 c) { return _mm256_fnmadd_ps(a, b, c); }
inline __m256 RoundEven(__m256 a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
// Rounds toward zero, so -1.7 gives -1. NaN and values outside the int32 range do not saturate but
// become 0x80000000: 3e9f gives -2^31.
inline __m256i TruncToInt(__m256 a) { return _mm256_cvttps_epi32(a); }
inline __m256 ToFloat(__m256i a) { return _mm256_cvtepi32_ps(a); }
inline __m256i IAdd(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i IAnd(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i IOr(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m256i IXor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
template <int N>
inline __m256i IShl(__m256i a) { return _mm256_slli_epi32(a, N); }
template <int N>
inline __m256i IShr(__m256i a) { return _mm256_srli_epi32(a, N); }
inline void ISplat(__m256i& r, int32_t v) { r = _mm256_set1_epi32(v); }
inline __m256 INonZero(__m256i a) { return _mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), _mm256_set1_epi32(-1))); }
inline __m256 INegative(__m256i a) { return _mm256_castsi256_ps(_mm256_srai_epi32(a, 31)); }
inline __m256 IGt(__m256i a, __m256i b) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(a, b)); }
inline __m256 IGeU(__m256i a, __m256i b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(a, b), a)); }

// Each access covers 32 bytes with no alignment requirement beyond that of a float.
template <>
struct Lanes<8> {
  using V = __m256;
  static constexpr int kWidth = 8;
  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
};

// ---- 4 doubles, with 64-bit integer lanes beside them ----
inline __m256d Add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d Sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d Mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
inline __m256d Div(__m256d a, __m256d b) { return _mm256_div_pd(a, b); }
inline __m256d Xor(__m256d a, __m256d b) { return _mm256_xor_pd(a, b); }
inline __m256d Lt(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline __m256d Gt(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline __m256d Ge(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
inline __m256d Eq(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline __m256d Unordered(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_UNORD_Q); }
// As with the 8-float Select, the sources are swapped for blendv, and the top bit of each 64-bit
// lane decides.
inline __m256d Select(__m256d m, __m256d a, __m256d b) { return _mm256_blendv_pd(b, a, m); }
inline __m256d MaskOr(__m256d a, __m256d b) { return _mm256_or_pd(a, b); }
inline __m256d MaskAnd(__m256d a, __m256d b) { return _mm256_and_pd(a, b); }
inline __m256d MaskAndNot(__m256d a, __m256d b) { return _mm256_andnot_pd(a, b); }
inline bool Any(__m256d m) { return _mm256_movemask_pd(m) != 0; }
inline __m256i Bits(__m256d a) { return _mm256_castpd_si256(a); }
inline __m256d FromBits64(__m256i a) { return _mm256_castsi256_pd(a); }
inline __m256d Abs(__m256d a) { return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF))); }
inline void Splat(__m256d& r, double v) { r = _mm256_set1_pd(v); }
inline __m256d Fma(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
inline __m256d RoundEven(__m256d a) { return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }

// 64-bit integer lanes (the double families).
inline __m128i IAdd64(__m128i a, __m128i b) { return _mm_add_epi64(a, b); }
// The same instruction as IAnd, since bitwise operations have no lane size; the separate name
// keeps the 64-bit templates uniform. For the add and the shifts the distinction is real, because
// carries and shifted bits must cross the middle of the lane.
inline __m128i IAnd64(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i IOr64(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
template <int N>
inline __m128i IShl64(__m128i a) { return _mm_slli_epi64(a, N); }
// Fills with zeros. Applied to Bits of a double, IShr64<52> leaves the sign and exponent fields:
// 1.0 is 0x3FF0000000000000 and gives 1023.
template <int N>
inline __m128i IShr64(__m128i a) { return _mm_srli_epi64(a, N); }
// The lane size has to be in the name, because ISplat takes the same __m128i& and would fill
// 32-bit lanes.
inline void ISplat64(__m128i& r, int64_t v) { r = _mm_set1_epi64x(v); }
// Must compare whole 64-bit lanes: for 2^32 the low half is zero, and a 32-bit comparison would
// produce a mask with only half of the lane set.
inline __m128d I64NonZero(__m128i a) { return _mm_castsi128_pd(_mm_xor_si128(_mm_cmpeq_epi64(a, _mm_setzero_si128()), _mm_set1_epi64x(-1))); }
// AVX2 has no 64-bit arithmetic right shift, so the mask comes from the signed comparison 0 > a
// instead of the shift INegative uses.
inline __m128d I64Negative(__m128i a) { return _mm_castsi128_pd(_mm_cmpgt_epi64(_mm_setzero_si128(), a)); }
// The octant of a sine: truncated to 32 bits (out of range gives -2^31), widened to 64.
inline __m128i TruncToInt64Lanes(__m128d a) { return _mm_cvtepi32_epi64(_mm_cvttpd_epi32(a)); }
// Converts only the low 32 bits of each lane, so every value must fit in int32; 2^32 + 7 would
// come out as 7. The shuffle moves dwords 0 and 2 to the front: lanes 5 and -3 are the dwords {5,
// 0, -3, -1}, which become {5, -3, 0, -1} and convert to 5.0 and -3.0. This fits what
// TruncToInt64Lanes produces.
inline __m128d Int64LanesToDouble(__m128i a) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0))); }

inline __m256i IAdd64(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
inline __m256i IAnd64(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i IOr64(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
template <int N>
inline __m256i IShl64(__m256i a) { return _mm256_slli_epi64(a, N); }
template <int N>
inline __m256i IShr64(__m256i a) { return _mm256_srli_epi64(a, N); }
inline void ISplat64(__m256i& r, int64_t v) { r = _mm256_set1_epi64x(v); }
inline __m256d I64NonZero(__m256i a) { return _mm256_castsi256_pd(_mm256_xor_si256(_mm256_cmpeq_epi64(a, _mm256_setzero_si256()), _mm256_set1_epi64x(-1))); }
inline __m256d I64Negative(__m256i a) { return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_setzero_si256(), a)); }
// Passes through four int32 values that are then sign-extended, so the usable range is that of
// int32, not int64: 3e9 gives -2147483648 in a 64-bit lane.
inline __m256i TruncToInt64Lanes(__m256d a) { return _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(a)); }
inline __m256d Int64LanesToDouble(__m256i a) {
  // Gathers the even dwords, the low halves of the four lanes, into the lower 128 bits. A permute
  // that crosses the 128-bit boundary is needed, because an in-lane shuffle would leave two of
  // them in the upper half, which the next step drops.
  __m256i packed = _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  return _mm256_cvtepi32_pd(_mm256_castsi256_si128(packed));
}

template <>
struct DLanes<4> {
  using V = __m256d;
  static constexpr int kWidth = 4;
  static V Load(const double* p) { return _mm256_loadu_pd(p); }
  static void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
};
#endif

#if KV_DSP_BUILD_LEVEL >= 9
// ---- 16 floats, opmask comparisons ----
inline __m512 Add(__m512 a, __m512 b) { return _mm512_add_ps(a, b); }
inline __m512 Sub(__m512 a, __m512 b) { return _mm512_sub_ps(a, b); }
inline __m512 Mul(__m512 a, __m512 b) { return _mm512_mul_ps(a, b); }
inline __m512 Div(__m512 a, __m512 b) { return _mm512_div_ps(a, b); }
inline __m512 Sqrt(__m512 a) { return _mm512_sqrt_ps(a); }
inline __m512 Min(__m512 a, __m512 b) { return _mm512_min_ps(a, b); }
inline __m512 Max(__m512 a, __m512 b) { return _mm512_max_ps(a, b); }
// The 512-bit floating-point And, Or, Xor and AndNot belong to AVX-512DQ, so the foundation set
// alone is not enough to compile this level.
inline __m512 And(__m512 a, __m512 b) { return _mm512_and_ps(a, b); }
inline __m512 Or(__m512 a, __m512 b) { return _mm512_or_ps(a, b); }
inline __m512 Xor(__m512 a, __m512 b) { return _mm512_xor_ps(a, b); }
inline __m512 AndNot(__m512 a, __m512 b) { return _mm512_andnot_ps(a, b); }
// From here on a comparison yields one bit per lane in an integer type, not a vector. Code shared
// between widths must deduce the mask type, for example with auto, instead of assuming it equals
// the operand type.
inline __mmask16 Lt(__m512 a, __m512 b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
inline __mmask16 Gt(__m512 a, __m512 b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
inline __mmask16 Ge(__m512 a, __m512 b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
inline __mmask16 Eq(__m512 a, __m512 b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
inline __mmask16 Unordered(__m512 a, __m512 b) { return _mm512_cmp_ps_mask(a, b, _CMP_UNORD_Q); }
// The blend takes its last argument where the mask bit is set, hence b before a.
inline __m512 Select(__mmask16 m, __m512 a, __m512 b) { return _mm512_mask_blend_ps(m, b, a); }
inline __mmask16 MaskOr(__mmask16 a, __mmask16 b) { return _kor_mask16(a, b); }
inline __mmask16 MaskAnd(__mmask16 a, __mmask16 b) { return _kand_mask16(a, b); }
// Complements the first operand, matching the vector forms: ~a & b.
inline __mmask16 MaskAndNot(__mmask16 a, __mmask16 b) { return _kandn_mask16(a, b); }
inline bool Any(__mmask16 m) { return m != 0; }
inline __m512i Bits(__m512 a) { return _mm512_castps_si512(a); }
inline __m512 FromBits(__m512i a) { return _mm512_castsi512_ps(a); }
inline __m512 Abs(__m512 a) { return _mm512_abs_ps(a); }
inline void Splat(__m512& r, float v) { r = _mm512_set1_ps(v); }
inline __m512 Fma(__m512 a, __m512 b, __m512 c) { return _mm512_fmadd_ps(a, b, c); }
inline __m512 Fms(__m512 a, __m512 b, __m512 c) { return _mm512_fmsub_ps(a, b, c); }
inline __m512 Fnma(__m512 a, __m512 b, __m512 c) { return _mm512_fnmadd_ps(a, b, c); }
// roundscale keeps as many fraction bits as the upper four bits of its immediate say. They are
// zero here, so it rounds to whole numbers, ties to even, as the narrower RoundEven does.
inline __m512 RoundEven(__m512 a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
inline __m512i TruncToInt(__m512 a) { return _mm512_cvttps_epi32(a); }
inline __m512 ToFloat(__m512i a) { return _mm512_cvtepi32_ps(a); }
inline __m512i IAdd(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }
inline __m512i IAnd(__m512i a, __m512i b) { return _mm512_and_si512(a, b); }
inline __m512i IOr(__m512i a, __m512i b) { return _mm512_or_si512(a, b); }
inline __m512i IXor(__m512i a, __m512i b) { return _mm512_xor_si512(a, b); }
template <int N>
inline __m512i IShl(__m512i a) { return _mm512_slli_epi32(a, N); }
template <int N>
inline __m512i IShr(__m512i a) { return _mm512_srli_epi32(a, N); }
inline void ISplat(__m512i& r, int32_t v) { r = _mm512_set1_epi32(v); }
// Tests a & a, which is nonzero exactly when a is, so no comparison and inversion are needed here.
inline __mmask16 INonZero(__m512i a) { return _mm512_test_epi32_mask(a, a); }
inline __mmask16 INegative(__m512i a) { return _mm512_cmplt_epi32_mask(a, _mm512_setzero_si512()); }
inline __mmask16 IGt(__m512i a, __m512i b) { return _mm512_cmpgt_epi32_mask(a, b); }
// Unsigned comparison is available directly at this level, so the max-and-equal detour of the
// narrower forms is not used; the results agree lane by lane.
inline __mmask16 IGeU(__m512i a, __m512i b) { return _mm512_cmpge_epu32_mask(a, b); }

template <>
struct Lanes<16> {
  using V = __m512;
  static constexpr int kWidth = 16;
  static V Load(const float* p) { return _mm512_loadu_ps(p); }
  static void Store(float* p, V v) { _mm512_storeu_ps(p, v); }
};

// ---- 8 doubles ----
inline __m512d Add(__m512d a, __m512d b) { return _mm512_add_pd(a, b); }
inline __m512d Sub(__m512d a, __m512d b) { return _mm512_sub_pd(a, b); }
inline __m512d Mul(__m512d a, __m512d b) { return _mm512_mul_pd(a, b); }
inline __m512d Div(__m512d a, __m512d b) { return _mm512_div_pd(a, b); }
inline __m512d Xor(__m512d a, __m512d b) { return _mm512_xor_pd(a, b); }
inline __mmask8 Lt(__m512d a, __m512d b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
inline __mmask8 Gt(__m512d a, __m512d b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
inline __mmask8 Ge(__m512d a, __m512d b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
inline __mmask8 Eq(__m512d a, __m512d b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
inline __mmask8 Unordered(__m512d a, __m512d b) { return _mm512_cmp_pd_mask(a, b, _CMP_UNORD_Q); }
inline __m512d Select(__mmask8 m, __m512d a, __m512d b) { return _mm512_mask_blend_pd(m, b, a); }
// The double masks have eight bits, one per lane. Using the 8-bit forms keeps the type __mmask8,
// which Select for __m512d expects.
inline __mmask8 MaskOr(__mmask8 a, __mmask8 b) { return _kor_mask8(a, b); }
inline __mmask8 MaskAnd(__mmask8 a, __mmask8 b) { return _kand_mask8(a, b); }
inline __mmask8 MaskAndNot(__mmask8 a, __mmask8 b) { return _kandn_mask8(a, b); }
inline bool Any(__mmask8 m) { return m != 0; }
inline __m512i Bits(__m512d a) { return _mm512_castpd_si512(a); }
inline __m512d FromBits64(__m512i a) { return _mm512_castsi512_pd(a); }
inline __m512d Abs(__m512d a) { return _mm512_abs_pd(a); }
inline void Splat(__m512d& r, double v) { r = _mm512_set1_pd(v); }
inline __m512d Fma(__m512d a, __m512d b, __m512d c) { return _mm512_fmadd_pd(a, b, c); }
inline __m512d RoundEven(__m512d a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
inline __m512i IAdd64(__m512i a, __m512i b) { return _mm512_add_epi64(a, b); }
inline __m512i IAnd64(__m512i a, __m512i b) { return _mm512_and_si512(a, b); }
inline __m512i IOr64(__m512i a, __m512i b) { return _mm512_or_si512(a, b); }
template <int N>
inline __m512i IShl64(__m512i a) { return _mm512_slli_epi64(a, N); }
template <int N>
inline __m512i IShr64(__m512i a) { return _mm512_srli_epi64(a, N); }
inline void ISplat64(__m512i& r, int64_t v) { r = _mm512_set1_epi64(v); }
inline __mmask8 I64NonZero(__m512i a) { return _mm512_test_epi64_mask(a, a); }
inline __mmask8 I64Negative(__m512i a) { return _mm512_cmplt_epi64_mask(a, _mm512_setzero_si512()); }
inline __m512i TruncToInt64Lanes(__m512d a) { return _mm512_cvtepi32_epi64(_mm512_cvttpd_epi32(a)); }
// The narrowing keeps the low 32 bits of each lane and discards the rest, so the int32 range limit
// of the 2- and 4-lane versions holds here too.
inline __m512d Int64LanesToDouble(__m512i a) { return _mm512_cvtepi32_pd(_mm512_cvtepi64_epi32(a)); }

template <>
struct DLanes<8> {
  using V = __m512d;
  static constexpr int kWidth = 8;
  static V Load(const double* p) { return _mm512_loadu_pd(p); }
  static void Store(double* p, V v) { _mm512_storeu_pd(p, v); }
};
#endif

// V appears only in the return type, so callers must name it, as in Set<V>(0.5f). Splat writes
// every lane, which means r is never read uninitialized and, at width 1, the upper three lanes
// hold the constant as well.
template <typename V>
inline V Set(float v) {
  V r;
  Splat(r, v);
  return r;
}
// Takes a double so that constants keep full precision. Set would also compile for a double
// register, but its float parameter would round a value such as 0.1 to float before widening it.
template <typename V>
inline V SetD(double v) {
  V r;
  Splat(r, v);
  return r;
}
// The integer register type does not reveal the lane size, so the choice between SetI and SetI64
// is the caller's. SetI of 1 read as 64-bit lanes is 0x0000000100000001, not 1.
template <typename I>
inline I SetI(int32_t v) {
  I r;
  ISplat(r, v);
  return r;
}
template <typename I>
inline I SetI64(int64_t v) {
  I r;
  ISplat64(r, v);
  return r;
}

#endif  // KV_DSP_SIMD_INCLUDED
