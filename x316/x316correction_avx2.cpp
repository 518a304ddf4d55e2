// The xx316 corrections compiled for processors with AVX2 and fused
// multiply-add (-mavx2 -mfma): the same source as the portable build, its
// loops vectorised eight floats wide, with contraction still off, so that
// its results are the portable build's bits.
#define X316_CORRECTION_NAMESPACE x316_avx2
#include "x316/x316correction.cpp"
