// The film as an output of lightning-capture: what it is, for the command line, its help
// and its version; its sink and FFmpeg's libraries lie in the module lightning-video.so,
// loaded only when a capture asks for a film.
#include "record/output_module.h"

namespace record {

namespace {

constexpr char kVideoModule[] = "lightning-video.so", kVideoOption[] = "--video";

const OutputKind kVideoOutput = {
    "FILE",
    "the run as a film, each frame lasting its pause: FILE.mkv lossless "
    "FFV1, FILE.mp4 H.264 (yuv420p), FILE.webm VP9, as this build's "
    "FFmpeg libraries have them; - (with --format) standard output",
    true,
    true,
    make_from<kVideoModule>,
    refusal_from<kVideoModule, kVideoOption>,
    false,
    nullptr,
    nullptr,
    // Debian builds FFmpeg's libraries with their GPL parts, and x264.
    "With its film module, which links FFmpeg's libraries, it is passed on under the GNU GPL, "
    "version 2 or later.\n",
};

}  // namespace

extern const OutputKind* const kVideoKind = &kVideoOutput;

}  // namespace record
