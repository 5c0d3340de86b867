// The picture file dialogs and the conversion dialog through their exports,
// driven offscreen by the dialog hook.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <cstring>
#include <filesystem>

#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "tsydll.h"

namespace {

namespace fs = std::filesystem;
using tsytest::Export;
using OpenFn = uint32_t (*)(const char*, char*);
using ConvFn = int32_t (*)(uint32_t, char*);

// Types a name into a file dialog's name field, as a person (or a dialog
// script) does; selectFile leaves a focused field alone.
void TypeName(QFileDialog& f, const std::string& path) {
  auto* edit = f.findChild<QLineEdit*>("fileNameEdit");
  // ASSERT_NE returns from TypeName alone, so the hook that called it still goes on to accept the
  // dialog.
  ASSERT_NE(edit, nullptr);
  edit->setText(QString::fromStdString(path));
}

// Gives each test its own folder and a message box hook that records every request and answers
// with reply_, so no box waits for a person. Tests install their dialog hook themselves, before
// calling the export that opens the dialog.
class PicFileDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvn::test::MakeTempDir("files");
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      messages_.push_back(r);
      return reply_;
    });
  }
  void TearDown() override {
    // The message hook holds this and some dialog hooks refer to a test's locals, so both must go
    // before the fixture does.
    qvn::SetMessageBoxHook({});
    qvn::SetDialogHook({});
  }
  uint32_t Dib(int w, int h, uint16_t bits = 24) { return qvn::CreateDib(w, h, bits); }
  // Returns the full path of the new file. The pixels are left as CreateDib made them, since the
  // tests look only at the size of such a picture.
  std::string WriteBmp(const std::string& name, int w, int h) {
    const uint32_t dib = Dib(w, h);
    qvn::GlobalLockGuard lock(dib);
    std::vector<uint8_t> file = qvn::DibToBmpFile(lock.data(), lock.size());
    qvn::test::WriteFile(dir_ + "/" + name, std::string(file.begin(), file.end()));
    ::GlobalFree(dib);
    return dir_ + "/" + name;
  }
  // Chooses a file and a filter (by its start) in the next file dialog.
  void Choose(const std::string& path, const QString& filterStart, QString* title = nullptr,
              QStringList* filters = nullptr) {
    // The hook runs after Choose has returned, so it copies the path and the filter start. Only
    // the pointers title and filters are copied, and what they point to must live until the dialog
    // has run.
    qvn::SetDialogHook([=](QDialog& d) {
      auto& f = dynamic_cast<QFileDialog&>(d);
      if (title) *title = f.windowTitle();
      if (filters) *filters = f.nameFilters();
      // The first filter with the given start wins; when none matches, the dialog keeps the filter
      // it opened with.
      for (const QString& filter : f.nameFilters())
        if (filter.startsWith(filterStart)) {
          f.selectNameFilter(filter);
          break;
        }
      TypeName(f, path);
      // QFileDialog declares accept protected; through the public QDialog::accept the virtual call
      // still reaches the file dialog's own version.
      static_cast<QDialog&>(f).accept();
    });
  }

  std::string dir_;
  std::vector<qvn::MessageBoxRequest> messages_;
  // Read when a box appears, so a test can change the answer after SetUp.
  int reply_ = qvn::IDOK;
};

TEST_F(PicFileDlgTest, OpenLoadsTheChosenPicture) {
  auto open = Export<OpenFn>("DoPicFileDlg");
  ASSERT_TRUE(open);
  const std::string bmp = WriteBmp("pic.bmp", 12, 7);
  QString title;
  Choose(bmp, QString::fromUtf8("画像ﾌｧｲﾙ(全て)"), &title);
  // Filled with 'x' so that a path written without its terminator would fail the comparison below.
  std::vector<char> buf(260, 'x');
  const uint32_t dib = open(dir_.c_str(), buf.data());
  ASSERT_NE(dib, 0u);
  EXPECT_EQ(title.toStdString(), "画像ﾌｧｲﾙの読み込み");
  EXPECT_EQ(std::string(buf.data()), bmp);
  auto layout = qvn::ParseDibHandle(dib);
  ASSERT_TRUE(layout);
  // Width and height differ, so swapped sides would show.
  EXPECT_EQ(layout->width, 12);
  EXPECT_EQ(layout->height, 7);
  ::GlobalFree(dib);
}

