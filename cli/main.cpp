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
#include "run/source/image_source.h"
#include "run/patching/patch_run.h"
#include "run/outcome/run_result.h"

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

// Says that the patch file cannot be opened: "Error: Cannot find or open patch file.", then the
// path and the system's reason.
int cannotOpenPatch(const quill::platform::FileError& error) {
  std::fprintf(stderr, "%s: %s\n", quill::kErrorCaption,
               quill::cannotOpenText(quill::InputFile::Patch, error.path(), error.reason()).c_str());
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
  if (!*header) return cannotOpenPatch(header->error());
  std::printf("%s\n", quill::patchInfoText(**header).c_str());
  return kExitSuccess;
}

bool isCommand(const CLI::App& app, const std::string& name) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->check_name(name)) return true;
  }
  return false;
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
  const bool copyHadNoRoom = result.outOfRoom() && !result.imageWritten && mode == quill::RunMode::Replace;
  if (result.kind == quill::RunResultKind::NoRoomForCopy || copyHadNoRoom) {
    std::fprintf(stderr, "With --in-place the image itself is patched, without a working copy; keep a copy of it.\n");
  }
  return quill::cli::exitCodeFor(result.kind);
}

// What the command line names, filled in by CLI11 as it parses: paths as UTF-8 text, each made
// into a path with pathFromText.
struct Arguments {
  std::string patch;
  std::string image;
  bool inPlace = false;
  bool keepOriginal = false;
  std::string folder;
  bool replaceExisting = false;
  std::string originalFolder;
  std::string translatedFolder;
  std::string output;
  std::string readme;
  std::string version;
  std::string changelog;
  bool replaceOutput = false;
  std::string helpTopic;
};

// Calls `use` with the image the user named, as the run reads it.
template <typename Use>
int withImageSource(const std::string& imagePath, Use use) {
  // A .cue sheet stands for the file of its one data track; a CHD image is read through its CD,
  // written out by chdman into a private folder that lives as long as the source.
  quill::ImageSource source =
      quill::openImageSource(quill::platform::pathFromText(imagePath), quill::ImagePurpose::Read);
  return use(source);
}

// `help [COMMAND]`: the program's help, or one command's. App::help would describe the command
// being run, "help" itself; the usage line names the program as it was called, then the command.
int showHelp(const CLI::App& app, const std::string& topicName) {
  const CLI::App* topic = &app;
  if (!topicName.empty()) {
    try {
      topic = app.get_subcommand(topicName);
    } catch (const CLI::OptionNotFound&) {
      std::fprintf(stderr, "%s: unknown command '%s'\n\n%s", app.get_name().c_str(), topicName.c_str(),
                   app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal).c_str());
      return kExitUsage;
    }
  }
  const std::string usageName = topic == &app ? app.get_name() : app.get_name() + " " + topic->get_name();
  std::printf("%s", app.get_formatter()->make_help(topic, usageName, CLI::AppFormatMode::Normal).c_str());
  return kExitSuccess;
}

constexpr const char* kImageOptionHelp = "The raw CD image (*.bin, *.img), its .cue sheet, or a CHD image (*.chd)";
constexpr const char* kPatchOptionHelp = "The patch file (*.qpf)";

// One command of the program: its name and help as --help lists them, the arguments and
// options it takes, and what it does with them, giving the exit code.
struct Command {
  const char* name;
  const char* description;
  void (*declare)(CLI::App& command, Arguments& arguments);
  int (*run)(const CLI::App& app, const Arguments& arguments);
};

using quill::platform::pathFromText;

