// "Patch it!" refusing what it cannot use, "Patch info...", "Browse..." and "About...".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/about_dialog.h"
#include "app/patch_info_box.h"
#include "app/patcher_dialog.h"
#include "patcher_dialog_test_fixture.h"
#include "support/patch_file_builder.h"

namespace quill {
namespace {

using test::ExpectFileDialog;
using test::ExpectMessageBox;
using test::PatcherDialogFixture;

using PatcherDialogCommands = PatcherDialogFixture;

// Each case types both paths and clicks "Patch it!". The click must bring up exactly one "Error"
// box with that text. Afterwards the controls must be unchanged and no run may have started. The
// image's bytes are checked once, after every case has run.
TEST_F(PatcherDialogCommands, PatchItRefusesWhatItCannotUse) {
  const auto image = temp.file("image.bin");
  const auto patch = temp.file("patch.qpf");
  // A known fill of 4096 bytes of 0x5A lets the last check see any write to the image.
  test::writeFileBytes(image, std::vector<std::uint8_t>(4096, 0x5A));
  test::PatchFileBuilder().writeTo(patch);
  const auto missing = temp.file("missing.bin");
  // Three spaces is not empty text, so it has to be refused as a file that cannot be opened, not
  // as an empty field.
  const std::string blanks = "   ";

  // The first line is the one users know; the second names the file and the system's reason.
  const auto cannotOpen = [](const char* text, const std::string& path, const char* reason) {
    // Gives the two-line refusal. For example, a folder path p in the patch field gives "Cannot
    // find or open patch file.\n'p': Is a directory."
    return std::string(text) + "\n'" + path + "': " + reason + ".";
  };
  const char* const kImageText = "Cannot find or open original Iso.";
  const char* const kPatchText = "Cannot find or open patch file.";
  // The reason texts are compared literally, so each must match the dialog's wording for that
  // failure exactly.
  const char* const kMissing = "No such file or directory";
  const struct {
    const char* name;
    std::string image;
    std::string patch;
    std::string message;
  } cases[] = {
      {"both fields empty", "", "", "Please fill all the file fields."},
      {"image field empty", "", patch, "Please fill all the file fields."},
      {"patch field empty", image, "", "Please fill all the file fields."},
      {"missing image, patch filled", missing, patch, cannotOpen(kImageText, missing, kMissing)},
      // The image is tested first, so a missing patch file is not even looked at.
      {"both missing", missing, missing, cannotOpen(kImageText, missing, kMissing)},
      {"blanks are a name, not an empty field", blanks, blanks, cannotOpen(kImageText, blanks, kMissing)},
      {"image is a folder", temp.path(), patch, cannotOpen(kImageText, temp.path(), "Is a directory")},
      {"missing patch", image, missing, cannotOpen(kPatchText, missing, kMissing)},
      {"patch is a folder", image, temp.path(), cannotOpen(kPatchText, temp.path(), "Is a directory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type(kImagePathField, wxString::FromUTF8(c.image));
    type(kPatchPathField, wxString::FromUTF8(c.patch));
    // The snapshot is taken before the click, so the comparison after it shows the refusal touched
    // no field, button or state.
    const test::ControlStates before = test::controlStates(*dialog);
    // wxTEST_DIALOG runs the click while expecting this one message box. A box with other text or
    // caption, or no box at all, fails the case.
    wxTEST_DIALOG(click(kPatchItButton), ExpectMessageBox(dialog.get(), wxString::FromUTF8(c.message), "Error"));
    EXPECT_EQ(test::controlStates(*dialog), before) << "a refusal changes nothing";
    EXPECT_FALSE(dialog->isBusy());
  }
  // After all nine refusals, the image still holds its original 4096 bytes of 0x5A.
  EXPECT_EQ(test::readFileBytes(image), std::vector<std::uint8_t>(4096, 0x5A));
}

// An image that cannot be opened for writing is refused with the image's first line, just as a
// missing one is.
TEST_F(PatcherDialogCommands, PatchItRefusesAReadOnlyImage) {
  const auto image = temp.file("image.bin");
  const auto patch = temp.file("patch.qpf");
  test::writeFileBytes(image, std::vector<std::uint8_t>(4096, 0x5A));
  test::PatchFileBuilder().writeTo(patch);
  test::ReadOnlyFile readOnly(image);
  // The test is skipped rather than failed where the read-only mark could not be set.
  if (!readOnly.applied()) GTEST_SKIP() << "no way to make a file read-only here";
  typePaths(image, patch);
  const test::ControlStates before = test::controlStates(*dialog);
  wxString message;
  // anyText accepts the box whatever it says and copies its text into message, for the prefix
  // check below.
  wxTEST_DIALOG(click(kPatchItButton), ExpectMessageBox::anyText(dialog.get(), &message, "Error"));
  // Only the first line and the quoted path are fixed. The system's reason after "': " is left
  // open.
  EXPECT_TRUE(message.StartsWith("Cannot find or open original Iso.\n'" + wxString(image.c_str()) + "': ")) << message;
  EXPECT_EQ(test::controlStates(*dialog), before);
}

// The run only reads the patch file, so "Patch it!" tests it for reading only and a read-only
// patch file is accepted.
TEST_F(PatcherDialogCommands, PatchItAcceptsAReadOnlyPatchFile) {
  const auto image = temp.file("image.bin");
  const auto patch = temp.file("patch.qpf");
  test::writeFileBytes(image, std::vector<std::uint8_t>(4096, 0));
  test::PatchFileBuilder().writeTo(patch);
  test::ReadOnlyFile readOnly(patch);
  if (!readOnly.applied()) GTEST_SKIP() << "no way to make a file read-only here";
  // Both fields are filled, so both commands below read the same read-only patch file.
  typePaths(image, patch);

  // "Patch info..." reads it too.
  wxTEST_DIALOG(click(kPatchInfoButton),
                ExpectMessageBox(dialog.get(),
                                 "Tarnveil translation\nVersion 1.0\n\nChangelog:\nFirst release.",
                                 "Patch information"));

  // started shows that the dialog reached the worker starter, that is, that no refusal stopped the
  // run first.
  bool started = false;
  dialog->setWorkerStarter([&started, this](PatchJob) {
    started = true;
    // Hand the dialog straight back, as a run that ends at once would.
    return std::thread([this] {
      dialog->restoreIdleControls();
      dialog->setBusy(false);
    });
  });
  EXPECT_TRUE(click(kPatchItButton));
  EXPECT_TRUE(started) << "the run starts";
}

// Each case clears the image field and sets only the patch field, so "Patch info..." is shown to
// need nothing but the patch file. The expected box and caption depend on whether the header could
// be read.
TEST_F(PatcherDialogCommands, PatchInfoShowsTheHeaderTexts) {
  const auto path = [this](const char* name) { return temp.file(name); };
  test::PatchFileBuilder().version(u"1.0").changelog(u"Fixed the map screen.").writeTo(path("one.qpf"));
  test::PatchFileBuilder().version(u"2.1b").changelog(u"New font\r\nLonger names").writeTo(path("two.qpf"));
  // Version and changelog are written as UTF-16. The expected message gives the same characters as
  // UTF-8 bytes.
  test::PatchFileBuilder().version(u"\u00e9t\u00e9").changelog(u"\u30c6\u30b9\u30c8").writeTo(path("utf16.qpf"));
  // What is not a patch is refused as a damaged patch, from its first bytes: a file shorter than
  // the fixed part, an empty one, a disc image.
  std::vector<std::uint8_t> shortFile{'Q', 'P', 'F', 0, '1', 0, '.', 0, '2', 0};
  // The file is 10 bytes long, far short of the 25084-byte fixed part, so the message names offset
  // 10.
  test::writeFileBytes(path("short.qpf"), shortFile);
  test::writeFileBytes(path("empty.qpf"), {});
  // At 64 KiB, the file passes the length check. It is refused instead by what its zero bytes say
  // about entry 0.
  test::writeFileBytes(path("image.bin"), std::vector<std::uint8_t>(64 * 1024, 0));
  // A version text that fills its whole field without a terminating zero ends at the field's end.
  std::vector<std::uint8_t> fullField = test::PatchFileBuilder().changelog(u"log").build();
  // Eight UTF-16 units are written from byte 4 onwards. For i = 0, bytes 4 and 5 become '0' and 0;
  // for i = 7, bytes 18 and 19 become '7' and 0. The version field then reads "01234567" with no
  // terminating zero.
  for (std::size_t i = 0; i < 8; ++i) {
    fullField[4 + 2 * i] = static_cast<std::uint8_t>('0' + i);
    fullField[4 + 2 * i + 1] = 0;
  }
  test::writeFileBytes(path("full.qpf"), fullField);
  // Builds the damaged-patch message from the quoted full path, the detail and the offset. For
  // example, "empty.qpf" with offset 0 ends in "(at byte 0)."
  const auto notAPatch = [&](const char* name, const std::string& detail, std::size_t offset) {
    return wxString::FromUTF8("The patch file '" + path(name).string() + "' is damaged: " + detail + " (at byte " +
                              std::to_string(offset) + ").");
  };

  const struct {
    const char* name;
    wxString field;
    wxString message;
    wxString caption;
  } cases[] = {
      {"empty field", "", "Cannot find or open patch file.\n'': No such file or directory.", "Error"},
      {"missing file", path("missing.qpf").c_str(),
       "Cannot find or open patch file.\n'" + path("missing.qpf").string() + "': No such file or directory.", "Error"},
      {"a folder", temp.path().c_str(),
       "Cannot find or open patch file.\n'" + temp.path().string() + "': Is a directory.", "Error"},
      {"one-line changelog: five lines", path("one.qpf").c_str(),
       "Tarnveil translation\nVersion 1.0\n\nChangelog:\nFixed the map screen.", "Patch information"},
      {"two-line changelog", path("two.qpf").c_str(),
       "Tarnveil translation\nVersion 2.1b\n\nChangelog:\nNew font\r\nLonger names",
       "Patch information"},
      {"texts beyond ASCII", path("utf16.qpf").c_str(),
       wxString::FromUTF8("Tarnveil translation\nVersion \xc3\xa9t\xc3\xa9\n\nChangelog:\n"
                          "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"),
       "Patch information"},
      {"shorter than the header", path("short.qpf").c_str(),
       notAPatch("short.qpf", "the file is shorter than its fixed part of 25084 bytes", shortFile.size()), "Error"},
      {"empty file", path("empty.qpf").c_str(),
       notAPatch("empty.qpf", "the file is shorter than its fixed part of 25084 bytes", 0), "Error"},
      {"a disc image", path("image.bin").c_str(),
       notAPatch("image.bin", "entry 0 starts inside the fixed part, at byte 0", 20500), "Error"},
      {"version without its zero", path("full.qpf").c_str(),
       "Tarnveil translation\nVersion 01234567\n\nChangelog:\nlog", "Patch information"},
  };
  // The empty-field case expects "''" in its message: an empty path is still tried and reported as
  // missing, not refused for being empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type(kImagePathField, "");
    type(kPatchPathField, c.field);
    // The controls must be the same after every case, whether the box showed information or an
    // error.
    const test::ControlStates before = test::controlStates(*dialog);
    wxTEST_DIALOG(click(kPatchInfoButton), ExpectMessageBox(dialog.get(), c.message, c.caption));
    EXPECT_EQ(test::controlStates(*dialog), before);
  }
}

// A changelog taller than the screen: the box must keep its OK button within reach.
class ExpectScrolledPatchInfo : public wxExpectModalBase<PatchInfoDialog, ExpectScrolledPatchInfo> {
 public:
  // Keeps the owner and the whole expected text for the checks made when the box comes up.
  ExpectScrolledPatchInfo(wxWindow* owner, wxString text) : owner_(owner), text_(std::move(text)) {}

 protected:
  // wxTEST_DIALOG calls this in place of showing the box modally. The box is shown modelessly so
  // its real placement can be measured. It is then hidden, and wxID_OK is returned as its result.
  int OnInvoked(PatchInfoDialog* box) const override {
    EXPECT_EQ(box->GetTitle(), "Patch information");
    EXPECT_EQ(box->GetParent(), owner_);
    // The client area of the first display excludes the space the desktop keeps for itself, so
    // "fits" means the part a window may actually use.
    const wxRect screen = wxDisplay(0u).GetClientArea();
    box->Show();  // placed and laid out as the user sees it
    // Pending events are handled so that placement and layout are done before any rectangle is
    // read.
    test::pumpEvents();
    const wxRect shown = box->GetScreenRect();
    EXPECT_LE(shown.height, screen.height) << "the box fits the screen";
    EXPECT_TRUE(screen.Contains(shown)) << "at (" << shown.x << ", " << shown.y << ") size " << shown.width
                                        << " x " << shown.height;
    // The OK button must be a real button, visible, and inside both the screen and the box's
    // client area. Otherwise the user could not reach it.
    const wxWindow* ok = box->FindWindow(wxID_OK);
    EXPECT_NE(ok, nullptr);
    if (ok != nullptr) {
      EXPECT_TRUE(dynamic_cast<const wxButton*>(ok) != nullptr);
      EXPECT_TRUE(ok->IsShownOnScreen());
      EXPECT_TRUE(screen.Contains(ok->GetScreenRect())) << "OK is on the screen";
      EXPECT_TRUE(wxRect(box->GetClientSize()).Contains(ok->GetRect())) << "OK is inside the box";
    }
    const wxTextCtrl* textView = nullptr;
    // The last text control among the box's direct children is taken as the scrolling view.
    for (const wxWindow* child : box->GetChildren()) {
      if (const auto* candidate = dynamic_cast<const wxTextCtrl*>(child)) textView = candidate;
    }
    EXPECT_NE(textView, nullptr);
    if (textView != nullptr) {
      // The view must be multi-line and not editable, and it must hold the whole text rather than
      // a cut-down copy.
      EXPECT_FALSE(textView->IsEditable());
      EXPECT_TRUE(textView->IsMultiLine());
      EXPECT_EQ(textView->GetValue(), text_) << "the whole text, to scroll through";
    }
    box->Hide();
    return wxID_OK;
  }
  // This description appears in the failure message when the expected box does not come up.
  wxString GetDefaultDescription() const override { return "the scrolled patch information"; }

 private:
  wxWindow* owner_;
  wxString text_;
};

// Two hundred numbered lines make the changelog far taller than a message box can show.
TEST_F(PatcherDialogCommands, PatchInfoScrollsAChangelogTallerThanTheScreen) {
  std::u16string changelog;
  wxString changelogText;
  for (int line = 1; line <= 200; ++line) {
    const std::string text = "Line " + std::to_string(line) + ": fixed a name in the item menu";
    // Copying the ASCII bytes into a u16string widens each one to a UTF-16 unit. No newline
    // follows the last line, in either text.
    changelog += std::u16string(text.begin(), text.end()) + (line < 200 ? u"\n" : u"");
    changelogText += text + (line < 200 ? "\n" : "");
  }
  const auto patch = temp.file("long.qpf");
  test::PatchFileBuilder().version(u"3.0").changelog(changelog).writeTo(patch);
  type(kPatchPathField, wxString(patch.c_str()));
  const wxString text = "Tarnveil translation\nVersion 3.0\n\nChangelog:\n" + changelogText;
  // fitsInMessageBox has to say no to this text, and the click must then bring up the scrolled box
  // instead of a message box.
  EXPECT_FALSE(fitsInMessageBox(*dialog, text));
  wxTEST_DIALOG(click(kPatchInfoButton), ExpectScrolledPatchInfo(dialog.get(), text));
  // A text that fits keeps the message box.
  EXPECT_TRUE(fitsInMessageBox(*dialog, "Tarnveil translation\nVersion 1.0\n\nChangelog:\nFirst release."));
}

// For each Browse button: a cancelled chooser leaves the typed text alone, and a chosen file
// replaces the whole field with its full path.
TEST_F(PatcherDialogCommands, BrowseReplacesTheFieldOrLeavesItWhenCancelled) {
  const auto chosen = temp.file("GAME.BIN");
  test::writeFileBytes(chosen, std::vector<std::uint8_t>(16, 0));
  const wxString chosenPath(chosen.c_str());
  const struct {
    int button;
    int field;
    const char* filter;
  } rows[] = {
      {kBrowseImageButton, kImagePathField, kImageFilter},
      {kBrowsePatchButton, kPatchPathField, kPatchFilter},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    // Text typed beforehand tells a replaced field apart from one that had text added to it.
    type(row.field, "typed earlier");
    // With std::nullopt, the chooser is answered as cancelled. The chooser must also offer that
    // field's own filter.
    wxTEST_DIALOG(click(row.button), ExpectFileDialog(dialog.get(), row.filter, std::nullopt));
    EXPECT_EQ(field(row.field).GetValue(), "typed earlier") << "cancelled";
    wxTEST_DIALOG(click(row.button), ExpectFileDialog(dialog.get(), row.filter, chosenPath));
    EXPECT_EQ(field(row.field).GetValue(), chosenPath) << "the whole text is the full path";
  }
}

TEST(FileFilters, MatchBothCasesOfTheExtension) {
  // Pairs of description and pattern list; each pattern list is ;-separated.
  const auto patternsOf = [](const wxString& filter, std::size_t pair) {
    // A filter alternates description and pattern list. Pair n's patterns are therefore at index
    // 2n + 1: pair 0 at 1, pair 5 at 11.
    return wxSplit(wxSplit(filter, '|')[2 * pair + 1], ';');
  };
  const auto matches = [](const wxArrayString& patterns, const wxString& name) {
    for (const wxString& pattern : patterns) {
      // wxMatchWild compares case by case, so "GAME.BIN" matches only because the list also holds
      // the pattern in capitals.
      if (wxMatchWild(pattern, name)) return true;
    }
    return false;
  };
  const struct {
    const char* filter;
    std::size_t pair;
    std::vector<const char*> accepted;
    std::vector<const char*> refused;
  } cases[] = {
      {kImageFilter, 0, {"game.bin", "GAME.IMG", "game.cue", "GAME.CHD"}, {"x.qpf", "README", "game.bin.txt", "game.iso"}},
      {kImageFilter, 1, {"game.bin", "GAME.BIN"}, {"game.img", "game.cue", "bin", "x.qpf", "game.bin.txt"}},
      {kImageFilter, 2, {"game.img", "GAME.IMG"}, {"game.bin", "game.iso"}},
      {kImageFilter, 3, {"game.cue", "GAME.CUE"}, {"game.bin", "cue"}},
      {kImageFilter, 4, {"game.chd", "GAME.CHD"}, {"game.bin", "game.cue", "chd", "game.chd.bin"}},
      {kImageFilter, 5, {"game.bin", "README", "x.qpf"}, {}},
      {kPatchFilter, 0, {"tarnveil.qpf", "TARNVEIL.QPF"}, {"tarnveil.bin"}},
      {kPatchFilter, 1, {"tarnveil.qpf", "notes"}, {}},
  };
  // The refused names include "game.bin.txt", which shows a pattern must match the end of the
  // name. They also include "bin" alone, which shows the dot is needed.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " pair " + std::to_string(c.pair));
    const wxArrayString patterns = patternsOf(c.filter, c.pair);
    for (const char* name : c.accepted) EXPECT_TRUE(matches(patterns, name)) << name;
    for (const char* name : c.refused) EXPECT_FALSE(matches(patterns, name)) << name;
  }
  // The chooser opens on every kind of image at once, then offers the raw images' own filters as
  // they always stood, each kind alone.
  EXPECT_EQ(wxSplit(kImageFilter, '|').size(), 12u);
  EXPECT_EQ(wxSplit(kImageFilter, '|')[0], "Disc images (*.bin;*.img;*.cue;*.chd)");
  EXPECT_EQ(wxSplit(kImageFilter, '|')[2], "CDR Win ISO files (*.bin)");
  EXPECT_EQ(wxSplit(kImageFilter, '|')[4], "CloneCD ISO files (*.img)");
  EXPECT_EQ(wxSplit(kImageFilter, '|')[6], "CUE sheets (*.cue)");
  EXPECT_EQ(wxSplit(kImageFilter, '|')[8], "CHD images (*.chd)");
  EXPECT_EQ(wxSplit(kImageFilter, '|')[10], "All files (*.*)");
  EXPECT_EQ(wxSplit(kPatchFilter, '|')[0], "Quillmere patch files (*.qpf)");
  EXPECT_EQ(wxSplit(kPatchFilter, '|')[2], "All files (*.*)");
}

// Checks the About box as it comes up. It checks the title and owner, and the OK button's label.
// It checks that every line of each static text fits its control. The texts must appear in child
// order, and the box and button must have their sizes and place in dialog units.
class ExpectAboutBox : public wxExpectModalBase<AboutDialog, ExpectAboutBox> {
 public:
  explicit ExpectAboutBox(wxWindow* owner) : owner_(owner) {}

