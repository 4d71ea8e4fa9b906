// The table of lightning-capture's outputs. Each output's kind is defined, when the build
// found the output's library, beside its sinks (the checksums') or, for an output whose
// sinks are a module of their own, in module_outputs.cpp; which ones it found is said here,
// and only here, by the build's configuration.
#include "record/outputs.h"

#include "lightning_config.h"

namespace record {

#if LIGHTNING_HAVE_ZLIB || LIGHTNING_HAVE_LIBDEFLATE
extern const OutputKind kChecksumsOutput;  // checksum_sink.cpp
constexpr const OutputKind* kChecksumsKind = &kChecksumsOutput;
#else
constexpr const OutputKind* kChecksumsKind = nullptr;
#endif

#if LIGHTNING_HAVE_PNG
extern const OutputKind kPngOutput;  // module_outputs.cpp
constexpr const OutputKind* kPngKind = &kPngOutput;
#else
constexpr const OutputKind* kPngKind = nullptr;
#endif

#if LIGHTNING_HAVE_GIF
extern const OutputKind kGifOutput;  // module_outputs.cpp
constexpr const OutputKind* kGifKind = &kGifOutput;
#else
constexpr const OutputKind* kGifKind = nullptr;
#endif

#if LIGHTNING_HAVE_FFMPEG
extern const OutputKind kVideoOutput;  // module_outputs.cpp
constexpr const OutputKind* kVideoKind = &kVideoOutput;
#else
constexpr const OutputKind* kVideoKind = nullptr;
#endif

namespace {

constexpr CaptureOutput kOutputs[] = {
    {"--framecrc", "frame checksum", "zlib", kChecksumsKind},
    {"--png", "PNG", "libpng", kPngKind},
    {"--gif", "GIF", "giflib", kGifKind},
    {"--video", "video", "libavformat, libavcodec or libswscale", kVideoKind},
};

}  // namespace

std::span<const CaptureOutput> capture_outputs() { return kOutputs; }

}  // namespace record
