#include "shell/gtk/gl_driver.h"

#include <link.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/needs.h"

namespace palox::shell {
namespace {

bool loaded(const std::string& suffix) {
  struct Search {
    const std::string& suffix;
    bool found = false;
  } search{suffix};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        auto* s = static_cast<Search*>(out);
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        s->found = s->found || name.ends_with(s->suffix);
        return 0;
      },
      &search);
  return search.found;
}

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
  // The driver stays loaded after the terminate: unloaded, what its globals still held would be
  // reported as leaks of a nameless module, past any suppression by library.
  EXPECT_TRUE(loaded("/" + *driver + "_dri.so")) << *driver;
  // A second probe after the first one's terminate still answers.
  EXPECT_EQ(display_gl_driver(), driver);
}

}  // namespace
}  // namespace palox::shell
