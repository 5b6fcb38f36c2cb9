// The user's commands on the file of the picture on show: which file they act on, delete to the
// Recycle Bin, rename, save a turn, copy the path; and the rules of new file names.
#include "platform/FileNames.h"
#include "platform/RegistrationCommand.h"
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

TEST(FileNames, RefusedNames) {
    // RefusedFileName is checked against two tables, names it must refuse and names it must
    // accept. Each failure prints the offending case so the entry can be found.
    const std::wstring refused[] = {
        L"",
        std::wstring(256, L'a'),
        L"a\\b.jpg",
        L"a/b.jpg",
        L"c:.jpg",
        L"a*.jpg",
        L"a?.jpg",
        L"\"a\".jpg",
        L"<a>.jpg",
        L"a|b.jpg",
        std::wstring(L"a") + wchar_t(1) + L".jpg",
        std::wstring(L"tab\there.jpg"),
        L"CON",
        L"con.jpg",
        L"Prn.tar.gz",
        L"AUX .jpg",
        L"nul",
        L"COM1.jpg",
        L"com9",
        L"LPT1.png",
        L"lpt9.jpg",
        L"photo.",
        L"photo ",
        L"photo.jpg.",
        L"photo.jpg ",
    };
    // Each wide character is narrowed into the failure message only so a failure names the case
    // that broke.
    for (const auto& name : refused)
        EXPECT_TRUE(platform::RefusedFileName(name)) << std::string(name.begin(), name.end());
    // The accepted cases sit just past the refused ones. 255 characters is the longest name
    // allowed. COM0 and COM10 lie outside COM1-9. LPT, CONSOLE and NULL only begin like device
    // names. A leading dot, a leading space, a doubled inner dot and non-ASCII letters are all
    // allowed.
    const std::wstring fine[] = {
        std::wstring(255, L'a'),
        L"a.jpg",
        L"COM0.jpg",
        L"COM10.jpg",
        L"LPT.jpg",
        L"CONSOLE.jpg",
        L"NULL",
        L".hidden",
        L"Ärger über Größe.jpg",
        L"写真 1.jpg",
        L" leading space.jpg",
        L"a..b.jpg",
    };
    // A failure here prints only the name's length.
    for (const auto& name : fine) EXPECT_FALSE(platform::RefusedFileName(name)) << name.size();
}

// The stem runs up to the last dot and the extension follows it. So "a.b.jpeg" gives a stem of 3
// and "jpeg", and "x." gives a stem of 1 and no extension. A lone leading dot does not start an
// extension: ".jpg" is a stem of 4 with none, just as "noext" is a stem of 5.
TEST(FileNames, PartsOfNamesAndPaths) {
    struct Case {
        std::wstring name;
        std::size_t stem;
        std::wstring ext;
    } cases[] = {
        {L"beach.jpg", 5, L"jpg"}, {L"a.b.jpeg", 3, L"jpeg"}, {L"noext", 5, L""}, {L".jpg", 4, L""}, {L"x.", 1, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::StemLength(c.name), c.stem);
        EXPECT_EQ(platform::ExtensionOf(c.name), c.ext);
    }
    // NameOfPath keeps what follows the last backslash, while FolderOfPath keeps the folder with
    // its trailing backslash.
    EXPECT_EQ(platform::NameOfPath(L"C:\\pics\\a.jpg"), L"a.jpg");
    EXPECT_EQ(platform::FolderOfPath(L"C:\\pics\\a.jpg"), L"C:\\pics\\");
    // Either * or ? makes HasWildcard true; a path with neither gives false.
    EXPECT_TRUE(platform::HasWildcard(L"Z:\\tmp\\a*.jpg"));
    EXPECT_TRUE(platform::HasWildcard(L"Z:\\tmp\\a?.jpg"));
    EXPECT_FALSE(platform::HasWildcard(L"Z:\\tmp\\a.jpg"));
}

// The fixture lists a.jpg, b.jpg and c.jpg at widths 10, 20 and 30, so the "[WxH]" in the title
// tells which one is on show. The list's pattern leaves out PNG, so other.png can be opened but is
// never listed.
class FileCommandsTest : public ViewerTest {
protected:
    FileCommandsTest() {
        Folder(L"C:\\pics\\", {{L"a.jpg", {10, 10}}, {L"b.jpg", {20, 10}}, {L"c.jpg", {30, 10}}});
        list().pattern = L"*.JPG;*.BMP;*.GIF;*.WMF;*.EMF;*.ICO";
        p.pictures[L"C:\\pics\\other.png"] = {7, 7};  // opened by a drop, not one of the list's kinds
    }
    // Open goes through the drop handler, so it can open paths the list does not show; Key sends
    // one key-down with its shift flags.
    void Open(const std::wstring& path) { frm.imgVIEW_OLEDragDrop(DropData({path})); }
    void Key(int code, int shift = 0) { frm.Form_KeyDown(code, shift); }
    std::vector<std::wstring> Entries() { return list().entries; }
};

