// Writes a captured event in the board's format: the library's own format
// (see doc/velksim.md) or the raw group format of the xx316 family, whose
// samples carry the offsets and cell timing of the group's calibration.
#ifndef VELKSIM_EVENTWRITER_H
#define VELKSIM_EVENTWRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>
#include "velksim/model/acquisition.h"

namespace velksim {

struct Board;

// The memory writing an event works in; a writer of many events keeps one,
// so that it allocates only for the first.
struct EventScratch {
  std::vector<uint32_t> words;
  std::vector<double> shape;  // one record's pulse
  std::vector<double> normals; // and its noise, before its deviation
};

// The 32-bit words of the event, in order (in scratch.words).
size_t eventWordCount(const Board& board, const Capture& capture);
const std::vector<uint32_t>& eventWords(const Board& board, const Capture& capture, EventScratch& scratch);

// Stores value i of values at bits 12i to 12i+11 of words (zeroed first):
// the packing of xx316 channel data.
void pack12(const std::vector<uint16_t>& values, uint32_t* words, size_t wordCount);

}

#endif
