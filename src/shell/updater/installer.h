#pragma once
// Hands a verified update package to the system. The Linux form installs the project's own
// .deb through the package manager; the fake keeps the package in a folder for tests.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "utils/result.h"

namespace palox::updater {

enum class AfterInstall {
  Return,      // the page shows "ready" and offers the restart
  EndProgram,  // the program ends through its quit path and starts the installed version
};

class Installer {
 public:
  virtual ~Installer() = default;
  // `package` is the verified package file, which the installer may move; `version` names the release.
  virtual utils::Result<AfterInstall> install(const std::filesystem::path& package, const std::string& version) = 0;
  // A program that installing needs and this system lacks, so the page can say so before anything
  // is downloaded; nothing when all is there.
  virtual std::optional<std::string> missing_program() const { return std::nullopt; }
};

// Whether a program can be started by its name: looked up on PATH.
bool program_on_path(const std::string& name);

// apt-get (through pkexec unless already root) installs the package, moved into `work_dir`
// as a .deb file; the file is removed afterwards. The package only recommends pkexec: without
// it (and without root) `missing_program` names it.
class DebInstaller : public Installer {
 public:
  struct System {
    std::function<bool()> is_root;
    std::function<bool(const std::string&)> has_program;
  };
  explicit DebInstaller(std::filesystem::path work_dir, System system = {});
  utils::Result<AfterInstall> install(const std::filesystem::path& package, const std::string& version) override;
  std::optional<std::string> missing_program() const override;
  // The command line that installs a package file.
  static std::vector<std::string> command_for(const std::filesystem::path& file, bool as_root);

 private:
  std::filesystem::path work_dir_;
  System system_;
};

// Copies each package to "<folder>/palox_<version>.deb" and answers `after`.
class FolderInstaller : public Installer {
 public:
  FolderInstaller(std::filesystem::path folder, AfterInstall after) : folder_(std::move(folder)), after_(after) {}
  utils::Result<AfterInstall> install(const std::filesystem::path& package, const std::string& version) override;
  std::vector<std::string> installed() const;

 private:
  std::filesystem::path folder_;
  AfterInstall after_;
  mutable std::mutex mutex_;
  std::vector<std::string> installed_;
};

}  // namespace palox::updater
