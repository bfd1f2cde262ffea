// patcher-cli: the command-line companion of the dialog, on the same core.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "cli/console_run_view.h"
#include "cli/exit_code.h"
#include "image/image_file.h"
#include "patch/patch_header.h"
#include "platform/file_error.h"
#include "run/patch_run.h"
#include "run/release_checks.h"
#include "run/run_result.h"

namespace {

using quill::cli::kExitFailure;
using quill::cli::kExitSuccess;
using quill::cli::kExitUsage;

int showPatchInfo(const std::string& patchPath) {
  const auto header = quill::readPatchHeader(patchPath);
  if (!header) {
    std::fprintf(stderr, "%s: %s\n", quill::kErrorCaption, quill::kCannotOpenPatchMessage);
    return kExitFailure;
  }
  std::printf("%s\n", quill::patchInfoText(*header).c_str());
  return kExitSuccess;
}

const char* checkResult(quill::RunOutcome outcome) {
  return outcome == quill::RunOutcome::Completed ? "ok" : "incorrect CRC32";
}

int checkImage(const std::string& imagePath) {
  std::optional<quill::ImageFile> image;
  try {
    image.emplace(imagePath, quill::ImageAccess::ReadOnly);
  } catch (const quill::platform::FileError&) {
    std::fprintf(stderr, "%s: %s\n", quill::kErrorCaption, quill::kCannotOpenImageMessage);
    return kExitFailure;
  }
  const quill::ReleaseReport report = quill::inspectRelease(*image);
  std::printf("Root directory (sector 22): %s\n", checkResult(report.rootDirectory));
  std::printf("Sectors 916 to 948: %s\n", checkResult(report.clearedSectors));
  std::printf("Executable BOOTPRG.EXE: %s\n", checkResult(report.executable));
  if (report.isRelease()) {
    std::printf("This image is the expected release of the game: it can be patched.\n");
    return kExitSuccess;
  }
  if (report.listsReadme) {
    std::printf("This image looks already patched: its root directory lists README.PDF.\n");
  } else {
    std::printf("This image is not the release of the game that the patch is made for.\n");
  }
  return kExitFailure;
}

int applyPatch(const std::string& imagePath, const std::string& patchPath) {
  quill::cli::ConsoleRunView view(stdout, stderr, ::isatty(STDOUT_FILENO) != 0);
  const quill::RunResult result =
      quill::PatchRun(std::make_unique<quill::PatchJob>(quill::PatchJob{&view, imagePath, patchPath}));
  return quill::cli::exitCodeFor(result.kind);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Applies a Tarnveil translation patch (*.qpf) to a raw CD image (*.bin, *.img)."};
  app.name("patcher-cli");
  app.set_version_flag("--version", std::string("patcher-cli (Quillmere) ") + QUILL_VERSION);
  app.require_subcommand(1);

  std::string patchPath;
  std::string imagePath;
  auto* info = app.add_subcommand("info", "Show the version and changelog of a patch file.");
  info->add_option("PATCH", patchPath, "The patch file (*.qpf)")->required();

  auto* check = app.add_subcommand(
      "check", "Make the three release checks on an image, without changing it.");
  check->add_option("IMAGE", imagePath, "The raw CD image (*.bin, *.img)")->required();

  auto* apply = app.add_subcommand(
      "apply", "Patch the image in place. Keep a copy of it: the copy is your undo.");
  apply->add_option("IMAGE", imagePath, "The raw CD image (*.bin, *.img)")->required();
  apply->add_option("PATCH", patchPath, "The patch file (*.qpf)")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitSuccess : kExitUsage;
  }

  try {
    if (info->parsed()) return showPatchInfo(patchPath);
    if (check->parsed()) return checkImage(imagePath);
    if (apply->parsed()) return applyPatch(imagePath, patchPath);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return kExitFailure;
  }
  return kExitUsage;
}
