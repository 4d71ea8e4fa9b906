// The PNG frames as an output of lightning-capture: what it is, for the command line and
// its help; its sinks and libpng lie in the module lightning-png.so, loaded only when a
// capture asks for PNGs.
#include "record/frame_names.h"
#include "record/output_module.h"

namespace record {

namespace {

constexpr char kPngModule[] = "lightning-png.so", kPngOption[] = "--png";

const OutputKind kPngOutput = {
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

}  // namespace

extern const OutputKind* const kPngKind = &kPngOutput;

}  // namespace record
