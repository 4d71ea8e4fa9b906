// The GIF as an output of lightning-capture: what it is, for the command line and its help;
// its sink and giflib lie in the module lightning-gif.so, loaded only when a capture asks
// for a GIF.
#include "record/output_module.h"

namespace record {

namespace {

constexpr char kGifModule[] = "lightning-gif.so", kGifOption[] = "--gif";

const OutputKind kGifOutput = {
    "FILE",
    "the run as one animated GIF, each frame shown for its pause; "
    "'-' writes it to standard output and the demo's own output to "
    "standard error",
    true,
    true,
    make_from<kGifModule>,
    refusal_from<kGifModule, kGifOption>,
};

}  // namespace

extern const OutputKind* const kGifKind = &kGifOutput;

}  // namespace record
