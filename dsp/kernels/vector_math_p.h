// The vector functions of the wide builds: exponential, logarithm, power, sine and
// cosine over every lane of a register, in place of the C library inside vector steps.
// Each is a template on the register width (4, 8 or 16 floats; 2, 4 or 8 doubles) and
// every width runs the same operations in the same order, so a lane's value does not
// depend on the step that computed it. Included, after dsp/kernels/simd_p.h, only inside
// a wide build's unnamed namespace.
//
// The constants and the order of the fused steps are those of the Cephes library's
// schemes; they stay within one or two units in the last place of the true value over
// the arguments the kernels give them, but they are not the C library's functions.

#ifndef KV_DSP_VECTOR_MATH_INCLUDED
#define KV_DSP_VECTOR_MATH_INCLUDED

#if KV_DSP_BUILD_LEVEL < 8
#error "the vector functions belong to the wide builds only"
#endif

template <int W>
using DoubleReg = typename DLanes<W>::V;

constexpr float FloatOf(uint32_t bits) {
  return __builtin_bit_cast(float, bits);
}
constexpr double DoubleOf(uint64_t bits) {
  return __builtin_bit_cast(double, bits);
}

// The NaN the logarithms give for negative arguments (payload 0x101).
constexpr uint32_t kDomainErrorNaNFloat = 0x7FC00101u;
constexpr uint64_t kDomainErrorNaNDouble = 0x7FF8000000000101ull;

// e^q, finite for |q| below 87.3; +0 or +inf beyond, a NaN passes through.
template <int W>
inline FloatReg<W> VectorExpFloat(FloatReg<W> q) {
  using V = FloatReg<W>;
  using I = decltype(Bits(q));
  V n = RoundEven(Mul(q, Set<V>(FloatOf(0x3FB8AA3B))));
  V r = Fma(n, Set<V>(-0.693359375f), q);
  r = Fma(n, Set<V>(FloatOf(0x395E8083)), r);
  V r2 = Mul(r, r), r4 = Mul(r2, r2);
  V a = Fma(r, Set<V>(FloatOf(0x3E2AAAAB)), Set<V>(0.5f));
  V b = Fma(r, Set<V>(FloatOf(0x39500D01)), Set<V>(FloatOf(0x3AB60B61)));
  b = Fma(r4, b, a);
  V c = Fma(r, Set<V>(FloatOf(0x3C088889)), Set<V>(FloatOf(0x3D2AAAAB)));
  c = Fma(r2, c, b);
  c = Fma(r2, c, r);
  V scale = FromBits(IShl<23>(Bits(Add(n, Set<V>(8388735.0f)))));
  V result = Mul(Add(c, Set<V>(1.0f)), scale);
  auto out = Ge(Abs(q), Set<V>(FloatOf(0x42AE999A)));
  auto nan = Unordered(q, q);
  if (Any(MaskOr(out, nan))) {
    V zero = Set<V>(0.0f);
    V limit = Select(INegative(Bits(q)), zero, FromBits(SetI<I>(0x7F800000)));
    result = Select(out, limit, result);
    result = Select(nan, q, result);
  }
  return result;
}

// As VectorExpFloat, and lanes above 87 take the square of e^(q/2), which keeps them
// finite up to the float overflow.
template <int W>
inline FloatReg<W> VectorExpFullRangeFloat(FloatReg<W> q) {
  using V = FloatReg<W>;
  V r = VectorExpFloat<W>(q);
  auto large = Gt(q, Set<V>(87.0f));
  if (Any(large)) {
    V h = VectorExpFloat<W>(Mul(q, Set<V>(0.5f)));
    r = Select(large, Mul(h, h), r);
  }
  return r;
}

// ln F. Zeros and subnormals give -inf, other negatives the domain-error NaN, +inf
// itself, a NaN itself.
// The logarithm's lanes outside the normal positive range, in both precisions: the
// domain-error NaN below the smallest normal (and at -inf), -inf at zero and for
// subnormals, and infinities and NaN passed through. `edge` is the caller's finding
// that some lane lies outside; without one the selects would change nothing.
template <class V>
inline V LogEdgeLanes(bool edge, V f, V result, V zero, V minNormal, V maxFinite, V inf, V domain) {
  if (!edge) return result;
  auto below = Lt(f, minNormal);
  auto notFinite = MaskOr(Gt(Abs(f), maxFinite), Unordered(f, f));
  result = Select(below, domain, result);
  result = Select(Lt(Abs(f), minNormal), Sub(zero, inf), result);
  result = Select(notFinite, f, result);
  result = Select(Eq(f, Sub(zero, inf)), domain, result);
  return result;
}

