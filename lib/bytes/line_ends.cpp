/*
 * Runs the in-place CR LF reduction through widest, which supplies each Isa type.
 */
#include "bytes/line_ends.hpp"

namespace kit {

std::size_t drop_cr_before_lf_widest(char* b, std::size_t len) {
    return widest<simd::Native, simd::Wide>([&]<class Isa>() { return drop_cr_before_lf<Isa>(b, len); });
}

}  // namespace kit
