// The editor's main frame over the dialogs library, as the commands' tests
// drive it: the application, the imaging control's class, the library, the
// shell's engine services, and a frame with its fresh layout.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine_host.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/imaging.h"
#include "qvn/ui/app.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

class FrameFixture : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    ASSERT_TRUE(qvn::RegisterImagingControlClass());
    tsly::TsyDll::Instance().Load();
    ASSERT_TRUE(tsly::TsyDll::Instance().loaded());
    SetEngineHost(&host_);
    NewFrame();
  }
  void TearDown() override {
    frame_.reset();
    SetEngineHost(nullptr);
  }
  // A new frame (the old one goes first) with its layout's current page.
  void NewFrame() {
    frame_.reset();
    frame_ = std::make_unique<tsly::CMainFrame>(tsly::WindowPlacement{});
    ctx_ = frame_->document()->context();
    page_ = LayoutCurrentPage(ctx_);
  }

  tsly::ShellEngineHost host_;
  std::unique_ptr<tsly::CMainFrame> frame_;
  LayoutContext* ctx_ = nullptr;
  LayoutPage* page_ = nullptr;
};