// Opening missing.jpg fails, so CurrentPath names it while b.jpg stays on show. Delete, F2 and
// Ctrl+Shift+C are expected to act on the picture on show, not on CurrentPath.
TEST_F(FileCommandsTest, TheFileActedOnIsThePictureOnShowNotThePathThatFailed) {
    Open(L"C:\\pics\\b.jpg");
    Open(L"C:\\pics\\missing.jpg");  // fails: the old picture stays on show
    ASSERT_EQ(core().CurrentPath, L"C:\\pics\\missing.jpg");
    Key(kKeyDelete);
    EXPECT_EQ(p.recycled, (std::vector<std::wstring>{L"C:\\pics\\b.jpg"}));
    Open(L"C:\\pics\\a.jpg");
    Open(L"C:\\pics\\missing.jpg");
    p.renameAnswer = L"renamed.jpg";
    Key(kKeyF2);
    ASSERT_EQ(p.renamed.size(), 1u);
    EXPECT_EQ(p.renamed[0].first, L"C:\\pics\\a.jpg");
    Key('C', kCtrlKey | kShiftKey);
    // The copied path is the renamed one, so after a rename the new path becomes the file acted
    // on.
    EXPECT_EQ(p.clipboardText, L"C:\\pics\\renamed.jpg");
}

TEST_F(FileCommandsTest, TheFileActedOnIsTheOneThePictureWasDecodedFromNotTheOneNowNamed) {
    // Another program swapped a.jpg and b.jpg while a's picture was held: going back shows it
    // from memory, and the name now leads to b's file, which no command may touch.
    Open(L"C:\\pics\\a.jpg");
    // aFile is the index of the file a.jpg's picture was decoded from, taken before the swap.
    const std::uint64_t aFile = core().ShownFile.index;
    Open(L"C:\\pics\\b.jpg");
    // Swapping the indexes makes each name lead to the other's file. held makes the next open of
    // a.jpg hand out aFile again without a decode.
    p.fileIndex[L"C:\\pics\\a.jpg"] = core().ShownFile.index;
    p.fileIndex[L"C:\\pics\\b.jpg"] = aFile;
    p.held[L"C:\\pics\\a.jpg"] = aFile;
    Open(L"C:\\pics\\a.jpg");
    // The shown picture keeps aFile while its name now leads to b's index. Both commands are
    // therefore expected to be refused.
    EXPECT_EQ(core().ShownFile.index, aFile);
    p.renameAnswer = L"renamed.jpg";
    struct Case {
        int key;
        std::wstring title;
    } cases[] = {{kKeyDelete, L"Lumicrest Delete Error"}, {kKeyF2, L"Lumicrest Rename Error"}};
    // Each command must raise exactly one box, under its own title, whose text mentions "another
    // file".
    for (const auto& c : cases) {
        p.boxes.clear();
        Key(c.key);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].title, c.title);
        EXPECT_NE(p.boxes[0].text.find(L"another file"), std::wstring::npos);
    }
    EXPECT_TRUE(p.recycled.empty());
    EXPECT_TRUE(p.renamed.empty());
    // The title still reads a.jpg at 10x10, so the held picture stays on show through both
    // refusals.
    EXPECT_EQ(win().title, L"a.jpg [10x10]");
}

// With nothing opened, delete, rename and copy-path do nothing at all, not even show a message
// box.
TEST_F(FileCommandsTest, NothingOnShowNothingActedOn) {
    Key(kKeyDelete);
    Key(kKeyF2);
    Key('C', kCtrlKey | kShiftKey);
    EXPECT_TRUE(p.recycled.empty());
    EXPECT_TRUE(p.renameAsked.empty());
    EXPECT_TRUE(p.clipboardText.empty());
    EXPECT_TRUE(p.boxes.empty());
}

