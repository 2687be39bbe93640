#pragma once
// The names the learn record gives the items of every learnable control:
// each descriptor's controls, harmonics, single parameters and effect
// controls, over all parts and voices, built by the record's own functions.

#include <string>
#include <vector>

namespace mrvtest {

// With `harmonics` 0 no harmonic items; otherwise all 128 harmonics of
// every oscillator when `harmonics` is negative, else only harmonic numbers
// of each length of digits (1, 9, 10, 99, 100, 128) at the first and last
// part and voice.
std::vector<std::string> learnnames(int harmonics);

// True when `text` is well-formed UTF-8 (no cut or stray sequence).
bool validutf8(const std::string& text);

} // namespace mrvtest
