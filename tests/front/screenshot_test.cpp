// Screenshots: the card's picture in every pixel format it shows, read back from the PNG
// exactly as the front-ends show it; the next free name, an existing file (or a link)
// never written over; in text mode nothing to take.
#include "front/screenshot.h"

#include <gtest/gtest.h>

#include "lightning_config.h"
#if LIGHTNING_HAVE_PNG
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "pc/machine.h"
#include "pixels/xrgb8888.h"
#include "tests/front/read_png.h"
#include "tests/working_directory.h"

namespace {

namespace fs = std::filesystem;

// A directory of the test's own as the current directory, for as long as it lives.
class InADirectoryOfItsOwn : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cwd_.enter("screenshot"));
    dir_ = cwd_.path();
  }
  void TearDown() override { cwd_.leave(); }
  testsupport::OwnWorkingDirectory cwd_;
  fs::path dir_;
};

using ScreenshotTest = InADirectoryOfItsOwn;

pc::Scanout noise(int bits_per_pixel, int dac_bits = 6) {
  std::mt19937 random(static_cast<unsigned>(bits_per_pixel * 100 + dac_bits));
  pc::Scanout s;
  s.console = false;
  s.width = 37, s.height = 23, s.bits_per_pixel = bits_per_pixel, s.dac_bits = dac_bits;
  s.pixels.resize(s.bytes_per_row() * s.height);
  for (uint8_t& byte : s.pixels) byte = static_cast<uint8_t>(random());
  for (uint8_t& entry : s.palette) entry = static_cast<uint8_t>(random());
  return s;
}

TEST_F(ScreenshotTest, EveryPixelFormatIsWrittenInTheColoursShown) {
  int next = 1;
  int number = 1;
  for (const pc::Scanout& scanout :
       {noise(8), noise(8, 8), noise(15), noise(16), noise(24), noise(32)}) {
    std::string error;
    const std::string name = front::write_screenshot(scanout, next, error);
    char want[32];
    std::snprintf(want, sizeof want, "lightning-%04d.png", number++);
    ASSERT_EQ(name, want) << error;
    std::vector<uint32_t> shown;
    pixels::to_xrgb8888(scanout, shown);
    const fronttest::Picture png = fronttest::read_png(name);
    EXPECT_EQ(png.width, scanout.width);
    EXPECT_EQ(png.height, scanout.height);
    EXPECT_EQ(png.rgb, shown) << scanout.bits_per_pixel << " bits";
  }
  // A pixel whose colour is known: RGB565 red, and a palette entry of full red at 6 bits.
  pc::Scanout red = noise(16);
  red.pixels[0] = 0x00, red.pixels[1] = 0xF8;
  pc::Scanout entry = noise(8);
  entry.pixels[0] = 7;
  entry.palette[21] = 63, entry.palette[22] = 0, entry.palette[23] = 0;
  for (const pc::Scanout& scanout : {red, entry}) {
    std::string error;
    const std::string name = front::write_screenshot(scanout, next, error);
    ASSERT_FALSE(name.empty()) << error;
    EXPECT_EQ(fronttest::read_png(name).rgb.at(0), 0xFF0000u) << scanout.bits_per_pixel;
  }
}

TEST_F(ScreenshotTest, TheNextFreeNumberAndNothingWrittenOver) {
  std::ofstream("lightning-0001.png") << "mine";
  fs::create_symlink(dir_ / "elsewhere", "lightning-0002.png");  // a link that leads nowhere
  int next = 1;
  std::string error;
  EXPECT_EQ(front::write_screenshot(noise(16), next, error), "lightning-0003.png") << error;
  EXPECT_EQ(next, 4);
  EXPECT_EQ(front::write_screenshot(noise(16), next, error), "lightning-0004.png") << error;
  std::ifstream mine("lightning-0001.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
  EXPECT_TRUE(fs::is_symlink("lightning-0002.png"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(ScreenshotTest, TheKeySaysWhereThePictureWentOrThatThereIsNone) {
  pc::Machine machine{pc::MachineConfig{}};
  int next = 1;
  testing::internal::CaptureStderr();
  front::take_screenshot(machine.card(), next);  // the card starts in text mode
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "pc: no screenshot: the screen is in text mode, there is no picture to take\n");
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace

#else

TEST(ScreenshotTest, LeftOutWithoutLibpng) {
  EXPECT_FALSE(front::screenshots_built_in());
  int next = 1;
  std::string error;
  EXPECT_EQ(front::write_screenshot(pc::Scanout{}, next, error), "");
  EXPECT_EQ(error, "built without libpng");
}

#endif  // LIGHTNING_HAVE_PNG
