// The xx316 corrections' entry points: the AVX2 build where the compiler
// made one and the processor runs it, the portable build elsewhere. The
// choice is made once, at the first call.
#include "x316/x316correctionbuilds.h"

#ifdef ACQBRIDGE_X316_AVX2
bool x316ProcessorHasAvx2()
{
  static const bool hasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return hasAvx2;
}
#endif

void correctGroup(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group)
{
#ifdef ACQBRIDGE_X316_AVX2
  if (x316ProcessorHasAvx2()) {
    x316_avx2::correctGroup(table, frequencyIndex, group);
    return;
  }
#endif
  x316_portable::correctGroup(table, frequencyIndex, group);
}

void correctGroupInto(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group,
                      float* const corrected[kX316GroupChannels])
{
#ifdef ACQBRIDGE_X316_AVX2
  if (x316ProcessorHasAvx2()) {
    x316_avx2::correctGroupInto(table, frequencyIndex, group, corrected);
    return;
  }
#endif
  x316_portable::correctGroupInto(table, frequencyIndex, group, corrected);
}
