// The table of lightning-capture's outputs. Each output's kind is its part's: beside its
// sinks (the checksums'), or in NAME_output.cpp for an output whose sinks are a module of
// their own; null where the build left the part out.
#include "record/outputs.h"

namespace record {

namespace {

// Made before main runs, from the parts' kinds.
const CaptureOutput kOutputs[] = {
    {"--framecrc", "frame checksum", "zlib", kChecksumsKind},
    {"--png", "PNG", "libpng", kPngKind},
    {"--gif", "GIF", "giflib", kGifKind},
    {"--video", "video", "libavformat, libavcodec or libswscale", kVideoKind},
};

}  // namespace

std::span<const CaptureOutput> capture_outputs() { return kOutputs; }

}  // namespace record
