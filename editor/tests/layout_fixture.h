// A layout context for the layout archive's tests, closed with everything
// checked for leaks.
#pragma once

#include <gtest/gtest.h>

#include "qvn/ui/msgbox.h"
#include "sample_items.h"

class LayoutFixture : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
    // A fresh engine: what earlier tests of the program left engine-wide
    // (templates, the undo copy) goes first, so the count below is ours.
    LayoutClose(LayoutOpen(0, 1), 1);
    globalsBefore_ = qvn::GlobalLiveCount();
    ctx_ = LayoutOpen(0, 1);
    ASSERT_NE(ctx_, nullptr);
    page_ = LayoutCurrentPage(ctx_);
  }
  void TearDown() override {
    for (LayoutContext* c : others_) LayoutClose(c, 0);
    EXPECT_EQ(LayoutClose(ctx_, 1), 0);
    EXPECT_EQ(EngineLiveCount(), 0u);
    EXPECT_EQ(qvn::GlobalLiveCount(), globalsBefore_);
    qvn::SetMessageBoxHook(previous_);
  }
  // Closed with the fixture.
  LayoutContext* Keep(LayoutContext* c) {
    if (c) others_.push_back(c);
    return c;
  }
  template <class T>
  T* Add(T* item, LayoutPage* page = nullptr) {
    return AppendItem(item, page ? page : page_);
  }

  LayoutContext* ctx_ = nullptr;
  LayoutPage* page_ = nullptr;
  std::vector<LayoutContext*> others_;
  size_t globalsBefore_ = 0;
  qvn::MessageBoxHook previous_;
};
