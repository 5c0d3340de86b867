// The layout document: the engine's layout context of the open layout, its
// file, title and unsaved-changes state; new, open, save and the question
// before unsaved work is replaced.
#pragma once

#include <functional>
#include <string>

#include "engine_records.h"
#include "cntr_item.h"
#include "layout_file.h"

namespace tsly {

class CTsy2Doc {
 public:
  // first: the first document of the run (the engine builds its templates).
  CTsy2Doc(Handle32 window, bool first);
  ~CTsy2Doc();
  CTsy2Doc(const CTsy2Doc&) = delete;
  CTsy2Doc& operator=(const CTsy2Doc&) = delete;

  LayoutContext* context() const { return context_; }
  // The OLE 2 client items of the layout.
  ClientItems& clientItems();
  const std::string& path() const { return path_; }  // native; empty for a new layout
  // "新規" for a new layout, else the file's name (CP932).
  std::string title() const;

  bool IsModified() const;  // the context exists and either flag is set
  void SetModifiedFlag(bool modified) { modified_ = modified; }
  bool modifiedFlag() const { return modified_; }  // the document's own flag

  // A fresh context in place of the old one (the view's window).
  bool OnNewDocument(Handle32 window);
  // Reads a layout file; on failure the message is shown and the previous
  // layout stays.
  bool OnOpenDocument(const std::string& nativePath, Handle32 window);
  // The layout file dialog's preview: only the pages of the file, no
  // client items, no message; false (the layout kept) when they cannot be
  // read.
  bool OnOpenPreview(const std::string& nativePath);
  // Writes the layout; on failure the message is shown and the old file is
  // left as it was.
  bool OnSaveDocument(const std::string& nativePath, Handle32 owner);

  // True when the open layout was read short of its file's pages: it is
  // saved only under another name.
  bool readShort() const { return !shortSource_.empty(); }

  // Takes a context the old-format loader made (it freed the previous one,
  // whose document key was oldDocument): its client items go too.
  void AdoptContext(LayoutContext* fresh, uint32_t oldDocument);
  void SetPathName(const std::string& nativePath) { path_ = nativePath; }
  // Set for a layout read from an old-format file: the next plain save
  // goes to the save-as step (with the name filled in), so the old file is
  // never overwritten in the current format unasked.
  void SetSaveAsFirst(bool on) { saveAsFirst_ = on; }
  bool saveAsFirst() const { return saveAsFirst_; }
  // The layout was read short of the file's pages: it is never saved over
  // that file. what: the page or section not read and why, for a print
  // run's report (UTF-8, one line).
  void SetReadShortFrom(const std::string& nativePath, const std::string& what) {
    shortSource_ = nativePath;
    shortWhat_ = what;
  }
  const std::string& readShortWhat() const { return shortWhat_; }

  // The save-as step (a dialog and OnSaveDocument); the frame provides it.
  std::function<bool()> saveAs;
  // Save with a path, else the save-as step: true when the layout itself
  // was written (a page saved there as a picture leaves it unsaved).
  bool OnFileSave(Handle32 owner);
  // Asks about unsaved changes: true to go on, false cancelled.
  bool SaveModified(Handle32 owner);

 private:
  LayoutContext* context_ = nullptr;
  std::string path_;
  bool modified_ = false;
  std::string shortSource_;  // the file a short read came from
  std::string shortWhat_;    // what of it was not read, and why
  bool saveAsFirst_ = false;
  uint32_t layoutWrites_ = 0;  // counts the layout's saves
  void CloseContext();
};

// The message of a failed load or save (CP932), as shown with the caption "ｴﾗｰ".
std::string LayoutFileErrorText(const LayoutFileResult& result, bool saving, const std::string& nativePath);
// Two names of one file (links, "..", another spelling of the folder).
bool SameFile(const std::string& a, const std::string& b);
// True when the file system of the path (or its folder) has no free space.
bool IsDiskFull(const std::string& nativePath);

}  // namespace tsly