 protected:
  int OnInvoked(AboutDialog* about) const override {
    EXPECT_EQ(about->GetTitle(), "About Quillmere");
    EXPECT_EQ(about->GetParent(), owner_);
    const auto* ok = wxDynamicCast(about->FindWindow(wxID_OK), wxButton);
    EXPECT_NE(ok, nullptr);
    if (ok) {
      EXPECT_EQ(ok->GetLabelText(), "Ok");
    }
    std::vector<wxString> texts;
    for (const wxWindow* child : about->GetChildren()) {
      const auto* text = wxDynamicCast(child, wxStaticText);
      if (!text) continue;
      texts.push_back(text->GetLabelText());
      // Every line fits on one line of the control, and all of them fit in its height.
      const wxArrayString lines = wxSplit(text->GetLabelText(), '\n', '\0');
      for (const wxString& line : lines) {
        // No line is wider in pixels than its control, so none is wrapped or cut off.
        EXPECT_LE(text->GetTextExtent(line).x, text->GetSize().x) << line;
      }
      // The lines, stacked at one character height each, must fit the control's height. For
      // example, 5 lines at 13 pixels need 65.
      EXPECT_LE(static_cast<int>(lines.size()) * text->GetCharHeight(), text->GetSize().y);
    }
    // The program text must be the first static child and the thanks text the second.
    EXPECT_EQ(texts, (std::vector<wxString>{kAboutProgramText, kAboutThanksText}));
    // Sizes are given in dialog units and converted, so the expected pixels grow with the font.
    // 249 × 126 is the client size.
    EXPECT_EQ(about->GetClientSize(), about->ConvertDialogToPixels(wxSize(249, 126)));
    if (ok) {
      // The OK button sits at (192, 7) and measures 50 × 14, both in dialog units.
      EXPECT_EQ(ok->GetRect(), wxRect(about->ConvertDialogToPixels(wxPoint(192, 7)),
                                      about->ConvertDialogToPixels(wxSize(50, 14))));
    }
    return wxID_OK;
  }
  wxString GetDefaultDescription() const override { return "the About box"; }

