// Every way the build has of computing the CRC-32, for the tests.
#include "record/crc32.h"
#include "record/crc32_library.h"

namespace record {

std::vector<Crc32Way> crc32_ways() {
  std::vector<Crc32Way> ways;
  if (crc32_folds()) ways.push_back({"folded", crc32});
  if (crc32_folds_narrow()) ways.push_back({"folded narrow", narrow_folding_crc32});
  if (kLibdeflateCrc32 != nullptr) ways.push_back({"libdeflate", kLibdeflateCrc32});
  if (kZlibCrc32 != nullptr) ways.push_back({"zlib", kZlibCrc32});
  ways.push_back({"table", table_crc32});
  return ways;
}

}  // namespace record
