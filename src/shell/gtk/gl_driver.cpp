#include "shell/gtk/gl_driver.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>
#include <cstring>

namespace palox::shell {

std::optional<std::string> display_gl_driver() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) return std::nullopt;
  std::optional<std::string> name;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (extensions != nullptr && std::strstr(extensions, "EGL_MESA_query_driver") != nullptr) {
    using DriverName = const char* (*)(EGLDisplay);
    auto driver_name = reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName"));
    if (driver_name != nullptr) {
      if (const char* n = driver_name(display)) name = n;
    }
  }
  eglTerminate(display);
  return name;
}

bool is_software_gl_driver(std::string_view driver) {
  static constexpr std::array<std::string_view, 5> kSoftware = {"swrast", "kms_swrast", "llvmpipe", "softpipe",
                                                                "swr"};
  for (auto s : kSoftware)
    if (driver == s) return true;
  return false;
}

}  // namespace palox::shell
