#include "shell/gtk/gl_driver.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/needs.h"

namespace palox::shell {
namespace {

TEST(GlDriver, TellsMesasCpuRasterisersFromHardwareDrivers) {
  for (const char* name : {"swrast", "kms_swrast", "llvmpipe", "softpipe"}) EXPECT_TRUE(is_software_gl_driver(name)) << name;
  for (const char* name : {"iris", "radeonsi", "nouveau", "i965", "zink", "", "swrastx"})
    EXPECT_FALSE(is_software_gl_driver(name)) << name;
}

// Under Xvfb (run so by CTest) the display's GL is Mesa's software rasteriser.
TEST(GlDriver, ProbesTheDisplaysDriver) {
  PALOX_NEEDS(std::getenv("PALOX_EXPECT_SOFTWARE_GL") != nullptr, "the Xvfb screen of gl_driver_probe_xvfb");
  const auto driver = display_gl_driver();
  ASSERT_TRUE(driver.has_value());
  EXPECT_TRUE(is_software_gl_driver(*driver)) << *driver;
  // A second probe after the first one's terminate still answers.
  EXPECT_EQ(display_gl_driver(), driver);
}

}  // namespace
}  // namespace palox::shell
