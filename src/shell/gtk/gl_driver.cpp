#include "shell/gtk/gl_driver.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstring>
#include <set>

namespace palox::shell {
namespace {

std::set<std::string> loaded_objects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// Keeps what EGL loaded for the display (the driver and its libraries) until the process ends.
// Unloaded at terminate, the driver would take its globals with it, and what they still point
// to would read as leaks of a nameless module; WebKit's compositing loads it again anyway.
void keep_loaded(const std::set<std::string>& before) {
  for (const std::string& name : loaded_objects())
    if (!before.contains(name)) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

std::optional<std::string> display_gl_driver() {
  const std::set<std::string> before = loaded_objects();
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  const bool initialised = eglInitialize(display, &major, &minor) == EGL_TRUE;
  keep_loaded(before);
  if (!initialised) return std::nullopt;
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
