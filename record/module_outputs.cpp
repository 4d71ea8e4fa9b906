// The outputs whose sinks are modules of their own (record/output_module.h): what each one
// is, for the command line and its help, while its sinks and its library are loaded only
// when a capture asks for it.
#include "lightning_config.h"
#include "record/frame_names.h"
#include "record/output_module.h"

namespace record {

namespace {
[[maybe_unused]] constexpr char kPngModule[] = "lightning-png.so", kPngOption[] = "--png";
[[maybe_unused]] constexpr char kGifModule[] = "lightning-gif.so", kGifOption[] = "--gif";
[[maybe_unused]] constexpr char kVideoModule[] = "lightning-video.so", kVideoOption[] = "--video";
}  // namespace

#if LIGHTNING_HAVE_PNG
extern const OutputKind kPngOutput = {
    "DIR",
    "one PNG per frame in the existing directory DIR: "
    "frame-000000.png, frame-000001.png, ...; a DIR that holds "
    "frames already is refused, unless --overwrite is given",
    false,
    false,
    make_from<kPngModule>,
    refusal_from<kPngModule, kPngOption>,
    false,
    is_frame_name,
    "frame",
};
#endif

#if LIGHTNING_HAVE_GIF
extern const OutputKind kGifOutput = {
    "FILE",
    "the run as one animated GIF, each frame shown for its pause; "
    "'-' writes it to standard output and the demo's own output to "
    "standard error",
    true,
    true,
    make_from<kGifModule>,
    refusal_from<kGifModule, kGifOption>,
};
#endif

#if LIGHTNING_HAVE_FFMPEG
extern const OutputKind kVideoOutput = {
    "FILE",
    "the run as a film, each frame lasting its pause: FILE.mkv lossless "
    "FFV1, FILE.mp4 H.264 (yuv420p), FILE.webm VP9, as this build's "
    "FFmpeg libraries have them",
    false,
    true,
    make_from<kVideoModule>,
    refusal_from<kVideoModule, kVideoOption>,
};
#endif

}  // namespace record