// The commands in the order --help lists them.
const Command kCommands[] = {
    {"info", "Show the version and changelog of a patch file.",
     [](CLI::App& command, Arguments& arguments) {
       command.add_option("PATCH", arguments.patch, kPatchOptionHelp)->required();
     },
     [](const CLI::App&, const Arguments& arguments) { return showPatchInfo(pathFromText(arguments.patch)); }},
    {"check", "Make the three release checks on an image, without changing it.",
     [](CLI::App& command, Arguments& arguments) {
       command.add_option("IMAGE", arguments.image, kImageOptionHelp)->required();
     },
     [](const CLI::App&, const Arguments& arguments) {
       return withImageSource(arguments.image, quill::cli::checkImageCommand);
     }},
    {"apply",
     "Patch the image. The result is built in a working copy beside the image, checked, and only then put in "
     "the image's place: until then the image is unchanged.",
     [](CLI::App& command, Arguments& arguments) {
       command.add_option("IMAGE", arguments.image, kImageOptionHelp)->required();
       command.add_option("PATCH", arguments.patch, kPatchOptionHelp)->required();
       auto* keepOption = command.add_flag("--keep-original", arguments.keepOriginal,
                                           "Keep the unpatched image as NAME.orig.EXT beside it (a second name, no copy)");
       command
           .add_flag("--in-place", arguments.inPlace,
                     "Write the image itself, without a working copy (for a disk without room for one); an "
                     "interruption then leaves it partly patched until the next run finishes it, so keep a copy of it")
           ->excludes(keepOption);
     },
     [](const CLI::App&, const Arguments& arguments) {
       return applyPatch(pathFromText(arguments.image), pathFromText(arguments.patch),
                         arguments.inPlace ? quill::RunMode::InPlace : quill::RunMode::Replace, arguments.keepOriginal);
     }},
    {"verify", "Read the whole image and check that every sector and the game's file table are whole.",
     [](CLI::App& command, Arguments& arguments) {
       command.add_option("IMAGE", arguments.image, kImageOptionHelp)->required();
     },
     [](const CLI::App&, const Arguments& arguments) {
       return withImageSource(arguments.image, quill::cli::verifyImageCommand);
     }},
    {"extract", "Write the executable and every game file of an image into a folder, for translating.",
     [](CLI::App& command, Arguments& arguments) {
       command
           .add_option("IMAGE", arguments.image,
                       "The raw CD image (*.bin, *.img), its .cue sheet or a CHD image (*.chd), released or patched")
           ->required();
       command.add_option("DIR", arguments.folder, "The folder to write into; it must be empty or new")->required();
       command.add_flag("--force", arguments.replaceExisting,
                        "Write into a folder that is not empty, replacing files of the same names");
     },
     [](const CLI::App&, const Arguments& arguments) {
       return withImageSource(arguments.image, [&](const quill::ImageSource& source) {
         return quill::cli::extractFiles(source.image, pathFromText(arguments.folder), arguments.replaceExisting);
       });
     }},
    {"make-patch", "Make a patch file from the original files and the translated ones, as extract writes them.",
     [](CLI::App& command, Arguments& arguments) {
       command.add_option("ORIGINAL_DIR", arguments.originalFolder, "The files extracted from the release")->required();
       command.add_option("TRANSLATED_DIR", arguments.translatedFolder, "The same files, translated")->required();
       command.add_option("-o,--output", arguments.output, "The patch file to write (*.qpf)")->required();
       command.add_option("--readme", arguments.readme, "README.PDF's contents, to put on the disc")->required();
       command
           .add_option("--version", arguments.version,
                       "The patch's version, at most " + std::to_string(quill::kMaxVersionTextUnits) +
                           " characters (UTF-16 code units: most characters count one)")
           ->required();
       command.add_option("--changelog", arguments.changelog, "A UTF-8 text file: the changelog shown by info");
       command.add_flag("--force", arguments.replaceOutput, "Replace the patch file when it exists");
     },
     [](const CLI::App&, const Arguments& arguments) {
       quill::PatchMakerInputs inputs;
       inputs.originalFolder = pathFromText(arguments.originalFolder);
       inputs.translatedFolder = pathFromText(arguments.translatedFolder);
       inputs.output = pathFromText(arguments.output);
       inputs.readme = pathFromText(arguments.readme);
       inputs.version = arguments.version;
       if (!arguments.changelog.empty()) inputs.changelog = pathFromText(arguments.changelog);
       inputs.existingOutput = arguments.replaceOutput ? quill::ExistingFiles::Replace : quill::ExistingFiles::Refuse;
       return quill::cli::makePatchFile(std::move(inputs));
     }},
    {"help", "Show this help, or a command's help.",
     [](CLI::App& command, Arguments& arguments) {
       command.add_option("COMMAND", arguments.helpTopic, "The command to explain");
     },
     [](const CLI::App& app, const Arguments& arguments) { return showHelp(app, arguments.helpTopic); }},
};

// The program as it was called (patcher-cli in the build, quillmere-cli once installed; without
// .exe on Windows), its version, and its commands.
void describeProgram(CLI::App& app, int argc, char** argv, Arguments& arguments) {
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
  for (const Command& command : kCommands) command.declare(*app.add_subcommand(command.name, command.description), arguments);
}

// Parses the arguments (UTF-8) into `arguments`: nothing when a command is to run, else the exit
// code of what was said instead (the usage, --help, --version, a usage error).
std::optional<int> parse(CLI::App& app, std::vector<std::string> commandLine) {
  // What CLI11 would answer vaguely ("A subcommand is required") is said here, with the usage.
  if (commandLine.size() < 2) {
    std::fprintf(stderr, "%s", app.help().c_str());
    return kExitUsage;
  }
  if (const std::string& first = commandLine[1]; !first.empty() && first[0] != '-' && !isCommand(app, first)) {
    std::fprintf(stderr, "%s: unknown command '%s'\n\n%s", app.get_name().c_str(), first.c_str(), app.help().c_str());
    return kExitUsage;
  }
  std::vector<char*> argumentPointers;
  for (std::string& argument : commandLine) argumentPointers.push_back(argument.data());
  try {
    app.parse(static_cast<int>(argumentPointers.size()), argumentPointers.data());
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitSuccess : kExitUsage;
  }
  return std::nullopt;
}

// Runs the command that was parsed; an error no command catches ends it with its message.
int dispatch(const CLI::App& app, const Arguments& arguments) {
  try {
    for (const Command& command : kCommands) {
      if (app.get_subcommand(command.name)->parsed()) return command.run(app, arguments);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return kExitFailure;
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no file may take the place of a closed standard stream.
  quill::platform::ensureStandardDescriptors();
  quill::platform::ignoreBrokenPipes();

  CLI::App app{"Applies a Tarnveil translation patch (*.qpf) to a raw CD image (*.bin, *.img)."};
  Arguments arguments;
  describeProgram(app, argc, argv, arguments);
  if (const std::optional<int> said = parse(app, quill::platform::commandLineArguments(argc, argv))) return *said;
  return dispatch(app, arguments);
}