TEST_F(PicFileDlgTest, CancelledOpenLeavesAnEmptyBuffer) {
  auto open = Export<OpenFn>("DoPicFileDlg");
  ASSERT_TRUE(open);
  qvn::SetDialogHook([](QDialog& d) { d.reject(); });
  std::vector<char> buf(260, 'x');
  // Cancelling returns 0 and also clears the buffer: its first byte turns from 'x' into the
  // terminator.
  EXPECT_EQ(open(dir_.c_str(), buf.data()), 0u);
  EXPECT_EQ(buf[0], '\0');
  qvn::SetDialogHook({});  // nobody there: cancelled at once
  EXPECT_EQ(open(nullptr, buf.data()), 0u);
}

TEST_F(PicFileDlgTest, DocumentFiltersReturnOnlyThePath) {
  auto open2 = Export<OpenFn>("DoPicFileDlg2");
  ASSERT_TRUE(open2);
  qvn::test::WriteFile(dir_ + "/notes.txt", "text");
  QString title;
  QStringList filters;
  Choose(dir_ + "/notes.txt", QString::fromUtf8("ﾃｷｽﾄ ﾌｧｲﾙ"), &title, &filters);
  std::vector<char> buf(260, '\0');
  // With a document filter 0 does not mean cancelled: no picture is loaded, but the buffer holds
  // the chosen path.
  EXPECT_EQ(open2(dir_.c_str(), buf.data()), 0u);
  EXPECT_EQ(std::string(buf.data()), dir_ + "/notes.txt");
  EXPECT_EQ(title.toStdString(), "ﾌｧｲﾙの読み込み");
  // The 25 entries of the picture filter (all pictures plus 24 extensions) and the two document
  // entries before them.
  ASSERT_EQ(filters.size(), 27);
  EXPECT_TRUE(filters[0].startsWith(QString::fromUtf8("ﾃｯｻﾘｰ文書(*.lay)")));
  // A picture filter loads.
  const std::string bmp = WriteBmp("p.bmp", 5, 5);
  Choose(bmp, QString::fromUtf8("ﾋﾞｯﾄﾏｯﾌﾟ ﾌｧｲﾙ"));
  const uint32_t dib = open2(dir_.c_str(), buf.data());
  EXPECT_NE(dib, 0u);
  ::GlobalFree(dib);
}

// The buffer works both ways: photo.bmp goes in and is proposed as photo, without its extension;
// the typed name saved comes back as saved.jpg, with the extension of the chosen row.
TEST_F(PicFileDlgTest, ConversionAppendsTheRowsExtensionAndSaves) {
  auto conv = Export<ConvFn>("DoPicConvDlg");
  ASSERT_TRUE(conv);
  const uint32_t dib = Dib(40, 30);
  QString proposed;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& f = dynamic_cast<QFileDialog&>(d);
    // Read before TypeName replaces the name the dialog proposes.
    proposed = f.selectedFiles().value(0);
    for (const QString& filter : f.nameFilters())
      if (filter.startsWith("JPEG YUV 4:4:4 ")) f.selectNameFilter(filter);
    TypeName(f, dir_ + "/saved");
    static_cast<QDialog&>(f).accept();
  });
  std::vector<char> buf(260, '\0');
  std::strcpy(buf.data(), (dir_ + "/photo.bmp").c_str());
  EXPECT_EQ(conv(dib, buf.data()), 0);
  EXPECT_EQ(proposed.toStdString(), dir_ + "/photo");
  EXPECT_EQ(std::string(buf.data()), dir_ + "/saved.jpg");
  ASSERT_TRUE(fs::exists(dir_ + "/saved.jpg"));
  const std::string bytes = qvn::test::ReadFile(dir_ + "/saved.jpg");
  // FF D8 starts every JPEG stream, so this shows that the content, not just the name, follows the
  // chosen filter.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(qvn::ParseDibHandle(dib)) << "the caller's picture stays";
  ::GlobalFree(dib);
}

