// The layout document: its context, title, unsaved-changes question and the
// words of a failed load or save, over real files (missing, a folder,
// unreadable, truncated, damaged) and real file systems (read-only, full).
#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>

#include "layout_context.h"
#include "qvn/system/compound_file.h"
#include "qvn/system/paths.h"
#include "sample_items.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// Answers every box with `answer` and keeps what was asked.
struct Boxes {
  std::vector<qvn::MessageBoxRequest> asked;
  qvn::MessageBoxHook old;
  explicit Boxes(int answer) {
    old = qvn::SetMessageBoxHook([this, answer](const qvn::MessageBoxRequest& r) {
      asked.push_back(r);
      return answer;
    });
  }
  ~Boxes() { qvn::SetMessageBoxHook(old); }
};

}  // namespace

TEST(TslyDocument, ANewLayoutHasAContextAPageAndTheTitleNew) {
  CTsy2Doc doc(0, true);
  ASSERT_NE(doc.context(), nullptr);
  EXPECT_NE(LayoutCurrentPage(doc.context()), nullptr);
  EXPECT_EQ(doc.title(), qvn::Sj("新規"));
  EXPECT_FALSE(doc.IsModified());
  LayoutContext* before = doc.context();
  before->modified = 1;
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.OnNewDocument(0));
  EXPECT_NE(doc.context(), nullptr);
  EXPECT_FALSE(doc.IsModified());
}

TEST(TslyDocument, EitherFlagMeansUnsavedChanges) {
  CTsy2Doc doc(0, true);
  doc.SetModifiedFlag(true);
  EXPECT_TRUE(doc.IsModified());
  doc.SetModifiedFlag(false);
  doc.context()->modified = 1;
  EXPECT_TRUE(doc.IsModified());
}

TEST(TslyDocument, NothingUnsavedAsksNothing) {
  CTsy2Doc doc(0, true);
  Boxes boxes(qvn::IDCANCEL);
  EXPECT_TRUE(doc.SaveModified(0));
  EXPECT_TRUE(boxes.asked.empty());
}

TEST(TslyDocument, TheQuestionAnswers) {
  struct Case {
    int answer;
    bool saveAsResult;
    bool goOn;
    int saveAsCalls;
  } cases[] = {
      {qvn::IDCANCEL, true, false, 0},
      {qvn::IDNO, true, true, 0},
      {qvn::IDYES, true, true, 1},   // no path: the save-as step
      {qvn::IDYES, false, false, 1},  // not saved: cancel
  };
  const std::string dir = qvn::test::MakeTempDir("asked");
  for (const Case& c : cases) {
    CTsy2Doc doc(0, true);
    doc.SetModifiedFlag(true);
    int calls = 0;
    // A save-as step that saves writes the layout.
    doc.saveAs = [&] {
      ++calls;
      return c.saveAsResult && doc.OnSaveDocument(dir + "/saved.lay", 0);
    };
    Boxes boxes(c.answer);
    EXPECT_EQ(doc.SaveModified(0), c.goOn) << c.answer;
    EXPECT_EQ(calls, c.saveAsCalls);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].style & 0xF, qvn::MB_YESNOCANCEL);
    EXPECT_NE(boxes.asked[0].text.find("新規"), std::string::npos);  // the hook sees UTF-8
  }
}

TEST(TslyDocument, AFailedOpenKeepsTheLayoutAndSaysWhy) {
  CTsy2Doc doc(0, true);
  LayoutContext* before = doc.context();
  Boxes boxes(qvn::IDOK);
  const std::string missing = qvn::test::MakeTempDir("doc") + "/missing.lay";
  EXPECT_FALSE(doc.OnOpenDocument(missing, 0));
  EXPECT_EQ(doc.context(), before);
  EXPECT_EQ(doc.title(), qvn::Sj("新規"));
  ASSERT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(boxes.asked[0].caption, "ｴﾗｰ");
  EXPECT_EQ(boxes.asked[0].text.rfind("文書読込中にｴﾗｰが発生しました", 0), 0u);
  EXPECT_TRUE(boxes.asked[0].style & qvn::MB_ICONEXCLAMATION);
}

TEST(TslyDocument, ErrorTextsByKind) {
  LayoutFileResult damaged;
  damaged.status = LayoutFileStatus::Damaged;
  damaged.fault = LayoutFileFault::Archive;
  damaged.faultCode = 5;
  EXPECT_EQ(LayoutFileErrorText(damaged, false, "/tmp/x.lay"),
            qvn::Sj("文書読込中にｴﾗｰが発生しました(CArchiveException)。\r\nﾌｧｲﾙﾌｫｰﾏｯﾄが正しくありません。"));
  LayoutFileResult failed;
  failed.status = LayoutFileStatus::Failed;
  EXPECT_EQ(LayoutFileErrorText(failed, true, "/tmp/x.lay"), qvn::Sj("文書保存中にｴﾗｰが発生しました。\r\n"));
  EXPECT_FALSE(IsDiskFull("/tmp/x.lay"));
}