// A path containing * is opened through the fake. Delete and rename must refuse it with an error
// box that starts with the path, before the recycle question or the rename dialog is reached.
TEST_F(FileCommandsTest, APathWithWildcardsIsRefusedWithAMessage) {
    p.pictures[L"C:\\pics\\star*.jpg"] = {5, 5};
    Open(L"C:\\pics\\star*.jpg");
    p.renameAnswer = L"x.jpg";
    struct Case {
        int key, shift;
        std::wstring title, lead;
    } cases[] = {
        {kKeyDelete, 0, L"Lumicrest Delete Error", L"Unable to delete the file: C:\\pics\\star*.jpg"},
        {kKeyF2, 0, L"Lumicrest Rename Error", L"Unable to rename the file: C:\\pics\\star*.jpg"},
    };
    for (const auto& c : cases) {
        p.boxes.clear();
        Key(c.key, c.shift);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].title, c.title);
        EXPECT_TRUE(p.boxes[0].text.starts_with(c.lead)) << std::string(p.boxes[0].text.begin(), p.boxes[0].text.end());
    }
    EXPECT_TRUE(p.recycled.empty());
    EXPECT_TRUE(p.renameAsked.empty());
}

// Deleting b, the middle entry, opens c, the next one. Shift+Delete on c, now the last entry,
// opens a, the previous one. Deleting a, the only entry left, clears the view, title and ShownFile
// without a box. A fourth Delete finds nothing on show, so three recycles in all.
TEST_F(FileCommandsTest, DeleteOpensTheNextOrThePreviousAndEmptiesTheViewAtTheEnd) {
    Open(L"C:\\pics\\b.jpg");
    Key(kKeyDelete);
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"a.jpg", L"c.jpg"}));
    EXPECT_EQ(win().title, L"c.jpg [30x10]");
    EXPECT_EQ(p.forgotten, (std::vector<std::wstring>{L"C:\\pics\\b.jpg"}));
    EXPECT_EQ(core().ShownFile.path, L"C:\\pics\\c.jpg");
    Key(kKeyDelete, kShiftKey);  // the last entry: the previous one opens
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"a.jpg"}));
    EXPECT_EQ(win().title, L"a.jpg [10x10]");
    Key(kKeyDelete);
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(view().picture, nullptr);
    EXPECT_EQ(win().title, L"");
    EXPECT_TRUE(core().ShownFile.Empty());
    EXPECT_TRUE(p.boxes.empty());
    Key(kKeyDelete);  // nothing left on show
    EXPECT_EQ(p.recycled.size(), 3u);
}

// other.png is not listed, so the picture that opens after its delete is expected to be c.jpg, the
// last entry.
TEST_F(FileCommandsTest, DeleteOfAFileTheListDoesNotShowOpensTheEntryAfterIt) {
    Open(L"C:\\pics\\b.jpg");
    Open(L"C:\\pics\\other.png");
    Key(kKeyDelete);
    EXPECT_EQ(p.recycled, (std::vector<std::wstring>{L"C:\\pics\\other.png"}));
    EXPECT_EQ(win().title, L"c.jpg [30x10]") << "other.png sorts after every entry: the last one opens";
}

// openable places b2.png between b.jpg and c.jpg although the list's pattern hides it. Deleting
// therefore steps b.jpg, then b2.png, then c.jpg, while the list's entries lose only b.jpg.
TEST_F(FileCommandsTest, DeleteStepsInTheOrderOfTheArrowKeysThroughEveryKindOpened) {
    p.pictures[L"C:\\pics\\b2.png"] = {25, 10};
    p.openable[L"C:\\pics\\"] = {L"a.jpg", L"b.jpg", L"b2.png", L"c.jpg"};
    Open(L"C:\\pics\\b.jpg");
    Key(kKeyDelete);
    EXPECT_EQ(win().title, L"b2.png [25x10]") << "the next file of the folder, though the list does not show it";
    Key(kKeyDelete);
    EXPECT_EQ(win().title, L"c.jpg [30x10]");
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"a.jpg", L"c.jpg"}));
}

// With recycleAnswer false the recycle question gets No. Entries, title and decode count stay as
// they were, nothing is forgotten and no box appears.
TEST_F(FileCommandsTest, DeleteAnsweredNoChangesNothing) {
    Open(L"C:\\pics\\b.jpg");
    p.recycleAnswer = false;
    const int decodes = p.decodes;
    Key(kKeyDelete);
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"a.jpg", L"b.jpg", L"c.jpg"}));
    EXPECT_EQ(win().title, L"b.jpg [20x10]");
    EXPECT_EQ(p.decodes, decodes);
    EXPECT_TRUE(p.forgotten.empty());
    EXPECT_TRUE(p.boxes.empty());
}