 private:
  wxWindow* owner_;
};

// Opening and closing the About box must leave the patcher dialog's controls as they were.
TEST_F(PatcherDialogCommands, AboutShowsTheAboutBox) {
  const test::ControlStates before = test::controlStates(*dialog);
  wxTEST_DIALOG(click(kAboutButton), ExpectAboutBox(dialog.get()));
  EXPECT_EQ(test::controlStates(*dialog), before);
}

// A fresh About box is made for each way of closing. Each way must end the modal loop on its own.
TEST(AboutDialogClosing, OkEscAndTheCloseBoxEachEndIt) {
  wxDialog owner(nullptr, wxID_ANY, "owner");
  const struct {
    const char* name;
    std::function<void(AboutDialog&)> request;
  } ways[] = {
      {"Ok", [](AboutDialog& about) {
         wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
         click.SetEventObject(about.FindWindow(wxID_OK));
         about.FindWindow(wxID_OK)->ProcessWindowEvent(click);
       }},
      {"Esc", [](AboutDialog& about) {
         // Esc is sent as a char-hook event to the dialog itself, the way a key press reaches it
         // before any control.
         wxKeyEvent key(wxEVT_CHAR_HOOK);
         key.m_keyCode = WXK_ESCAPE;
         key.SetEventObject(&about);
         about.ProcessWindowEvent(key);
       }},
      {"close box", [](AboutDialog& about) { about.Close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    AboutDialog about(&owner);
    // CallAfter holds the request until ShowModal's loop is running, as a user's action would be.
    about.CallAfter([&] {
      way.request(about);
      // Had the request not ended it, this would, with a code the test refuses.
      about.CallAfter([&] {
        // This second call runs after the request has been handled. If the box is still modal, it
        // ends the box with wxID_ABORT, so the test fails instead of hanging.
        if (about.IsModal()) about.EndModal(wxID_ABORT);
      });
    });
    // Any result other than wxID_ABORT means the request itself ended the box.
    EXPECT_NE(about.ShowModal(), wxID_ABORT);
  }
}

// The program text has five lines: name and version, a blank line, the description, and two credit
// lines. The thanks text has a heading and four "- " items.
TEST(AboutTexts, HaveTheirLinesInTheirRoles) {
  const wxArrayString program = wxSplit(kAboutProgramText, '\n', '\0');
  ASSERT_EQ(program.size(), 5u);
  EXPECT_EQ(program[0], "Quillmere 1.0");
  EXPECT_EQ(program[1], "");
  EXPECT_EQ(program[2], "Tarnveil translation patcher");
  for (std::size_t line : {3u, 4u}) {
    // A credit line must start with exactly two spaces: two spaces, then anything but a third
    // space.
    EXPECT_TRUE(program[line].StartsWith("  ") && program[line][2] != ' ') << program[line];
    EXPECT_TRUE(program[line].Contains("the Quillmere team")) << program[line];
  }
  const wxArrayString thanks = wxSplit(kAboutThanksText, '\n', '\0');
  ASSERT_EQ(thanks.size(), 5u);
  EXPECT_EQ(thanks[0], "Thanks to:");
  for (std::size_t line = 1; line < thanks.size(); ++line) {
    EXPECT_TRUE(thanks[line].StartsWith("- ")) << thanks[line];
  }
}

}  // namespace
}  // namespace quill