template <int W>
inline FloatReg<W> VectorLogFloat(FloatReg<W> f) {
  using V = FloatReg<W>;
  using I = decltype(Bits(f));
  const V one = Set<V>(1.0f), zero = Set<V>(0.0f);
  I bits = Bits(f);
  // m and m + m (exact) from the mantissa bits, and m > 0.70710677 as an integer
  // compare of the same bits: the values of the float steps, on a shorter path.
  I mantissa = IAnd(bits, SetI<I>(0x007FFFFF));
  V m = FromBits(IOr(mantissa, SetI<I>(0x3F000000)));
  V twoM = FromBits(IOr(mantissa, SetI<I>(0x3F800000)));
  auto big = IGt(mantissa, SetI<I>(0x003504F3));
  // The sign bit is left in the exponent: a negative lane is an edge lane, replaced below.
  V e = Add(ToFloat(IAdd(IShr<23>(bits), SetI<I>(-127))), Select(big, one, zero));
  V t = Sub(Select(big, m, twoM), one);
  V z = Mul(t, t), z2 = Mul(z, z), z4 = Mul(z2, z2);
  V a = Fma(z4, Set<V>(FloatOf(0x3D9021BB)), Fma(t, Set<V>(FloatOf(0xBE7FFFFC)), Set<V>(FloatOf(0x3EAAAAAA))));
  V b = Fma(z, Fma(t, Set<V>(FloatOf(0xBE2AAE50)), Set<V>(FloatOf(0x3E4CCEAC))), a);
  V c = Fma(t, Set<V>(FloatOf(0xBDFE5D4F)), Set<V>(FloatOf(0x3E11E9BF)));
  V d = Fma(z, Fma(t, Set<V>(FloatOf(0xBDEBD1B8)), Set<V>(FloatOf(0x3DEF251A))), c);
  V q = Fma(z2, d, b);
  V y = Mul(Mul(t, z), q);
  y = Fma(e, Set<V>(FloatOf(0xB95E8083)), y);
  V l = Add(Fma(Set<V>(-0.5f), z, t), y);
  V result = Fma(Set<V>(0.693359375f), e, l);
  // Positive normal finite patterns are 0x00800000 to 0x7F7FFFFF: one unsigned compare
  // after the shift finds every other lane.
  bool edge = Any(IGeU(IAdd(bits, SetI<I>(-0x00800000)), SetI<I>(0x7F000000)));
  return LogEdgeLanes(edge, f, result, zero, Set<V>(FloatOf(0x00800000)), Set<V>(FloatOf(0x7F7FFFFF)),
                      Set<V>(FloatOf(0x7F800000)), Set<V>(FloatOf(kDomainErrorNaNFloat)));
}

// F^k as e^(k ln F), the product rounded to single precision.
template <int W>
inline FloatReg<W> VectorPowFloat(FloatReg<W> f, FloatReg<W> k) {
  return VectorExpFloat<W>(Mul(k, VectorLogFloat<W>(f)));
}

template <int W>
struct SinCos {
  FloatReg<W> sin, cos;
};