// Covers the results other than 0 (saved): 1 for a cancelled dialog, which leaves the buffer as it
// was, and 2 for a failed conversion, which shows one message and leaves no file.
TEST_F(PicFileDlgTest, ConversionResults) {
  auto conv = Export<ConvFn>("DoPicConvDlg");
  ASSERT_TRUE(conv);
  std::vector<char> buf(260, '\0');
  std::strcpy(buf.data(), (dir_ + "/keep.bmp").c_str());
  qvn::SetDialogHook([](QDialog& d) { d.reject(); });
  const uint32_t dib = Dib(8, 8);
  EXPECT_EQ(conv(dib, buf.data()), 1);
  EXPECT_EQ(std::string(buf.data()), dir_ + "/keep.bmp");

  // A picture that cannot be taken: 2 and its message.
  Choose(dir_ + "/out.bmp", QString::fromUtf8("ﾋﾞｯﾄﾏｯﾌﾟ ﾌｧｲﾙ[24]"));
  // The number is no handle made by this test; the dialog is still accepted, so the failure comes
  // from the conversion.
  EXPECT_EQ(conv(0x12345, buf.data()), 2);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "変換に失敗しました");
  EXPECT_FALSE(fs::exists(dir_ + "/out.bmp"));

  // Replacing a file is asked; a refusal runs the dialog again.
  qvn::test::WriteFile(dir_ + "/exists.bmp", "old");
  int runs = 0;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& f = dynamic_cast<QFileDialog&>(d);
    // Runs 1 and 2 accept the existing name and are refused with IDNO; run 3 cancels, which gives
    // result 1 and a count of 3. Without this limit the refusals would repeat without end.
    if (++runs > 2) return d.reject();
    TypeName(f, dir_ + "/exists.bmp");
    static_cast<QDialog&>(f).accept();
  });
  reply_ = qvn::IDNO;
  EXPECT_EQ(conv(dib, buf.data()), 1);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(qvn::test::ReadFile(dir_ + "/exists.bmp"), "old");
  ::GlobalFree(dib);
}

// Uses no fixture, so it sets and clears the message hook itself. Each of the first six exports
// returns 0 and shows one box with its own name as the text.
TEST(PlaceholderTest, EachReportsItsOwnName) {
  std::vector<qvn::MessageBoxRequest> boxes;
  qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r);
    return qvn::IDOK;
  });
  EXPECT_EQ(Export<int32_t (*)(intptr_t, intptr_t, intptr_t)>("DoPicDlg")(1, 2, 3), 0);
  EXPECT_EQ(Export<int32_t (*)()>("FreePicDlg")(), 0);
  EXPECT_EQ(Export<int32_t (*)()>("HidePicDlg")(), 0);
  EXPECT_EQ(Export<int32_t (*)(intptr_t, intptr_t)>("GetTwainSourceList")(0, 0), 0);
  EXPECT_EQ(Export<int32_t (*)()>("IsPicDlgVisibled")(), 0);
  EXPECT_EQ(Export<int32_t (*)(intptr_t)>("GetPicFileName")(0), 0);
  // Returns 0 without a box, which is why seven calls leave six entries in boxes.
  EXPECT_EQ(Export<int32_t (*)(void*)>("SetCloseNotifyProc")(nullptr), 0);
  qvn::SetMessageBoxHook({});
  const char* names[] = {"DoPicDlg", "FreePicDlg", "HidePicDlg", "GetTwainSourceList", "IsPicDlgVisibled",
                         "GetPicFileName"};
  // Stops the test before the loop could index past the recorded boxes.
  ASSERT_EQ(boxes.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(boxes[i].text, names[i]);
    EXPECT_EQ(boxes[i].caption, "ERROR");
    EXPECT_TRUE(boxes[i].style & qvn::MB_SETFOREGROUND);
  }
}

}  // namespace