// Marking b.jpg changed makes its file differ from what was recorded at load. Delete and rename
// each give one error box naming the file, and the delete box also gives the reason. The picture
// and all three entries stay.
TEST_F(FileCommandsTest, FailuresSayWhichFileAndWhyAndLeaveThePictureOnShow) {
    Open(L"C:\\pics\\b.jpg");
    p.changed.insert(L"C:\\pics\\b.jpg");
    p.renameAnswer = L"new.jpg";
    Key(kKeyDelete);
    Key(kKeyF2);
    ASSERT_EQ(p.boxes.size(), 2u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Delete Error");
    EXPECT_EQ(p.boxes[0].text,
              L"Unable to delete the file: C:\\pics\\b.jpg\r\n\r\n"
              L"The file has been changed or replaced since it was opened.");
    EXPECT_EQ(p.boxes[1].title, L"Lumicrest Rename Error");
    EXPECT_TRUE(p.boxes[1].text.starts_with(L"Unable to rename the file: C:\\pics\\b.jpg\r\n\r\n"));
    // Only the delete box's flags are checked: an exclamation.
    EXPECT_EQ(p.boxes[0].flags, kMbExclamation);
    EXPECT_EQ(win().title, L"b.jpg [20x10]");
    EXPECT_EQ(Entries().size(), 3u);
    EXPECT_TRUE(p.recycled.empty() && p.renamed.empty());
}

// duringFileCommand runs inside the recycle question and the rename dialog. It records whether the
// slideshow timer is on and fires a tick, which must not advance the show. After a.jpg is deleted
// the show goes on from b.jpg, and a cancelled rename leaves the timer running too.
TEST_F(FileCommandsTest, TheSlideShowWaitsWhileACommandAsksAndGoesOnAfterTheFileActedOn) {
    Open(L"C:\\pics\\a.jpg");
    frm.mnuSLIDESHOW_Click();
    std::vector<bool> runningWhileAsked;
    p.duringFileCommand = [&] {
        runningWhileAsked.push_back(timer().enabled);
        timer().Tick();  // a tick that came due meanwhile does nothing
    };
    Key(kKeyDelete);
    EXPECT_EQ(p.recycled, (std::vector<std::wstring>{L"C:\\pics\\a.jpg"}));
    EXPECT_TRUE(timer().enabled);
    EXPECT_EQ(win().title, L"b.jpg [20x10] - SlideShow");
    p.renameAnswer = L"";  // cancelled
    Key(kKeyF2);
    // There are two records, from the delete question and the rename dialog, and the timer was off
    // in both.
    EXPECT_EQ(runningWhileAsked, (std::vector<bool>{false, false}));
    EXPECT_TRUE(timer().enabled);
    p.duringFileCommand = nullptr;
    // With the hook cleared, one tick moves the show from b to c, so the timer is live again.
    timer().Tick();
    EXPECT_EQ(win().title, L"c.jpg [30x10] - SlideShow");
}

// A click on index 2 while the question is up opens c.jpg. The recycled file must still be a.jpg,
// the one on show when Delete was pressed.
TEST_F(FileCommandsTest, ATickDuringTheQuestionCannotChangeWhichFileGoes) {
    Open(L"C:\\pics\\a.jpg");
    // The list opens another picture while the question is up (a click in the list, a drop).
    p.duringFileCommand = [&] { list().UserClick(2); };
    Key(kKeyDelete);
    EXPECT_EQ(p.recycled, (std::vector<std::wstring>{L"C:\\pics\\a.jpg"}));
}

// Renaming b.jpg keeps the decoded picture. CurrentPath, CurrentName, ShownFile, the title and the
// entry at index 1 change in place, and the old path is forgotten. The rename dialog is given the
// bare name, not the path.
TEST_F(FileCommandsTest, RenameKeepsThePictureAndUpdatesTitleAndList) {
    Open(L"C:\\pics\\b.jpg");
    const int decodes = p.decodes;
    p.renameAnswer = L"Ärger.jpg";
    Key(kKeyF2);
    EXPECT_EQ(p.renameAsked, (std::vector<std::wstring>{L"b.jpg"}));
    EXPECT_EQ(core().CurrentPath, L"C:\\pics\\Ärger.jpg");
    EXPECT_EQ(core().CurrentName, L"Ärger.jpg");
    EXPECT_EQ(core().ShownFile.path, L"C:\\pics\\Ärger.jpg");
    EXPECT_EQ(win().title, L"Ärger.jpg [20x10]");
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"a.jpg", L"Ärger.jpg", L"c.jpg"}));
    EXPECT_EQ(list().index, 1);
    EXPECT_EQ(p.decodes, decodes) << "not opened again";
    EXPECT_EQ(p.forgotten, (std::vector<std::wstring>{L"C:\\pics\\b.jpg"}));
    // A rename that changes only letter case is expected to succeed with no box.
    p.renameAnswer = L"ärger.jpg";  // only the case changes
    Key(kKeyF2);
    EXPECT_EQ(win().title, L"ärger.jpg [20x10]");
    EXPECT_TRUE(p.boxes.empty());
}