// Sine and cosine from one reduction. Arguments whose octant overflows (|t| from about
// 1.69e9) give sine 0 and cosine 1; infinities and NaN give NaN in both, whatever
// their neighbours hold.
template <int W>
inline SinCos<W> VectorSinCosFloat(FloatReg<W> t) {
  using V = FloatReg<W>;
  using I = decltype(Bits(t));
  V a = Abs(t);
  I j = TruncToInt(Mul(a, Set<V>(FloatOf(0x3FA2F983))));
  I j1 = IAdd(j, SetI<I>(1));
  I q = IAnd(j1, SetI<I>(-2));
  V y = ToFloat(q);
  V r = Fma(y, Set<V>(FloatOf(0xBF490000)), a);
  r = Fma(y, Set<V>(FloatOf(0xB97DA000)), r);
  r = Fma(y, Set<V>(FloatOf(0xB3222169)), r);
  V z = Mul(r, r), z2 = Mul(z, z);
  V ps = Fma(z, Set<V>(FloatOf(0x3C08839E)), Set<V>(FloatOf(0xBE2AAAA3)));
  ps = Fma(z2, Set<V>(FloatOf(0xB94CA1F9)), ps);
  V s = Add(r, Mul(ps, Mul(r, z)));
  V c1 = Fma(z, Set<V>(-0.5f), Set<V>(1.0f));
  V pc = Fma(z, Set<V>(FloatOf(0xBAB6061A)), Set<V>(FloatOf(0x3D2AAAA5)));
  pc = Fma(z2, Set<V>(FloatOf(0x37CCF5CE)), pc);
  V c = Add(c1, Mul(pc, z2));
  auto overflowed = MaskAnd(INegative(j1), Lt(a, Set<V>(FloatOf(0x7F800000))));
  if (Any(overflowed)) {
    s = Select(overflowed, Set<V>(0.0f), s);
    c = Select(overflowed, Set<V>(1.0f), c);
  }
  auto swap = INonZero(IAnd(q, SetI<I>(2)));
  V sinV = Select(swap, c, s), cosV = Select(swap, s, c);
  I sinSign = IXor(IShl<29>(IAnd(q, SetI<I>(4))), IAnd(Bits(t), SetI<I>(static_cast<int32_t>(0x80000000u))));
  I cosSign = IShl<29>(IAnd(IAdd(q, SetI<I>(2)), SetI<I>(4)));
  return {Xor(sinV, FromBits(sinSign)), Xor(cosV, FromBits(cosSign))};
}

// The phase of (re, im) by an octant reduction and an odd polynomial; both parts zero
// give a zero with the sign of im, both infinite NaN, a NaN part NaN.
template <int W>
inline FloatReg<W> VectorAtan2Float(FloatReg<W> im, FloatReg<W> re) {
  using V = FloatReg<W>;
  using I = decltype(Bits(im));
  const V zero = Set<V>(0.0f), one = Set<V>(1.0f);
  V a = Abs(re), b = Abs(im);
  V q = Div(Min(a, b), Max(a, b));
  auto big = Ge(q, Set<V>(FloatOf(0x3ED413CD)));
  V z = Select(big, Div(Sub(q, one), Add(q, one)), q);
  V base = Select(big, Set<V>(FloatOf(0x3F490FDB)), zero);
  V w = Mul(z, z);
  V poly = Fma(Mul(w, w), Fma(w, Set<V>(FloatOf(0x3DA4F0D1)), Set<V>(FloatOf(0xBE0E1B85))),
               Fma(w, Set<V>(FloatOf(0x3E4C925F)), Set<V>(FloatOf(0xBEAAAA2A))));
  V angle = Add(base, Fma(Mul(z, w), poly, z));
  angle = Select(Lt(a, b), Sub(Set<V>(FloatOf(0x3FC90FDB)), angle), angle);
  angle = Select(Lt(re, zero), Sub(Set<V>(FloatOf(0x40490FDB)), angle), angle);
  angle = Select(MaskAnd(Eq(a, zero), Eq(b, zero)), zero, angle);
  angle = Select(Unordered(re, im), Add(re, im), angle);
  return Xor(angle, FromBits(IAnd(Bits(im), SetI<I>(static_cast<int32_t>(0x80000000u)))));
}

// ---- double lanes ----

