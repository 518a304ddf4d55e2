// A plain transcription of the "xx316" corrections, for tests and
// benchmarks only: the same results as correctGroup, by the slowest, most
// literal route.
#ifndef X316_X316PLAINCORRECTION_H
#define X316_X316PLAINCORRECTION_H

#include "x316/x316correction.h"

// Corrects the group's samples in place, as correctGroup does, with the
// frequency index 0 (the boards' one).
void plainCorrection(const CorrectionTable& table, GroupRecord& group);

#endif
