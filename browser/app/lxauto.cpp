#include "lxauto.h"

#include <QTreeWidget>

#include "mainfrm.h"
#include "qvn/text/text.h"
#include "startup.h"

namespace lorvex {

namespace {

using qvn::AutomationError;
using qvn::AutoValue;
using Args = std::vector<AutoValue>;

// Selects every album whose root text equals the title (the last one stays
// selected), listing it afresh, then makes the window usable.
void PutActiveAlbum(TMainFrm& main, const std::string& titleSjis) {
  QTreeWidget* tv = main.treeView();
  for (int i = 0; i < tv->topLevelItemCount(); ++i) {
    LxNode* node = main.nodeOf(tv->topLevelItem(i));
    if (!node || !node->info() || node->text != titleSjis) continue;
    node->info()->listState = kNotListed;
    if (main.albumTree().selected() == node)
      main.ShowNode(true, node, false);  // selecting it again shows nothing by itself
    else
      main.SelectNode(node);
  }
  main.setEnabled(true);
  main.ActivateTree();
}

std::string ActiveAlbumTitle(TMainFrm& main) {
  LxNode* sel = main.albumTree().selected();
  if (!sel || !sel->info() || !sel->info()->album) return {};
  return sel->info()->album->Title;
}

std::string SelectedPath(TMainFrm& main) {
  LxNode* sel = main.albumTree().selected();
  if (!sel || !sel->info()) return {};
  return qvn::FieldText(sel->info()->rec.path, sizeof sel->info()->rec.path);
}

void PutVisible(TMainFrm& main, bool visible) {
  if (!main.isEnabled()) return;
  if (visible) {
    main.show();
    main.ActivateTree();
  } else {
    main.hide();
  }
}

AutoValue OpenAlbum(TMainFrm& main, const Args& args) {
  if (args.size() != 3) throw AutomationError("OpenAlbum: three arguments expected");
  // Albums join the tree only after it was built from the configuration.
  if (!main.initialized()) throw AutomationError("OpenAlbum: the browser is not ready yet");
  // Plug-ins are looked up by name as the binding does; a path from another
  // program would load any library.
  if (!lorvex::IsPluginName(qvn::AutoToString(args[0])))
    throw AutomationError("OpenAlbum: a plug-in is given by its name, without a folder");
  const std::string option = std::string("/root:") + qvn::AutoToString(args[2]);
  main.AddAlbumNode(qvn::AutoToString(args[0]), qvn::AutoToString(args[1]), true, option);
  return {};
}

// An empty object of the picture class of the system's paint program. Only
// its creation is asked for; nothing is put into it.
AutoValue GetData() {
  std::unique_ptr<qvn::AutomationProxy> picture = qvn::AutomationProxy::Create("Paint.Picture");
  // An object cannot travel as a value here: the creation is the answer.
  return {};
}

}  // namespace

std::unique_ptr<qvn::AutomationObject> MakeLorvexObject(TMainFrm& main) {
  auto obj = std::make_unique<qvn::AutomationObject>();
  TMainFrm* m = &main;
  obj->addProperty(
      "ActiveAlbum", kDispActiveAlbum, [m] { return AutoValue{ActiveAlbumTitle(*m)}; },
      [m](const AutoValue& v) { PutActiveAlbum(*m, qvn::AutoToString(v)); });
  obj->addProperty(
      "ViewMode", kDispViewMode, [m] { return AutoValue{int32_t{m->config().nFolderViewMode}}; },
      [m](const AutoValue& v) {
        const int32_t mode = qvn::AutoToInt(v);
        if (mode >= kLargeIcon && mode <= kThumbNail) m->SetFolderViewMode(mode, false);
      });
  obj->addProperty(
      "LxEnable", kDispLxEnable, [m] { return AutoValue{m->lxEnable()}; },
      [m](const AutoValue& v) { m->setLxEnable(qvn::AutoToInt(v)); });
  obj->addProperty(
      "Visible", kDispVisible, [m] { return AutoValue{int32_t{m->isVisible() ? 1 : 0}}; },
      [m](const AutoValue& v) { PutVisible(*m, qvn::AutoToBool(v)); });
  obj->addProperty(
      "ParentHandle", kDispParentHandle, [m] { return AutoValue{static_cast<int32_t>(m->parentHandle())}; },
      [m](const AutoValue& v) { m->setParentHandle(static_cast<uint32_t>(qvn::AutoToInt(v))); });
  obj->addProperty(
      "ParentName", kDispParentName, [m] { return AutoValue{m->parentName()}; },
      [m](const AutoValue& v) { m->setParentName(qvn::AutoToString(v)); });
  obj->addMethod("OpenAlbum", kDispOpenAlbum, [m](const Args& args) { return OpenAlbum(*m, args); });
  obj->addMethod("GetData", kDispGetData, [](const Args&) { return GetData(); });
  obj->addMethod("GetFileName", kDispGetFileName, [m](const Args&) { return AutoValue{SelectedPath(*m)}; });
  obj->addMethod("DoSend", kDispDoSend, [m](const Args&) {
    m->MSendClick();
    return AutoValue{};
  });
  obj->addMethod("Quit", kDispQuit, [m](const Args&) {
    m->close();
    return AutoValue{};
  });
  return obj;
}

bool OfferLorvexClass(TMainFrm& main) {
  return qvn::OfferAutomationClass(LorvexClass().clsid, [&main] { return MakeLorvexObject(main); }, true);
}

}  // namespace lorvex
