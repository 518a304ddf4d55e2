// The builds of the "xx316" corrections: x316correction.cpp is compiled
// once for every x86-64 or other processor (namespace x316_portable) and,
// where the compiler targets x86 and the system aligns the stack for AVX,
// once more for processors with AVX2 and fused multiply-add (x316_avx2,
// ACQBRIDGE_X316_AVX2). Both give the same bits, since contraction is off
// in both; x316dispatch.cpp picks one by the processor's features, and
// tests compare them.
#ifndef X316_X316CORRECTIONBUILDS_H
#define X316_X316CORRECTIONBUILDS_H

#include "x316/x316correction.h"

// The entry points of one build, as x316correction.h declares them.
#define X316_CORRECTION_ENTRY_POINTS                                                              \
  void correctGroup(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group);   \
  void correctGroupInto(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group, \
                        float* const corrected[kX316GroupChannels]);

namespace x316_portable {
X316_CORRECTION_ENTRY_POINTS
}

#ifdef ACQBRIDGE_X316_AVX2
namespace x316_avx2 {
X316_CORRECTION_ENTRY_POINTS
}
// Whether this processor runs the AVX2 build.
bool x316ProcessorHasAvx2();
#endif

#endif