TEST_F(FileCommandsTest, RenameRefusesBadNamesAndAnExistingFile) {
    Open(L"C:\\pics\\b.jpg");
    for (const std::wstring name : {L"a?.jpg", L"con.jpg", L"b.jpg.", L"c.jpg"}) {
        p.boxes.clear();
        p.renameAnswer = name;
        Key(kKeyF2);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].title, L"Lumicrest Rename Error");
        EXPECT_TRUE(p.boxes[0].text.starts_with(L"Unable to rename the file: C:\\pics\\b.jpg\r\n\r\n"));
    }
    EXPECT_TRUE(p.renamed.empty());
    EXPECT_EQ(Count("Services.RenameFile"), 1) << "only the existing name reaches the system, which refuses it";
    EXPECT_EQ(win().title, L"b.jpg [20x10]");
}

// Changing .jpg to .png asks a yes/no question first. No renames nothing. Yes renames it, and
// since PNG is outside the list's pattern the entry goes while the picture stays. B.PNG differs
// from b.png only in case, so no question is asked.
TEST_F(FileCommandsTest, AChangeOfExtensionAsksFirst) {
    Open(L"C:\\pics\\b.jpg");
    p.renameAnswer = L"b.png";
    p.msgBoxAnswers = {kMbNo};
    Key(kKeyF2);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].flags, kMbQuestionYesNo);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Rename");
    EXPECT_TRUE(p.renamed.empty());
    p.msgBoxAnswers = {kMbYes};
    Key(kKeyF2);
    ASSERT_EQ(p.renamed.size(), 1u);
    // No longer one of the list's kinds: the picture stays on show, no longer listed.
    EXPECT_EQ(win().title, L"b.png [20x10]");
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"a.jpg", L"c.jpg"}));
    p.renameAnswer = L"B.PNG";  // the same extension in other letters does not ask
    p.boxes.clear();
    Key(kKeyF2);
    EXPECT_TRUE(p.boxes.empty());
}

// Ctrl+S on an unturned picture gives a box titled Lumicrest Save and writes no turn.
TEST_F(FileCommandsTest, CtrlSOnAnUnturnedPictureChangesNoFile) {
    Open(L"C:\\pics\\b.jpg");
    p.turnPlans[L"C:\\pics\\b.jpg"] = {.jpeg = true};
    Key('S', kCtrlKey);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Save");
    EXPECT_TRUE(p.turnsSaved.empty());
}

// One R sets quarters to 1. Ctrl+S saves 1 quarter without cutting edges, forgets the path and
// decodes the saved file once more. The view shows it with quarters back at 0, still at list index
// 1. Two L presses then save as 2 quarters.
TEST_F(FileCommandsTest, CtrlSSavesTheTurnAndShowsTheFileUprightAndUnturned) {
    Open(L"C:\\pics\\b.jpg");
    p.turnPlans[L"C:\\pics\\b.jpg"] = {.jpeg = true};
    Key('R');
    ASSERT_EQ(view().quarters, 1);
    const int decodes = p.decodes;
    Key('S', kCtrlKey);
    EXPECT_EQ(p.turnsSaved, (std::vector<std::pair<std::wstring, int>>{{L"C:\\pics\\b.jpg", 1}}));
    EXPECT_EQ(p.turnsCut, std::vector<bool>{false});
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_EQ(p.forgotten, (std::vector<std::wstring>{L"C:\\pics\\b.jpg"}));
    EXPECT_EQ(p.decodes, decodes + 1) << "opened again from the saved file";
    EXPECT_EQ(view().quarters, 0);
    EXPECT_EQ(list().index, 1) << "in its place in the list";
    Key('L');
    Key('L');
    Key('S', kCtrlKey);
    EXPECT_EQ(p.turnsSaved.back().second, 2);
}

