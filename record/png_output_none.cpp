// A build without libpng has no PNG frames.
#include "record/outputs.h"

namespace record {

extern const OutputKind* const kPngKind = nullptr;

}  // namespace record
