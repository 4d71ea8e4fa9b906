// Relative luminance, the softened pixel and the count of a run's flashes.
#include "front/flashes.h"

#include <algorithm>
#include <array>
#include <memory>

#include "pc/machine.h"
#include "pixels/xrgb8888.h"

namespace front {

namespace {

// x to the power 2.4 for 0 < x <= 1, as the compiler can work it out: exp(2.4 ln x), the
// logarithm from its series in (x - 1) / (x + 1) and the exponential from its own, so that
// the table below costs a program nothing of the C library's.
constexpr double power_2_4(double x) {
  int halvings = 0;  // x = m * 2^-halvings with m in [0.5, 1]
  while (x < 0.5) x *= 2, ++halvings;
  const double z = (x - 1) / (x + 1), z2 = z * z;
  double log = 0, term = z;
  for (int k = 1; k < 60; k += 2, term *= z2) log += term / k;
  const double y = 2.4 * (2 * log - halvings * 0.69314718055994530942);
  // e^y = (e^(y/64))^64, the series of the small power short.
  double small = 1, part = 1;
  for (int k = 1; k < 30; ++k) small += (part *= y / 64 / k);
  for (int i = 0; i < 6; ++i) small *= small;
  return small;
}

// Each 8-bit sRGB channel value's linear light, 0 to 1.
constexpr std::array<float, 256> kLinearLight = [] {
  std::array<float, 256> t{};
  for (int v = 1; v < 256; ++v) {
    const double c = v / 255.0;
    t[v] = static_cast<float>(c <= 0.04045 ? c / 12.92 : power_2_4((c + 0.055) / 1.055));
  }
  return t;
}();
static_assert(kLinearLight[255] > 0.99999f && kLinearLight[255] < 1.00001f);
static_assert(kLinearLight[128] > 0.21586f && kLinearLight[128] < 0.21587f);

constexpr double kRed = 0.2126, kGreen = 0.7152, kBlue = 0.0722;

// The largest channel value whose linear light is at most `light`.
uint32_t channel_at_most(double light) {
  uint32_t v = 0;  // whose light, 0, is at most any
  for (uint32_t step = 128; step > 0; step >>= 1) {
    if (v + step <= 255 && kLinearLight[v + step] <= light) v += step;
  }
  return v;
}

}  // namespace

double relative_luminance(uint32_t xrgb) {
  return kRed * kLinearLight[(xrgb >> 16) & 0xFF] + kGreen * kLinearLight[(xrgb >> 8) & 0xFF] +
         kBlue * kLinearLight[xrgb & 0xFF];
}

uint32_t softened(uint32_t xrgb) {
  const double luminance = relative_luminance(xrgb);
  if (luminance <= kSoftenedMost) return xrgb;
  // Each channel's light scaled and rounded down: the sum of the weighted channels, the
  // luminance, is then at most the scaled one.
  const double scale = kSoftenedMost / luminance;
  const uint32_t r = channel_at_most(kLinearLight[(xrgb >> 16) & 0xFF] * scale);
  const uint32_t g = channel_at_most(kLinearLight[(xrgb >> 8) & 0xFF] * scale);
  const uint32_t b = channel_at_most(kLinearLight[xrgb & 0xFF] * scale);
  return (xrgb & 0xFF000000u) | r << 16 | g << 8 | b;
}

void FlashCounter::add(std::span<const uint32_t> pixels, uint32_t pause_ms) {
  if (last_.size() == pixels.size() && !pixels.empty()) {
    size_t rose = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (pixels[i] == last_[i]) continue;
      const double before = relative_luminance(last_[i]);
      if (before < kFlashDarkerBelow && relative_luminance(pixels[i]) - before >= kFlashStep) {
        ++rose;
      }
    }
    if (static_cast<double>(rose) >= kFlashArea * static_cast<double>(pixels.size())) {
      ++flashes_;
      while (!recent_.empty() && recent_.front() + 1000 <= shown_ms_) recent_.pop_front();
      recent_.push_back(shown_ms_);
      most_ = std::max(most_, static_cast<uint32_t>(recent_.size()));
    }
  }
  last_.assign(pixels.begin(), pixels.end());
  ++frames_;
  shown_ms_ += pause_ms;
}

namespace {

// Shows nothing: counts each frame as its wait begins, and has a key waiting once the
// frames counted have been shown for the time asked.
class FlashCounting final : public pc::FrontEnd {
 public:
  FlashCounting(FlashCounter& counter, uint64_t ms) : counter_(counter), ms_(ms) {}
  pc::KeySource& keys() override { return keys_; }
  void delay(uint32_t ms) override {
    machine_->card().lend_scanout(scanout_);
    pixels::to_xrgb8888(scanout_, pixels_);
    counter_.add(pixels_, ms);
    if (counter_.shown_ms() >= ms_ && !keys_.key_waiting()) keys_.push(kEscape);
    FrontEnd::delay(ms);
  }

 private:
  static constexpr pc::BiosKey kEscape = pc::bios_key(0x01, 0x1B);
  FlashCounter& counter_;
  uint64_t ms_;
  pc::KeyBuffer keys_;
  pc::Scanout scanout_;
  std::vector<uint32_t> pixels_;
};

}  // namespace

int count_flashes(int (*program)(), uint32_t seconds, int output_fd, FlashCounter& counter) {
  pc::MachineConfig config;
  config.stdout_fd = config.stderr_fd = output_fd;
  config.clock = pc::ClockKind::virtual_time;
  config.front_end = std::make_unique<FlashCounting>(counter, uint64_t{seconds} * 1000);
  pc::Machine machine(std::move(config));
  const int status = machine.finish(program());
  return counter.shown_ms() >= uint64_t{seconds} * 1000 ? status : -1;
}

}  // namespace front