namespace {

// A document with one shape and unsaved changes.
void AddShape(CTsy2Doc& doc) {
  LayoutPage* page = LayoutCurrentPage(doc.context());
  AppendItem(MakeShape(page, false), page);
  doc.context()->modified = 1;
}

std::string Contents(const std::string& path) {
  std::string file, contents;
  EXPECT_TRUE(qvn::ReadWholeFile(path, file));
  EXPECT_EQ(qvn::ReadCompoundStream(file, "Contents", contents), qvn::CompoundStatus::Ok);
  return contents;
}

// The one box a failed open or save showed (UTF-8).
std::string OpenMessage(const std::string& path) {
  CTsy2Doc doc(0, true);
  LayoutContext* before = doc.context();
  Boxes boxes(qvn::IDOK);
  EXPECT_FALSE(doc.OnOpenDocument(path, 0));
  EXPECT_EQ(doc.context(), before);
  EXPECT_EQ(boxes.asked.size(), 1u);
  return boxes.asked.empty() ? std::string() : boxes.asked[0].text;
}

constexpr const char* kLoadPrefix = "文書読込中にｴﾗｰが発生しました";

}  // namespace

TEST(TslyDocument, AFailedOpenNamesItsCause) {
  const std::string folder = qvn::test::MakeTempDir("causes");
  // A saved layout to damage.
  CTsy2Doc source(0, true);
  AddShape(source);
  const std::string saved = folder + "/保存.lay";
  ASSERT_TRUE(source.OnSaveDocument(saved, 0));
  const std::string archive = Contents(saved);
  std::string file;
  ASSERT_TRUE(qvn::ReadWholeFile(saved, file));
  std::string badHeader = file;
  badHeader[30] = 0x55;  // the sector size of the compound file's header
  qvn::test::WriteFile(folder + "/header.lay", badHeader);
  qvn::test::WriteFile(folder + "/cut.lay", archive.substr(0, archive.size() / 2));
  std::filesystem::create_directory(folder + "/folder.lay");
  const struct {
    const char* what;
    std::string path;
    const char* text;
  } cases[] = {
      {"missing file", folder + "/ない.lay", "(COleException)。\r\nﾌｧｲﾙが見つかりません"},
      {"missing folder", folder + "/ない/ない.lay", "(COleException)。\r\nﾊﾟｽが見つかりません"},
      {"a folder", folder + "/folder.lay", "(COleException)。\r\nｱｸｾｽできません"},
      {"truncated", folder + "/cut.lay", "(CArchiveException)。\r\nｵﾌﾞｼﾞｪｸﾄの読み込み中にﾌｧｲﾙの終わりに到達しました。"},
      {"damaged compound header", folder + "/header.lay", "(COleException)。\r\n無効なﾍｯﾀﾞです"},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenMessage(c.path), std::string(kLoadPrefix) + c.text) << c.what;
}

TEST(TslyDocument, AnUnreadableFileCannotBeAccessed) {
  const std::string folder = qvn::test::MakeTempDir("unreadable");
  const std::string path = folder + "/locked.lay";
  CTsy2Doc source(0, true);
  AddShape(source);
  ASSERT_TRUE(source.OnSaveDocument(path, 0));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // Root reads whatever the mode says: the check is made as nobody (the
  // folders on the way may be entered).
  const bool root = ::geteuid() == 0;
  if (root) {
    ::chmod(std::filesystem::path(folder).parent_path().c_str(), 0711);
    ::setfsuid(65534);
  }
  const std::string text = OpenMessage(path);
  if (root) ::setfsuid(0);
  EXPECT_EQ(text, std::string(kLoadPrefix) + "(COleException)。\r\nｱｸｾｽできません");
}