// e^v, finite for |v| below 708.39 (no subnormal results); +0 or +inf beyond.
template <int W>
inline DoubleReg<W> VectorExpDouble(DoubleReg<W> v) {
  using V = DoubleReg<W>;
  using I = decltype(Bits(v));
  V n = RoundEven(Mul(v, SetD<V>(DoubleOf(0x3FF71547652B82FE))));
  V r = Fma(n, SetD<V>(-DoubleOf(0x3FE62E4000000000)), v);
  r = Fma(n, SetD<V>(-DoubleOf(0x3EB7F7D1CF79ABCA)), r);
  V r2 = Mul(r, r), r4 = Mul(r2, r2), r8 = Mul(r4, r4);
  V a = Fma(Fma(SetD<V>(1.0 / 6.0), r, SetD<V>(0.5)), r2, r);
  V b = Fma(Fma(SetD<V>(1.0 / 5040.0), r, SetD<V>(1.0 / 720.0)), r2,
            Fma(SetD<V>(1.0 / 120.0), r, SetD<V>(1.0 / 24.0)));
  a = Fma(b, r4, a);
  V c = Fma(Fma(SetD<V>(1.0 / 39916800.0), r, SetD<V>(1.0 / 3628800.0)), r2,
            Fma(SetD<V>(1.0 / 362880.0), r, SetD<V>(1.0 / 40320.0)));
  V d = Fma(Fma(SetD<V>(1.6059043836821613e-10), r, SetD<V>(2.08767569878681e-9)), r4, c);
  V p = Fma(d, r8, a);
  V scale = FromBits64(IShl64<52>(Bits(Add(n, SetD<V>(DoubleOf(0x43300000000003FF))))));
  V result = Mul(Add(p, SetD<V>(1.0)), scale);
  auto out = Ge(Abs(v), SetD<V>(DoubleOf(0x4086231EB851EB85)));
  auto nan = Unordered(v, v);
  if (Any(MaskOr(out, nan))) {
    V limit = Select(I64Negative(Bits(v)), SetD<V>(0.0), FromBits64(SetI64<I>(0x7FF0000000000000)));
    result = Select(out, limit, result);
    result = Select(nan, v, result);
  }
  return result;
}

// As VectorExpDouble, lanes above 708 from the square of e^(v/2).
template <int W>
inline DoubleReg<W> VectorExpFullRangeDouble(DoubleReg<W> v) {
  using V = DoubleReg<W>;
  V r = VectorExpDouble<W>(v);
  auto large = Gt(v, SetD<V>(708.0));
  if (Any(large)) {
    V h = VectorExpDouble<W>(Mul(v, SetD<V>(0.5)));
    r = Select(large, Mul(h, h), r);
  }
  return r;
}

// ln F, with the special lanes of VectorLogFloat.
template <int W>
inline DoubleReg<W> VectorLogDouble(DoubleReg<W> f) {
  using V = DoubleReg<W>;
  using I = decltype(Bits(f));
  const V one = SetD<V>(1.0), zero = SetD<V>(0.0);
  I bits = Bits(f);
  V m = FromBits64(IOr64(IAnd64(bits, SetI64<I>(0x000FFFFFFFFFFFFF)), SetI64<I>(0x3FE0000000000000)));
  V e = Add(FromBits64(IOr64(IShr64<52>(bits), SetI64<I>(0x4330000000000000))),
            SetD<V>(DoubleOf(0xC3300000000003FF)));
  auto big = Gt(m, SetD<V>(DoubleOf(0x3FE6A09E667F3BCD)));
  e = Add(e, Select(big, one, zero));
  V z = Select(big, Sub(m, one), Sub(Add(m, m), one));
  V z2 = Mul(z, z), z4 = Mul(z2, z2);
  V pa = Fma(SetD<V>(17.936867850781983), z, SetD<V>(7.708387337558854));
  V pb = Fma(Fma(SetD<V>(1.0187566380458093e-4), z, SetD<V>(0.497494994976747)), z4, pa);
  V p = Fma(Fma(SetD<V>(4.705791198788817), z, SetD<V>(14.498922534161093)), z2, pb);
  V qa = Fma(SetD<V>(71.15447506185639), z, SetD<V>(23.125162012676533));
  V qb = Fma(Add(z, SetD<V>(11.287358718916746)), z4, qa);
  V q = Fma(Fma(SetD<V>(45.227914583753225), z, SetD<V>(82.98752669127767)), z2, qb);
  V y = Div(Mul(Mul(z, z2), p), q);
  y = Fma(e, SetD<V>(DoubleOf(0xBF2BD0105C610CA8)), y);
  V s = Add(Fma(z2, SetD<V>(-0.5), z), y);
  V result = Fma(e, SetD<V>(0.693359375), s);
  const V minNormal = SetD<V>(DoubleOf(0x0010000000000000)), maxFinite = SetD<V>(DoubleOf(0x7FEFFFFFFFFFFFFF));
  bool edge = Any(MaskOr(Lt(f, minNormal), MaskOr(Gt(Abs(f), maxFinite), Unordered(f, f))));
  return LogEdgeLanes(edge, f, result, zero, minNormal, maxFinite, SetD<V>(DoubleOf(0x7FF0000000000000)),
                      SetD<V>(DoubleOf(kDomainErrorNaNDouble)));
}

