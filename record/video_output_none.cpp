// A build without FFmpeg's libraries has no film.
#include "record/outputs.h"

namespace record {

extern const OutputKind* const kVideoKind = nullptr;

}  // namespace record
