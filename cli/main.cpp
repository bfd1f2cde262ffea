// patcher-cli: the command-line companion of the dialog, on the same core.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/console_run_view.h"
#include "cli/exit_code.h"
#include "cli/translator_commands.h"
#include "cli/verify_command.h"
#include "image/cue_sheet.h"
#include "image/image_file.h"
#include "patch/patch_data.h"
#include "patch/patch_error.h"
#include "patch/patch_header.h"
#include "patch/patch_writer.h"
#include "platform/cancellation.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "run/image_source.h"
#include "run/image_checks.h"
#include "run/patch_run.h"
#include "run/release_checks.h"
#include "run/run_result.h"

namespace {

using quill::cli::kExitFailure;
using quill::cli::kExitSuccess;
using quill::cli::kExitUsage;

// The libraries compiled into this program, whose licences come with it.
#ifdef _WIN32
const std::string kBuiltWith = std::string("Built with CLI11 ") + CLI11_VERSION +
                               " and the MinGW-w64 runtime; their licences are in THIRD-PARTY-NOTICES.txt.";
#else
const std::string kBuiltWith = std::string("Built with CLI11 ") + CLI11_VERSION + " (BSD-3-Clause licence).";
#endif

// Prints "Error: TEXT" and, on a second line, the path and the system's reason.
int cannotOpen(const char* text, const quill::platform::FileError& error) {
  std::fprintf(stderr, "%s: %s\n%s\n", quill::kErrorCaption, text,
               quill::fileReasonLine(error.path(), error.reason()).c_str());
  return kExitFailure;
}

// Reads only the fixed part and the records' first bytes: a disc image or a text file is refused
// without reading the rest of it.
int showPatchInfo(const std::filesystem::path& patchPath) {
  std::optional<quill::platform::OpenResult<quill::PatchHeader>> header;
  try {
    header = quill::readPatchHeader(patchPath);
  } catch (const quill::PatchDamagedError& error) {
    std::fprintf(stderr, "%s: '%s' is not a patch file: %s (at byte %llu).\n", quill::kErrorCaption,
                 quill::platform::pathText(patchPath).c_str(),
                 error.detail().c_str(), static_cast<unsigned long long>(error.offset()));
    return kExitFailure;
  }
  if (!*header) return cannotOpen(quill::kCannotOpenPatchMessage, header->error());
  std::printf("%s\n", quill::patchInfoText(**header).c_str());
  return kExitSuccess;
}

bool isCommand(const CLI::App& app, const std::string& name) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->check_name(name)) return true;
  }
  return false;
}

const char* checkResult(const quill::FailedCheck& failed) {
  return failed ? "incorrect CRC32" : "ok";
}

int checkImage(const quill::ImageSource& source) {
  const std::filesystem::path& imagePath = source.image;
  std::optional<quill::ImageFile> image;
  try {
    image.emplace(imagePath, quill::ImageAccess::ReadOnlyOrDrive);
  } catch (const quill::platform::FileError& error) {
    std::fprintf(stderr, "%s: %s\n%s\n", quill::kErrorCaption, quill::kCannotOpenImageMessage,
                 quill::fileReasonLine(imagePath, error.reason()).c_str());
    return kExitFailure;
  }
  quill::cli::printTracks(source, image->file().length());
  // The checks apply makes before its first write, all of them: "it can be patched" means apply
  // will not refuse the image.
  const quill::ImageChecks checks = quill::checkImage(*image);
  std::printf("Root directory (sector 22): %s\n", checkResult(checks.release.rootDirectory));
  std::printf("Sectors 916 to 948: %s\n", checkResult(checks.release.clearedSectors));
  std::printf("Executable BOOTPRG.EXE: %s\n", checkResult(checks.release.executable));
  switch (checks.problem()) {
    case quill::ImageProblem::None:
      std::printf("This image is the expected release of the game: it can be patched.\n");
      return kExitSuccess;
    case quill::ImageProblem::InterruptedRun:
      std::printf("%s %s\n", checks.interruptedRun->c_str(), quill::kInterruptedRunAdvice);
      break;
    case quill::ImageProblem::NotTheRelease:
      std::printf("%s\n", checks.notTheReleaseMessage().c_str());
      break;
    case quill::ImageProblem::BadFileTable:
      std::printf("%s%s.\n", quill::kBadFileTableText, checks.problemDetail().c_str());
      break;
    case quill::ImageProblem::CutShort:
      std::printf("%s\n", checks.cutShortMessage(image->path()).c_str());
      break;
  }
  return kExitFailure;
}

