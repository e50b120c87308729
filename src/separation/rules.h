// The rules of the strong and weak selections, each defined once. The same
// templates serve the scalar code (V = float: plain bools) and the lane code
// of numeric/kernels.cpp (V = eight lanes: lane masks), so both paths decide
// alike by construction. Included once at file scope by separation/strong.h
// and once per instruction-set namespace by numeric/kernels.cpp (hence no
// include guard); the includer provides recon_const (cli/params.h).
//
// The thresholds are bounds on the fused sum of squares ss that cmag takes
// the root of (squared_at_most / squared_at_least in numeric/stats.h), so no
// root is taken to classify a coefficient:
//   high = squared_at_most(thr_high), low = squared_at_least(thr_low).

// Strong: cmag > thr_high.
template <class V>
inline auto strong_keeps(V ss, float high) {
    return ss > high;
}
// Weak, band-pass: thr_low <= cmag <= thr_high.
template <class V>
inline auto band_keeps(V ss, float low, float high) {
    return (ss >= low) & (ss <= high);
}
// Weak, band-stop (switch J): cmag > thr_high || cmag < thr_low.
template <class V>
inline auto stop_keeps(V ss, float low, float high) {
    return (ss > high) | (ss < low);
}
// A kept coefficient's real or imaginary part: ((1 / scale) * part) / recon_const,
// given inverse = 1 / scale (the same float whether rounded once or per part).
template <class V>
inline V kept_part_inverse(V part, float inverse) {
    return (inverse * part) / recon_const;
}
template <class V>
inline V kept_part(V part, float scale) {
    return kept_part_inverse(part, 1.0f / scale);
}