namespace {

// A private mount namespace for this process, so that file systems mounted
// by a test go with it; false where the process may not have one.
bool PrivateMounts() {
  static const bool ok =
      ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

// A small file system of its own mounted at a new folder.
class SmallDisk {
 public:
  explicit SmallDisk(size_t kib) : folder_(qvn::test::MakeTempDir("disk")) {
    const std::string options = "size=" + std::to_string(kib) + "k";
    ok_ = PrivateMounts() && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (ok_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  std::string Path(const char* name) const { return folder_ + "/" + name; }
  bool MakeReadOnly() { return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
  // Takes every free block with a file of its own.
  void Fill() {
    const int fd = ::open(Path("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    std::string rest(1, 'x');
    while (fd >= 0 && ::write(fd, rest.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
  size_t Entries() const {
    return std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator());
  }

 private:
  std::string folder_;
  bool ok_ = false;
};

// Saves the document and answers the box it showed (UTF-8), if any.
std::string SaveMessage(CTsy2Doc& doc, const std::string& path) {
  Boxes boxes(qvn::IDOK);
  EXPECT_FALSE(doc.OnSaveDocument(path, 0));
  EXPECT_EQ(boxes.asked.size(), 1u);
  return boxes.asked.empty() ? std::string() : boxes.asked[0].text;
}

constexpr const char* kSavePrefix = "文書保存中にｴﾗｰが発生しました";

}  // namespace

// A layout saved on a small file system of its own, changed, and then saved
// again once the file system refuses: the message names the cause, the old
// file stays as it was, no temporary file is left and the changes stay
// unsaved.
TEST(TslyDocument, ASaveTheFileSystemRefusesSaysWhyAndKeepsTheOldFileAndTheChanges) {
  const struct {
    const char* what;
    std::function<void(SmallDisk&, CTsy2Doc&)> spoil;
    const char* cause;
    size_t entries;  // in the file system afterwards
  } cases[] = {
      {"read-only file system",
       [](SmallDisk& disk, CTsy2Doc& doc) {
         AddShape(doc);
         ASSERT_TRUE(disk.MakeReadOnly());
       },
       "ﾗｲﾄﾌﾟﾛﾃｸﾄされています。", 1},
      {"full before the save",
       [](SmallDisk& disk, CTsy2Doc& doc) {
         AddShape(doc);
         disk.Fill();
       },
       "ﾃﾞｨｽｸの空き領域がありません。", 2},
      {"filled by the save",  // a picture larger than the whole disk
       [](SmallDisk&, CTsy2Doc& doc) {
         LayoutPage* page = LayoutCurrentPage(doc.context());
         AppendItem(MakePicture(page, 300, 300, 3), page);
         doc.context()->modified = 1;
       },
       "ﾃﾞｨｽｸの空き領域がありません。", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDisk disk(128);
    if (!disk.ok()) GTEST_SKIP() << "no file system of our own can be mounted here";
    CTsy2Doc doc(0, true);
    AddShape(doc);
    const std::string path = disk.Path("layout.lay");
    ASSERT_TRUE(doc.OnSaveDocument(path, 0));
    std::string before;
    ASSERT_TRUE(qvn::ReadWholeFile(path, before));
    c.spoil(disk, doc);
    EXPECT_EQ(SaveMessage(doc, path), std::string(kSavePrefix) + "(COleException)。\r\n" + c.cause);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.context()->modified, 1);
    std::string after;
    ASSERT_TRUE(qvn::ReadWholeFile(path, after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(disk.Entries(), c.entries) << "no temporary file is left";
  }
}

TEST(TslyDocument, TheSavedContextCarriesNoUnsavedChanges) {
  CTsy2Doc doc(0, true);
  AddShape(doc);
  ASSERT_EQ(doc.context()->modified, 1);
  const std::string path = qvn::test::MakeTempDir("flag") + "/saved.lay";
  ASSERT_TRUE(doc.OnSaveDocument(path, 0));
  const std::string contents = Contents(path);
  ASSERT_GE(contents.size(), 24u + sizeof(LayoutContext));
  int32_t stored = -1;
  std::memcpy(&stored, contents.data() + 24 + offsetof(LayoutContext, modified), 4);
  EXPECT_EQ(stored, 0);
  EXPECT_FALSE(doc.IsModified());
  // A failed save leaves the document modified.
  AddShape(doc);
  EXPECT_NE(SaveMessage(doc, qvn::test::MakeTempDir("flag") + "/ない/saved.lay"), "");
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.context()->modified, 1);
}

TEST(TslyDocument, SavingWithoutAPathRunsTheSaveAsStep) {
  CTsy2Doc doc(0, true);
  int calls = 0;
  const std::string path = qvn::test::MakeTempDir("saveas") + "/saved.lay";
  doc.saveAs = [&] {
    ++calls;
    return doc.OnSaveDocument(path, 0);
  };
  EXPECT_TRUE(doc.OnFileSave(0));
  EXPECT_EQ(calls, 1);
  // A step that answers true but wrote no layout (a picture of the page)
  // is no save of it.
  doc.saveAs = [&] {
    ++calls;
    return true;
  };
  doc.SetPathName("");
  EXPECT_FALSE(doc.OnFileSave(0));
  EXPECT_EQ(calls, 2);
}
