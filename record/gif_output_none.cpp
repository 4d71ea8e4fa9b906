// A build without giflib has no GIF.
#include "record/outputs.h"

namespace record {

extern const OutputKind* const kGifKind = nullptr;

}  // namespace record