// u^e as e^(e ln u), the product rounded to double.
template <int W>
inline DoubleReg<W> VectorPowDouble(DoubleReg<W> u, DoubleReg<W> e) {
  return VectorExpDouble<W>(Mul(e, VectorLogDouble<W>(u)));
}

template <int W>
struct SinCosD {
  DoubleReg<W> sin, cos;
};

// sin a and cos a from one reduction. Arguments whose octant overflows give sine 0 and
// cosine 1 (infinities and NaN give NaN).
template <int W>
inline SinCosD<W> VectorSinCosDouble(DoubleReg<W> x) {
  using V = DoubleReg<W>;
  using I = decltype(Bits(x));
  V a = Abs(x);
  I j = TruncToInt64Lanes(Mul(a, SetD<V>(1.2732395447351628)));
  I j1 = IAdd64(j, SetI64<I>(1));
  I q = IAnd64(j1, SetI64<I>(-2));
  V y = Int64LanesToDouble(q);
  V r = Fma(y, SetD<V>(-0.78539815545082092), a);
  r = Fma(y, SetD<V>(-7.9466273561479284e-9), r);
  r = Fma(SetD<V>(-3.061616997868383e-17), y, r);
  V z = Mul(r, r), z2 = Mul(z, z), z4 = Mul(z2, z2);
  V p = Fma(Fma(z, SetD<V>(2.7557313621385722e-6), SetD<V>(-1.9841269829589539e-4)), z2,
            Fma(Fma(z, SetD<V>(1.5896230157654656e-10), SetD<V>(-2.5050747762857807e-8)), z4,
                Fma(z, SetD<V>(8.3333333333221182e-3), SetD<V>(-1.666666666666663e-1))));
  V s = Fma(Mul(r, z), p, r);
  V qc = Fma(Fma(z, SetD<V>(-2.755731417929674e-7), SetD<V>(2.4801587288851704e-5)), z2,
             Fma(Fma(z, SetD<V>(-1.1358536521387682e-11), SetD<V>(2.087570084197473e-9)), z4,
                 Fma(z, SetD<V>(-1.3888888888873056e-3), SetD<V>(4.1666666666666595e-2))));
  V c = Fma(z2, qc, Fma(z, SetD<V>(-0.5), SetD<V>(1.0)));
  auto overflowed = MaskAnd(I64Negative(j1), Lt(a, SetD<V>(DoubleOf(0x7FF0000000000000))));
  if (Any(overflowed)) {
    s = Select(overflowed, SetD<V>(0.0), s);
    c = Select(overflowed, SetD<V>(1.0), c);
  }
  auto swap = I64NonZero(IAnd64(q, SetI64<I>(2)));
  V sinV = Select(swap, c, s), cosV = Select(swap, s, c);
  I sign = IShl64<61>(IAnd64(q, SetI64<I>(4)));
  V flipped = Xor(sinV, FromBits64(sign));
  I cosSign = IShl64<61>(IAnd64(IAdd64(q, SetI64<I>(2)), SetI64<I>(4)));
  return {Xor(flipped, FromBits64(IAnd64(Bits(x), SetI64<I>(static_cast<int64_t>(0x8000000000000000ull))))),
          Xor(cosV, FromBits64(cosSign))};
}

// sin a; the cosine's extra steps fall away.
template <int W>
inline DoubleReg<W> VectorSinDouble(DoubleReg<W> x) {
  return VectorSinCosDouble<W>(x).sin;
}

#endif  // KV_DSP_VECTOR_MATH_INCLUDED
