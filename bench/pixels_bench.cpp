// The card's conversion to XRGB8888 at every depth beside a plain copy of the bytes it
// writes (memcpy of a 320x240 XRGB8888 picture), in one run: a conversion at memory speed
// is as fast as that copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "pc/video_card.h"
#include "pixels/xrgb8888.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

// A scan-out whose pixels are not all alike, so no shortcut of the converter can apply.
pc::Scanout scanout(int bits_per_pixel) {
  pc::Scanout s;
  s.console = false;
  s.width = kWidth;
  s.height = kHeight;
  s.bits_per_pixel = bits_per_pixel;
  s.pixels.resize(s.bytes_per_row() * kHeight);
  uint32_t x = 12345;
  for (uint8_t& byte : s.pixels) byte = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  for (int i = 0; i < 768; ++i) s.palette[i] = static_cast<uint8_t>(i % 64);
  return s;
}

void convert(benchmark::State& state, int bits_per_pixel) {
  const pc::Scanout s = scanout(bits_per_pixel);
  std::vector<uint32_t> out;
  for (auto _ : state) {
    pixels::to_xrgb8888(s, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void copy(benchmark::State& state) {
  const std::vector<uint32_t> from(static_cast<size_t>(kWidth) * kHeight, 0x00123456u);
  std::vector<uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::vector<bench::Pair> pairs;
  benchmark::RegisterBenchmark("memcpy_xrgb8888", copy)->Unit(benchmark::kMicrosecond);
  for (const int bits : {8, 15, 16, 24, 32}) {
    const std::string name = "to_xrgb8888/" + std::to_string(bits);
    benchmark::RegisterBenchmark(name.c_str(), convert, bits)->Unit(benchmark::kMicrosecond);
    pairs.push_back({name, "memcpy_xrgb8888"});
  }
  bench::RatioReporter reporter("the conversion over a copy of the bytes it writes", pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
