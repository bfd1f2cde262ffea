// Files dropped from a file manager: onto a path field, or anywhere else on the dialog. The drop
// reaches the window's drop target as the toolkit would hand it over.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/arrstr.h>
#include <wx/dnd.h>

#include "app/patcher_dialog.h"
#include "patcher_dialog_test_fixture.h"
#include "support/patch_file_builder.h"

namespace quill {
namespace {

// A place of 0 means the dialog itself in drop(). Any other place is a control number.
constexpr int kDialog = 0;  // dropped on the dialog itself, outside both fields

// Adds a helper that drops a list of file paths straight onto a window's file drop target.
class PatcherDialogDrop : public test::PatcherDialogFixture {
 protected:
  // Drops the files onto the window with that control number, or onto the dialog.
  bool drop(int place, const std::vector<const char*>& paths) {
    wxWindow* window = place == kDialog ? dialog.get() : dialog->FindWindow(place);
    // The window must carry a file drop target. If it has none, the case fails and the drop counts
    // as refused.
    auto* target = dynamic_cast<wxFileDropTarget*>(window->GetDropTarget());
    if (target == nullptr) {
      ADD_FAILURE() << "window " << place << " takes no dropped files";
      return false;
    }
    wxArrayString names;
    for (const char* path : paths) names.Add(path);
    // OnDropFiles is the handler the toolkit calls for a drop. Its result is the target's answer:
    // true if taken, false if refused.
    return target->OnDropFiles(5, 5, names);
  }
};

// Each case starts from "typed image" and "typed patch". Only the fields named in the case may
// change. Files dropped on the dialog are sorted by name: .qpf in either case goes to the patch
// field, anything else to the image field. For each field, the first file of that kind wins.
TEST_F(PatcherDialogDrop, FilesGoToTheFieldDroppedOnOrByTheirKind) {
  const struct {
    const char* name;
    int place;
    std::vector<const char*> paths;
    const char* image;  // the fields afterwards
    const char* patch;
  } cases[] = {
      {"image onto the dialog", kDialog, {"/discs/Tarnveil.bin"}, "/discs/Tarnveil.bin", "typed patch"},
      {"cue sheet onto the dialog", kDialog, {"/discs/Tarnveil.cue"}, "/discs/Tarnveil.cue", "typed patch"},
      {"CHD image onto the dialog", kDialog, {"/discs/Tarnveil.chd"}, "/discs/Tarnveil.chd", "typed patch"},
      {"CHD image and patch at once", kDialog, {"/d/p.qpf", "/d/Tarnveil (Disc 1).CHD"}, "/d/Tarnveil (Disc 1).CHD",
       "/d/p.qpf"},
      {"patch onto the dialog", kDialog, {"/discs/tarnveil.qpf"}, "typed image", "/discs/tarnveil.qpf"},
      {"patch in capitals onto the dialog", kDialog, {"/discs/TARNVEIL.QPF"}, "typed image",
       "/discs/TARNVEIL.QPF"},
      {"a file of no known kind is an image", kDialog, {"/discs/copy of disc"}, "/discs/copy of disc",
       "typed patch"},
      {"both at once onto the dialog", kDialog, {"/d/p.qpf", "/d/i.img"}, "/d/i.img", "/d/p.qpf"},
      {"the first of each kind", kDialog, {"/d/1.bin", "/d/1.qpf", "/d/2.bin", "/d/2.qpf"}, "/d/1.bin",
       "/d/1.qpf"},
      {"image onto the image field", kImagePathField, {"/d/i.bin"}, "/d/i.bin", "typed patch"},
      {"patch onto the patch field", kPatchPathField, {"/d/p.qpf"}, "typed image", "/d/p.qpf"},
      // The user chose the field: the file goes there whatever its name.
      {"patch onto the image field", kImagePathField, {"/d/p.qpf"}, "/d/p.qpf", "typed patch"},
      {"image onto the patch field", kPatchPathField, {"/d/i.bin"}, "typed image", "/d/i.bin"},
      {"both at once onto a field", kPatchPathField, {"/d/i.bin", "/d/p.qpf"}, "/d/i.bin", "/d/p.qpf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type(kImagePathField, "typed image");
    type(kPatchPathField, "typed patch");
    // The expected state is the current snapshot with just the two paths replaced, so any other
    // change fails the comparison.
    test::ControlStates expected = test::controlStates(*dialog);
    expected.imagePath = c.image;
    expected.patchPath = c.patch;
    EXPECT_TRUE(drop(c.place, c.paths));
    EXPECT_EQ(test::controlStates(*dialog), expected) << "only the fields change";
  }
}

TEST_F(PatcherDialogDrop, NothingDroppedChangesNothing) {
  for (int place : {kDialog, int{kImagePathField}, int{kPatchPathField}}) {
    SCOPED_TRACE(place);
    const test::ControlStates before = test::controlStates(*dialog);
    // An empty list is refused at every place.
    EXPECT_FALSE(drop(place, {}));
    EXPECT_EQ(test::controlStates(*dialog), before);
  }
}

TEST_F(PatcherDialogDrop, RefusedWhileARunHoldsTheDialog) {
  const auto image = temp.file("image.bin");
  const auto patch = temp.file("patch.qpf");
  test::writeFileBytes(image, std::vector<std::uint8_t>(16, 0));
  test::PatchFileBuilder().writeTo(patch);
  typePaths(image, patch);
  // A run that holds the dialog until the test hands it back.
  std::optional<PatchJob> heldJob;
  dialog->setWorkerStarter([&heldJob](PatchJob job) {
    heldJob = std::move(job);
    return std::thread();
  });
  ASSERT_TRUE(click(kPatchItButton));
  ASSERT_TRUE(dialog->isBusy());

  const test::ControlStates during = test::controlStates(*dialog);
  for (int place : {kDialog, int{kImagePathField}, int{kPatchPathField}}) {
    SCOPED_TRACE(place);
    // A single file and a mixed pair are both refused at each place while the run holds the
    // dialog.
    EXPECT_FALSE(drop(place, {"/d/other.bin"}));
    EXPECT_FALSE(drop(place, {"/d/other.qpf", "/d/other.img"}));
    EXPECT_EQ(test::controlStates(*dialog), during) << "the run's paths stay";
  }

  ASSERT_TRUE(heldJob);
  // The hand-back: idle controls first, then not busy, after which drops are taken again.
  dialog->restoreIdleControls();
  dialog->setBusy(false);
  EXPECT_TRUE(drop(kDialog, {"/d/other.bin"})) << "taken again once the run has ended";
  EXPECT_EQ(test::controlStates(*dialog).imagePath, "/d/other.bin");
}

}  // namespace
}  // namespace quill
