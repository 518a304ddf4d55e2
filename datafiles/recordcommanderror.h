// The record-format core's errors as command errors of VELK::binaryin and
// VELK::binaryout: the message unchanged, the code from the error's kind.
#ifndef DATAFILES_RECORDCOMMANDERROR_H
#define DATAFILES_RECORDCOMMANDERROR_H

#include "recordformat/recorderror.h"
#include "velkerrors/velkerrors.h"

// Format: VELK FORMAT. File: VELK FILE <errno name>. Locked: VELK FILE LOCKED. A missing or unknown key:
// VELK VALUE KEY <key>. A value out of range: VELK VALUE RANGE <key>. An
// array whose length disagrees with its count: VELK VALUE LENGTH <count key>.
CCommandError recordCommandError(const CRecordError& error);

#endif