// A plan with cutLeft 3 and cutTop 1 means the turn would drop edge pixels, so Ctrl+S asks yes/no.
// The text spells out both counts, with "pixel" singular for 1. No leaves the picture turned and
// unsaved; Yes saves with cutEdges true.
TEST_F(FileCommandsTest, PartialEdgeBlocksAreAskedAboutAndNoIsTheDefault) {
    Open(L"C:\\pics\\b.jpg");
    p.turnPlans[L"C:\\pics\\b.jpg"] = {.jpeg = true, .cutLeft = 3, .cutTop = 1};
    Key('R');
    p.msgBoxAnswers = {kMbNo};
    Key('S', kCtrlKey);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Save");
    EXPECT_EQ(p.boxes[0].flags, kMbQuestionYesNo);
    EXPECT_NE(p.boxes[0].text.find(L"3 pixels off the left edge and 1 pixel off the top edge"), std::wstring::npos);
    EXPECT_TRUE(p.turnsSaved.empty());
    EXPECT_EQ(view().quarters, 1) << "still turned, unsaved";
    p.msgBoxAnswers = {kMbYes};
    Key('S', kCtrlKey);
    EXPECT_EQ(p.turnsCut, std::vector<bool>{true});
}

// other.png has no turn plan, which the fake treats as no JPEG, so its save gives an information
// box. Then b.jpg, with Services.SaveTurn set to fail, gives a Save Error box that starts with its
// path.
TEST_F(FileCommandsTest, CtrlSOnATurnedPictureThatIsNoJpegChangesNoFile) {
    Open(L"C:\\pics\\other.png");
    Key('R');
    Key('S', kCtrlKey);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Save");
    EXPECT_EQ(p.boxes[0].flags, kMbInformation);
    EXPECT_TRUE(p.turnsSaved.empty());
    // A save that fails says why, under its own title.
    Open(L"C:\\pics\\b.jpg");
    p.turnPlans[L"C:\\pics\\b.jpg"] = {.jpeg = true};
    p.failing.insert("Services.SaveTurn");
    Key('R');
    p.boxes.clear();
    Key('S', kCtrlKey);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Save Error");
    EXPECT_TRUE(p.boxes[0].text.starts_with(L"Unable to save the turned picture: C:\\pics\\b.jpg\r\n\r\n"));
}

// Ctrl+Shift+C puts only the path text on the clipboard, no picture; plain Ctrl+C still sets a
// picture.
TEST_F(FileCommandsTest, CtrlShiftCCopiesThePathAndCtrlCStillCopiesThePicture) {
    Open(L"C:\\pics\\b.jpg");
    Key('C', kCtrlKey | kShiftKey);
    EXPECT_EQ(p.clipboardText, L"C:\\pics\\b.jpg");
    EXPECT_EQ(p.clipboardPicture, nullptr);
    Key('C', kCtrlKey);
    EXPECT_NE(p.clipboardPicture, nullptr);
}

using Two = std::pair<std::wstring, std::wstring>;

// F8 asks for a folder, starting at the picture's own folder, and copies b.jpg there while the
// picture stays. Ctrl+Z then recycles the copy.
TEST_F(FileCommandsTest, MoveAndCopyGoToTheFolderChosenOnceAndAreTakenBack) {
    using Paths = std::vector<std::wstring>;
    Folder(L"D:\\keep\\", {});
    p.folderAnswer = L"D:\\keep\\";
    Open(L"C:\\pics\\b.jpg");
    Key(kKeyF8);  // a copy: the folder is asked for, the picture stays
    ASSERT_EQ(p.folderDialogs.size(), 1u);
    EXPECT_EQ(p.folderDialogs[0], Two(L"Copy to Folder", L"C:\\pics\\"));
    EXPECT_TRUE(p.pictures.count(L"D:\\keep\\b.jpg") && p.pictures.count(L"C:\\pics\\b.jpg"));
    EXPECT_EQ(win().title, L"b.jpg [20x10]");
    EXPECT_EQ(view().notes, Paths{L"Copied to D:\\keep\\"});
    Key(kKeyZ, kCtrlKey);  // the copy goes to the Recycle Bin; the picture stays
    EXPECT_EQ(p.recycled, Paths{L"D:\\keep\\b.jpg"});
    EXPECT_EQ(win().title, L"b.jpg [20x10]");

    // The move dialog starts at D:\keep\, where the copy went. The move forgets the path and opens
    // the next picture, as Delete does.
    Key(kKeyF7);  // a move asks for its own folder once, starting where copies went
    ASSERT_EQ(p.folderDialogs.size(), 2u);
    EXPECT_EQ(p.folderDialogs[1], Two(L"Move to Folder", L"D:\\keep\\"));
    EXPECT_EQ(p.forgotten.back(), L"C:\\pics\\b.jpg") << "nothing held of it while it goes";
    EXPECT_EQ(win().title, L"c.jpg [30x10]") << "the next picture, as after Del";
    EXPECT_EQ(Entries(), (Paths{L"a.jpg", L"c.jpg"}));
    EXPECT_EQ(view().notes.back(), L"Moved to D:\\keep\\");
    Key(kKeyF7);  // the same folder, without asking
    EXPECT_EQ(p.folderDialogs.size(), 2u);
    EXPECT_EQ(win().title, L"a.jpg [10x10]");
    EXPECT_TRUE(p.pictures.count(L"D:\\keep\\c.jpg"));

    // Only c.jpg, the last move, comes back. A second Ctrl+Z finds nothing to take back and gives
    // an Undo box.
    Key(kKeyZ, kCtrlKey);  // the last move comes back, on show and in the list
    ASSERT_EQ(p.movedBack.size(), 1u);
    EXPECT_EQ(p.movedBack[0], Two(L"D:\\keep\\c.jpg", L"C:\\pics\\c.jpg"));
    EXPECT_EQ(win().title, L"c.jpg [30x10]");
    EXPECT_EQ(core().ShownFile.path, L"C:\\pics\\c.jpg");
    EXPECT_EQ(Entries(), (Paths{L"a.jpg", L"c.jpg"}));
    EXPECT_TRUE(p.boxes.empty());
    Key(kKeyZ, kCtrlKey);  // only the last change is taken back
    EXPECT_EQ(p.movedBack.size(), 1u);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Undo");

    // Shift forces the folder dialog, and a cancelled answer moves nothing.
    p.folderAnswer = L"";
    Key(kKeyF7, kShiftKey);  // asks again; cancelled, nothing moves
    EXPECT_EQ(p.folderDialogs.size(), 3u);
    // There are three transfers: the copy and two moves; the cancelled one adds none.
    EXPECT_EQ(p.transfers.size(), 3u);
    EXPECT_EQ(win().title, L"c.jpg [30x10]");
}

