// Writes a BPS patch that turns one image into another: runs of unchanged bytes become SourceRead, data
// found elsewhere in the source becomes SourceCopy, repeated bytes become TargetCopy, the rest TargetRead.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> bps_create(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target);
