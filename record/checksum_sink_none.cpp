// A build without a CRC-32 library (zlib, libdeflate) has no frame checksums.
#include "record/outputs.h"

namespace record {

extern const OutputKind* const kChecksumsKind = nullptr;

}  // namespace record