// Each case uses Shift so the folder is asked for. The cases are a move into the folder the file
// is already in, a copy of a file changed since load, and a move whose TransferFile fails; an
// empty reason matches any text. Files and title must stay as before.
TEST_F(FileCommandsTest, ARefusedMoveOrCopySaysWhyAndLeavesEveryFile) {
    Folder(L"D:\\keep\\", {});
    Open(L"C:\\pics\\b.jpg");
    struct Case {
        int key;
        std::wstring folder;
        std::function<void()> meanwhile;
        std::wstring title, reason;
    } cases[] = {
        {kKeyF7, L"C:\\pics\\", [] {}, L"Lumicrest Move Error", L"in that folder already"},
        {kKeyF8, L"D:\\keep\\", [&] { p.changed.insert(L"C:\\pics\\b.jpg"); }, L"Lumicrest Copy Error", L"changed"},
        {kKeyF7, L"D:\\keep\\", [&] { p.failing.insert("Services.TransferFile"); }, L"Lumicrest Move Error", L""},
    };
    const auto before = p.pictures;
    for (const auto& c : cases) {
        p.boxes.clear();
        p.folderAnswer = c.folder;
        c.meanwhile();
        Key(c.key, kShiftKey);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].title, c.title);
        const std::wstring lead = c.key == kKeyF7 ? L"Unable to move the file: " : L"Unable to copy the file: ";
        EXPECT_TRUE(p.boxes[0].text.starts_with(lead + L"C:\\pics\\b.jpg")) << p.boxes[0].text.size();
        EXPECT_NE(p.boxes[0].text.find(c.reason), std::wstring::npos);
        EXPECT_EQ(p.pictures, before);
        EXPECT_EQ(win().title, L"b.jpg [20x10]");
    }
    p.boxes.clear();
    p.failing.clear();
    p.changed.clear();
    p.clashCancelled = true;  // the name is taken there, and the user cancels the question
    p.pictures[L"D:\\keep\\b.jpg"] = {1, 1};
    // When the user cancels the name-taken question there is no box, the file does not move, and
    // no undo entry is left.
    Key(kKeyF7);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_TRUE(p.pictures.count(L"C:\\pics\\b.jpg"));
    EXPECT_EQ(win().title, L"b.jpg [20x10]");
    Key(kKeyZ, kCtrlKey);
    EXPECT_TRUE(p.movedBack.empty()) << "nothing was done to take back";
}

TEST_F(FileCommandsTest, CtrlZAfterADeleteTakesNothingBack) {
    // A move, then a delete of the next picture: the last change is the delete, which only the
    // Recycle Bin takes back, so the moved file stays where it went.
    Folder(L"D:\\keep\\", {});
    p.folderAnswer = L"D:\\keep\\";
    Open(L"C:\\pics\\b.jpg");
    Key(kKeyF7);
    ASSERT_TRUE(p.pictures.count(L"D:\\keep\\b.jpg"));
    Key(kKeyDelete);
    ASSERT_EQ(p.recycled.size(), 1u);
    p.boxes.clear();
    // The delete is the last change, so Ctrl+Z gives an Undo box and b.jpg stays in D:\keep\.
    Key(kKeyZ, kCtrlKey);
    EXPECT_TRUE(p.movedBack.empty());
    EXPECT_TRUE(p.pictures.count(L"D:\\keep\\b.jpg"));
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Undo");
}