int applyPatch(const std::filesystem::path& imagePath, const std::filesystem::path& patchPath, quill::RunMode mode,
               bool keepOriginal) {
  quill::cli::ConsoleRunView view(stdout, stderr, quill::platform::standardOutputIsTerminal());
  // Ctrl-C, a closed terminal or a kill request stop the run in good order. The token is there
  // before the handlers that request it, and nothing clears it.
  quill::platform::CancelToken cancel;
  quill::platform::CancelOnSignals cancelOnSignals(cancel);
  const quill::RunResult result =
      quill::PatchRun(quill::PatchJob{imagePath, patchPath, mode, keepOriginal}, view, cancel);
  const quill::RunMessage message = quill::runMessage(result);
  view.showMessage(message.text, message.caption);
  if (result.kind == quill::RunResultKind::ReleaseCheckFailed && !result.looksPatched && result.partlyPatched.empty()) {
    std::fprintf(stderr, "%s\n", quill::kNotTheReleaseText);
  }
  const bool copyHadNoRoom = result.outOfRoom && !result.imageWritten && mode == quill::RunMode::Replace;
  if (result.kind == quill::RunResultKind::NoRoomForCopy || copyHadNoRoom) {
    std::fprintf(stderr, "With --in-place the image itself is patched, without a working copy; keep a copy of it.\n");
  }
  return quill::cli::exitCodeFor(result.kind);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no file may take the place of a closed standard stream.
  quill::platform::ensureStandardDescriptors();
  quill::platform::ignoreBrokenPipes();

  CLI::App app{"Applies a Tarnveil translation patch (*.qpf) to a raw CD image (*.bin, *.img)."};
  // Named as it was called: patcher-cli in the build, quillmere-cli once installed.
  // (Without .exe on Windows.)
#ifdef _WIN32
  app.name(argc > 0 ? quill::platform::pathText(std::filesystem::path(argv[0]).stem()) : "patcher-cli");
#else
  app.name(argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "patcher-cli");
#endif
  app.set_version_flag("-V,--version", app.get_name() + " (Quillmere) " + QUILL_RELEASE_VERSION + "\n" + kBuiltWith);
  app.require_subcommand(1);
  // The same options on every system: CLI11 would take /NAME for an option on Windows, and a path
  // given as /home/... (under Wine) or /tmp/... would vanish.
  app.allow_windows_style_options(false);

  std::string patchPath;
  std::string imagePath;
  auto* info = app.add_subcommand("info", "Show the version and changelog of a patch file.");
  info->add_option("PATCH", patchPath, "The patch file (*.qpf)")->required();

  auto* check = app.add_subcommand(
      "check", "Make the three release checks on an image, without changing it.");
  check->add_option("IMAGE", imagePath, "The raw CD image (*.bin, *.img), its .cue sheet, or a CHD image (*.chd)")->required();

  bool inPlace = false;
  bool keepOriginal = false;
  auto* apply = app.add_subcommand(
      "apply",
      "Patch the image. The result is built in a working copy beside the image, checked, and only then put in "
      "the image's place: until then the image is unchanged.");
  apply->add_option("IMAGE", imagePath, "The raw CD image (*.bin, *.img), its .cue sheet, or a CHD image (*.chd)")->required();
  apply->add_option("PATCH", patchPath, "The patch file (*.qpf)")->required();
  auto* keepOption = apply->add_flag("--keep-original", keepOriginal,
                                     "Keep the unpatched image as NAME.orig.EXT beside it (a second name, no copy)");
  apply->add_flag("--in-place", inPlace,
                  "Write the image itself, without a working copy (for a disk without room for one); an interruption "
                  "then leaves it partly patched until the next run finishes it, so keep a copy of it")
      ->excludes(keepOption);

  auto* verify = app.add_subcommand(
      "verify", "Read the whole image and check that every sector and the game's file table are whole.");
  verify->add_option("IMAGE", imagePath, "The raw CD image (*.bin, *.img), its .cue sheet, or a CHD image (*.chd)")->required();

  std::string folder;
  bool replaceExisting = false;
  auto* extract = app.add_subcommand(
      "extract", "Write the executable and every game file of an image into a folder, for translating.");
  extract->add_option("IMAGE", imagePath, "The raw CD image (*.bin, *.img), its .cue sheet or a CHD image (*.chd), released or patched")->required();
  extract->add_option("DIR", folder, "The folder to write into; it must be empty or new")->required();
  extract->add_flag("--force", replaceExisting, "Write into a folder that is not empty, replacing files of the same names");

  quill::PatchMakerInputs patchInputs;
  std::string originalFolder;
  std::string translatedFolder;
  std::string outputPath;
  std::string readmePath;
  std::string changelogPath;
  auto* makePatch = app.add_subcommand(
      "make-patch", "Make a patch file from the original files and the translated ones, as extract writes them.");
  makePatch->add_option("ORIGINAL_DIR", originalFolder, "The files extracted from the release")->required();
  makePatch->add_option("TRANSLATED_DIR", translatedFolder, "The same files, translated")->required();
  makePatch->add_option("-o,--output", outputPath, "The patch file to write (*.qpf)")->required();
  makePatch->add_option("--readme", readmePath, "README.PDF's contents, to put on the disc")->required();
  makePatch->add_option("--version", patchInputs.version,
                         "The patch's version, at most " + std::to_string(quill::kMaxVersionTextUnits) +
                             " characters (UTF-16 code units: most characters count one)")
      ->required();
  makePatch->add_option("--changelog", changelogPath, "A UTF-8 text file: the changelog shown by info");
  bool replaceOutput = false;
  makePatch->add_flag("--force", replaceOutput, "Replace the patch file when it exists");

  std::string helpTopic;
  auto* help = app.add_subcommand("help", "Show this help, or a command's help.");
  help->add_option("COMMAND", helpTopic, "The command to explain");

  // The arguments as UTF-8; every path is made from them with pathFromText.
  std::vector<std::string> arguments = quill::platform::commandLineArguments(argc, argv);
  // What CLI11 would answer vaguely ("A subcommand is required") is said here, with the usage.
  if (arguments.size() < 2) {
    std::fprintf(stderr, "%s", app.help().c_str());
    return kExitUsage;
  }
  if (const std::string& first = arguments[1]; !first.empty() && first[0] != '-' && !isCommand(app, first)) {
    std::fprintf(stderr, "%s: unknown command '%s'\n\n%s", app.get_name().c_str(), first.c_str(), app.help().c_str());
    return kExitUsage;
  }
  std::vector<char*> argumentPointers;
  for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
  try {
    app.parse(static_cast<int>(argumentPointers.size()), argumentPointers.data());
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitSuccess : kExitUsage;
  }

  try {
    if (help->parsed()) {
      const CLI::App* topic = &app;
      if (!helpTopic.empty()) {
        try {
          topic = app.get_subcommand(helpTopic);
        } catch (const CLI::OptionNotFound&) {
          std::fprintf(stderr, "%s: unknown command '%s'\n\n%s", app.get_name().c_str(), helpTopic.c_str(),
                       app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal).c_str());
          return kExitUsage;
        }
      }
      // App::help would describe the command being run, "help" itself. The usage line names the
      // program as it was called, then the command.
      const std::string usageName = topic == &app ? app.get_name() : app.get_name() + " " + topic->get_name();
      std::printf("%s", app.get_formatter()->make_help(topic, usageName, CLI::AppFormatMode::Normal).c_str());
      return kExitSuccess;
    }
    using quill::platform::pathFromText;
    if (info->parsed()) return showPatchInfo(pathFromText(patchPath));
    // A .cue sheet stands for the file of its one data track; a CHD image is read through its CD,
    // written out by chdman into a private folder that lives as long as the source.
    std::optional<quill::ImageSource> opened;
    const auto source = [&]() -> const quill::ImageSource& {
      opened.emplace(quill::openImageSource(pathFromText(imagePath), quill::ImagePurpose::Read));
      return *opened;
    };
    const auto image = [&] { return source().image; };
    if (check->parsed()) return checkImage(source());
    if (apply->parsed()) {
      return applyPatch(pathFromText(imagePath), pathFromText(patchPath),
                        inPlace ? quill::RunMode::InPlace : quill::RunMode::Replace, keepOriginal);
    }
    if (verify->parsed()) return quill::cli::verifyImageCommand(source());
    if (extract->parsed()) return quill::cli::extractFiles(image(), pathFromText(folder), replaceExisting);
    if (makePatch->parsed()) {
      patchInputs.originalFolder = pathFromText(originalFolder);
      patchInputs.translatedFolder = pathFromText(translatedFolder);
      patchInputs.output = pathFromText(outputPath);
      patchInputs.readme = pathFromText(readmePath);
      if (!changelogPath.empty()) patchInputs.changelog = pathFromText(changelogPath);
      patchInputs.existingOutput = replaceOutput ? quill::ExistingFiles::Replace : quill::ExistingFiles::Refuse;
      return quill::cli::makePatchFile(patchInputs);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return kExitFailure;
  }
  return kExitUsage;
}