// Undoing a rename calls RenameFile again, from x.jpg back to b.jpg. Later, after b.jpg is moved
// away, another file takes its old name, so undoing the move gives an Undo Error and the file
// stays in D:\keep\.
TEST_F(FileCommandsTest, CtrlZTakesBackARenameAndRefusesWhenTheOldNameIsTaken) {
    Folder(L"D:\\keep\\", {});
    Open(L"C:\\pics\\b.jpg");
    p.renameAnswer = L"x.jpg";
    Key(kKeyF2);
    Key(kKeyZ, kCtrlKey);
    ASSERT_EQ(p.renamed.size(), 2u);
    EXPECT_EQ(p.renamed[1], Two(L"C:\\pics\\x.jpg", L"b.jpg"));
    EXPECT_EQ(win().title, L"b.jpg [20x10]");

    p.folderAnswer = L"D:\\keep\\";
    Key(kKeyF7);
    p.pictures[L"C:\\pics\\b.jpg"] = {3, 3};  // another file takes the old name meanwhile
    Key(kKeyZ, kCtrlKey);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Undo Error");
    EXPECT_TRUE(p.boxes[0].text.starts_with(L"Unable to take back the move of the file: D:\\keep\\b.jpg"));
    EXPECT_TRUE(p.movedBack.empty());
    EXPECT_TRUE(p.pictures.count(L"D:\\keep\\b.jpg"));
}

// Both of the move's questions, the folder and then the move, run with the timer off. The transfer
// took a.jpg. Ctrl+E then shows b.jpg in Explorer, the picture opened after the move.
TEST_F(FileCommandsTest, TheSlideShowWaitsWhileAMoveAsksAndCtrlEShowsTheFile) {
    Folder(L"D:\\keep\\", {});
    Open(L"C:\\pics\\a.jpg");
    frm.mnuSLIDESHOW_Click();
    std::vector<bool> runningWhileAsked;
    p.duringFileCommand = [&] {
        runningWhileAsked.push_back(timer().enabled);
        timer().Tick();
    };
    p.folderAnswer = L"D:\\keep\\";
    Key(kKeyF7);
    EXPECT_EQ(runningWhileAsked, (std::vector<bool>{false, false}));  // the folder, then the move
    EXPECT_EQ(p.transfers.at(0).path, L"C:\\pics\\a.jpg");
    EXPECT_TRUE(timer().enabled);
    Key(kKeyE, kCtrlKey);
    EXPECT_EQ(p.explored, (std::vector<std::wstring>{L"C:\\pics\\b.jpg"}));
}

// A request is a whole line of /register or /unregister, optionally followed by one /quiet, in any
// case and with any surrounding spaces. /quiet first, a repeated /quiet, a trailing path or quotes
// make it no request.
TEST(RegistrationCommand, OnlyTheWholeLineIsARequest) {
    struct Case {
        std::wstring line;
        bool request, unregister, quiet;
    } cases[] = {
        {L"/register", true, false, false},
        {L"/unregister", true, true, false},
        {L"/register /quiet", true, false, true},
        {L"  /UNREGISTER   /Quiet ", true, true, true},
        {L"", false, false, false},
        {L"/quiet", false, false, false},
        {L"/quiet /register", false, false, false},
        {L"/register /quiet /quiet", false, false, false},
        {L"/register C:\\a.jpg", false, false, false},
        {L"\"/register\"", false, false, false},
        {L"C:\\pics\\register.jpg", false, false, false},
    };
    for (const auto& c : cases) {
        const auto got = platform::ParseRegistrationCommand(c.line);
        ASSERT_EQ(got.has_value(), c.request) << std::string(c.line.begin(), c.line.end());
        if (got) EXPECT_TRUE(got->unregister == c.unregister && got->quiet == c.quiet);
    }
    // Each listed ending must appear exactly once in PictureEndings; a failure prints the ending's
    // length.
    const auto endings = PictureEndings();
    for (const wchar_t* e : {L".jpg", L".bmp", L".png", L".heic", L".avif", L".jxl", L".tif", L".dng"})
        EXPECT_EQ(std::count(endings.begin(), endings.end(), e), 1) << std::wstring(e).size();
}

}  // namespace
}  // namespace lc::test
