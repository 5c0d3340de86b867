/*
 * The sheet owns one working TextItem that its pages edit through a shared pointer: the text page
 * writes the text, the attribute page the face, size, colours and flag word. Nothing reaches the
 * layout until ApplyTextAttributes copies that record into the selected items, or into the
 * template when none is selected. Control notices arrive as WM_COMMAND in each page's WindowProc,
 * and leaving a page picks up a field whose notice has not come yet. Two globals keep the page
 * windows, from which the keyboard hook finds the sheet to cancel on Escape.
 */
#include "text_sheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "draw_primitives.h"
#include "edit_fields.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_dispatch.h"
#include "item_list.h"
#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/input.h"
#include "qvn/ui/keyhook.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "text_block.h"
#include "tsly_app.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromSjis(std::string_view s) { return QString::fromStdString(qvn::SjisToUtf8(s)); }
std::string ToSjis(const QString& s) { return qvn::Utf8ToSjisLossy(s.toStdString()); }

// What an item keeps of itself when the working record is copied over it:
// its first 168 bytes (kind, selection, box, matrices) and its local frame
// rectangle, which follows them.
constexpr size_t kKeptHead = offsetof(TextItem, text);
// The copy in ApplyTextAttributes starts after these bytes. A header of another size or a frame
// moved elsewhere stops the build here, before an item's own box could be overwritten.
static_assert(sizeof(ItemHeader) == 168 && offsetof(TextItem, frame) == 168);

constexpr uint32_t kPreviewPoints = 10;

const qvn::HelpTable kTextPageHelp = {{qvn::AFX_IDC_TAB_CONTROL, 860}, {1303, 861}, {1354, 863}, {1355, 864},
                                      {qvn::IDOK, 840}, {qvn::IDCANCEL, 841}, {qvn::ID_APPLY_NOW, 842},
                                      {qvn::IDHELP, 843}};
const qvn::HelpTable kAttributePageHelp = {
    {qvn::AFX_IDC_TAB_CONTROL, 940}, {1299, 941}, {1300, 942}, {1310, 943}, {1428, 944}, {1297, 945},
    {1302, 946}, {1306, 947}, {1305, 948}, {1301, 949}, {1296, 950}, {1298, 951}, {1308, 952}, {1307, 953},
    {1293, 954}, {1292, 955}, {1294, 956}, {1295, 957}, {1313, 958}, {1309, 959}, {1311, 960}, {1312, 961},
    {1304, 962}, {qvn::IDOK, 840}, {qvn::IDCANCEL, 841}, {qvn::ID_APPLY_NOW, 842}, {qvn::IDHELP, 843}};

// The radio groups in their order: alignment 0..3, placement 0..3.
constexpr int32_t kAlignIds[4] = {1293, 1292, 1294, 1295};
// The index in either array is the value stored in the flag word, so the captions given to
// radios() must follow the same order. The ids do not ascend: 1293 is alignment 0 and 1292
// alignment 1.
constexpr int32_t kPlaceIds[4] = {1313, 1309, 1311, 1312};

// The check boxes of the page: id and flag bit.
struct CheckSpec {
  int32_t id;
  int32_t bit;
  bool TextFlagControls::*value;
};
// Decoding, encoding, showing and reading the boxes all run over this table. A new box needs a row
// here and a check() call in OnInitDialog.
constexpr CheckSpec kChecks[] = {
    {1310, kTextVertical, &TextFlagControls::vertical},   {1428, kTextAutoBreak, &TextFlagControls::autoBreak},
    {1297, kTextBold, &TextFlagControls::bold},           {1302, kTextItalic, &TextFlagControls::italic},
    {1306, kTextUnderline, &TextFlagControls::underline}, {1305, kTextStrikeOut, &TextFlagControls::strikeOut},
    {1298, kTextBackFill, &TextFlagControls::backFill},   {1308, kTextFitWidth, &TextFlagControls::fitWidth},
    {1307, kTextFitHeight, &TextFlagControls::fitHeight},
};

// The remembered page windows of the keyboard hook and the hook itself
// (installed once per process, kept to the end).
uint32_t g_textPageWindow = 0, g_attributePageWindow = 0;
uint32_t g_keyboardHook = 0;

// The page globals are not cleared when a page goes, so a handle here may have outlived its
// window; that is why IsWindow is asked first.
bool Shown(uint32_t hwnd) { return hwnd && qvn::IsWindow(hwnd) && qvn::IsWindowVisible(hwnd); }

// The main frame that owns the sheet of a widget (none outside a frame).
CMainFrame* FrameOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* frame = dynamic_cast<CMainFrame*>(w)) return frame;
  // Callers take null as "no sample-sentence window to deal with" and skip that step.
  return nullptr;
}

}  // namespace

TextFlagControls DecodeTextFlags(int32_t flags) {
  TextFlagControls c;
  for (const CheckSpec& k : kChecks) c.*k.value = (flags & k.bit) != 0;
  // This changes the view alone; the record's word keeps its fitting bits until EncodeTextFlags
  // next rewrites it.
  if (c.autoBreak) c.fitWidth = c.fitHeight = false;
  c.align = (flags & kTextAlignMask) >> kTextAlignShift;
  c.place = (flags & kTextPlaceMask) >> kTextPlaceShift;
  return c;
}

int32_t EncodeTextFlags(int32_t flags, TextFlagControls& c) {
  // Clearing the two members in the caller's struct, not just in the word, lets the loop below
  // drop both bits and leaves the controls' state agreeing with the result.
  if (c.autoBreak) c.fitWidth = c.fitHeight = false;
  for (const CheckSpec& k : kChecks) flags = (c.*k.value) ? (flags | k.bit) : (flags & ~k.bit);
  // An index of -1 means that no button of the group is chosen; the old bits then stay.
  if (c.align >= 0) flags = (flags & ~kTextAlignMask) | ((c.align & 3) << kTextAlignShift);
  if (c.place >= 0) flags = (flags & ~kTextPlaceMask) | ((c.place & 3) << kTextPlaceShift);
  const int32_t align = (flags & kTextAlignMask) >> kTextAlignShift;
  const int32_t place = (flags & kTextPlaceMask) >> kTextPlaceShift;
  // Value 3 is held twice, in the group's own field and in a separate bit. The bit is derived from
  // the finished word, so it is brought in line even when the index was -1. Alignment 3 with
  // placement 1 sets kTextSpreadChars and clears kTextSpreadLines.
  flags = align == 3 ? (flags | kTextSpreadChars) : (flags & ~kTextSpreadChars);
  flags = place == 3 ? (flags | kTextSpreadLines) : (flags & ~kTextSpreadLines);
  return flags;
}

int32_t ParseTextSize(const std::string& sjis) {
  bool corrected = false;
  // Whether the number had to be corrected is not passed on; the user sees it from the size box,
  // where a typed 1025 turns into 1024.
  return ClampFontSize(ParseWideNumber(sjis.c_str()), &corrected);
}

std::string FormatTextSize(int32_t size) {
  char buffer[16];
  // 12 becomes two blanks and "12", while 1024 fills the four columns. The pages compare this text
  // with the size box, so the blanks count: a bare "12" typed over the padded one is taken as a
  // change.
  std::snprintf(buffer, sizeof buffer, "%4d", size);
  return buffer;
}

std::array<ColorRef, 11> ColourEntries(ColorRef current) {
  // The current colour stands first so that index 0 can be chosen without a search, even if it
  // repeats a fixed one. Red is the low byte: 0x0000FF is red, 0xFF0000 blue.
  return {current,  0xFFFFFF, 0xC0C0C0, 0x0000FF, 0x00FF00, 0xFF0000,
          0x00FFFF, 0xFF00FF, 0x808080, 0x404040, 0x000000};
}

void ApplyTextAttributes(LayoutContext* context, const TextItem& work) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page) return;
  const int32_t n = ItemCountSelected(page);
  // The undo step must be open before the first item is touched. A change of the template alone
  // opens none.
  if (n > 0) UndoBegin(context, kUndoTextAttributes);
  for (ItemNode* node = ListFromId(page->items); node; node = ListNext(node)) {
    ItemHeader* item = ListItem(node);
    if (!item || !item->selected) continue;
    // After the loop currentItem names the last selected item of the list, even one whose kind is
    // left alone below.
    page->currentItem = EngineIdOf(item);
    if (item->kind == kItemText) {
      auto* t = reinterpret_cast<TextItem*>(item);
      char ownText[sizeof t->text];
      std::memcpy(ownText, t->text, sizeof ownText);
      std::memcpy(reinterpret_cast<char*>(t) + kKeptHead, reinterpret_cast<const char*>(&work) + kKeptHead,
                  sizeof(TextItem) - kKeptHead);
      // With several items selected the record's text cannot belong to all of them, so each gets
      // back the text saved before the copy. With exactly one, the edited text stays.
      if (n != 1) std::memcpy(t->text, ownText, sizeof ownText);
    } else if (item->kind == kItemEffectText) {
      auto* e = reinterpret_cast<EffectTextItem*>(item);
      std::memcpy(e->effect.faceName, work.faceName, sizeof e->effect.faceName);
      // The byte copy brings no terminator if the source fills the field, so the last byte is
      // forced to zero.
      e->effect.faceName[sizeof e->effect.faceName - 1] = '\0';
      e->effect.fillStartColor = work.textColor;
      e->effect.shadowStartColor = work.backColor;
      e->effect.vertical = (work.flags & kTextVertical) ? 1 : 0;
      // The wording follows the same rule as for text items: it is taken over only when a single
      // item is selected.
      if (n == 1) qvn::CopyToField(e->effect.text, sizeof e->effect.text, CutSjis(work.text, sizeof work.text - 1));
    } else {
      continue;
    }
    ItemInvalidate(context, item);
  }
  // Unlike the copy into a text item, this one takes the whole record, head and frame included.
  if (n == 0 && ItemTemplates.text) std::memcpy(static_cast<void*>(ItemTemplates.text), &work, sizeof work);
}

intptr_t KeyboardHookProc(int32_t code, uintptr_t wParam, intptr_t lParam) {
  const bool text = Shown(g_textPageWindow), attributes = Shown(g_attributePageWindow);
  // A hook must pass a negative code on untouched. The other test matters because the hook stays
  // installed after the sheet has closed and must then let the keys through.
  if (code < 0 || (!text && !attributes)) return qvn::CallNextHookEx(g_keyboardHook, code, wParam, lParam);
  // The sheet: the window that holds the page (its tabs lie between them).
  const QWidget* page = qvn::WidgetFromHandle(text ? g_textPageWindow : g_attributePageWindow);
  // If the handle no longer leads to a widget the sheet is 0, and the Escape test below fails.
  const uint32_t sheet = page ? qvn::WindowHandleOf(page->window()) : 0;
  const bool down = !(lParam & qvn::kKeyReleasedBit);
  if (wParam == qvn::VK_ESCAPE && down && sheet && qvn::ForegroundWindow() == sheet) {
    // The cancel is posted, so the sheet does not close inside the hook call. Returning 1 keeps
    // the key from the focused control, such as the multi-line text field.
    if (qvn::IsWindowVisible(sheet)) qvn::PostMessage(sheet, qvn::WM_COMMAND, qvn::IDCANCEL, 0);
    return 1;
  }
  return qvn::CallNextHookEx(g_keyboardHook, code, wParam, lParam);
}

// ---- CPropTextPage1 --------------------------------------------------------------------

CPropTextPage1::CPropTextPage1(TextItem* work, SenderData* senders)
    : qvn::PropertyPage(qvn::Sj("ﾃｷｽﾄ")), work_(work), senders_(senders) {
  SetHelpTable(kTextPageHelp);
  SetHelpTopic(3400);
}

// Destroying the page clears the sample-sentence window's target first.
CPropTextPage1::~CPropTextPage1() {
  if (CMainFrame* frame = FrameOf(this)) frame->SetSampleTarget(nullptr);
}

void CPropTextPage1::OnSampleButton() {
  CMainFrame* frame = FrameOf(this);
  if (!frame) return;
  // This call switches the window on or off, so its visibility has to be asked for afterwards.
  frame->OnSampleText();
  if (frame->SampleTextVisible()) frame->SetSampleTarget(text_);
}

void CPropTextPage1::OnInitDialog() {
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setFont(qvn::QtFontOfFace(qvn::Sj("ＭＳ ゴシック"), 13));  // 10 points
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setMinimumSize(360, 200);
  // The text goes in before SetDlgCtrlID makes the field a control, so that filling it is not
  // reported as a user's change.
  SetFieldTextSjis(text_, std::string_view(work_->text, qvn::FieldLength(work_->text, sizeof work_->text)));
  // The limit counts bytes, not characters: 1024 bytes hold 512 two-byte characters.
  LimitFieldBytes(text_, kMaxTextSize);
  qvn::SetDlgCtrlID(text_, 1303);
  layout->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  auto* samples = new QPushButton(Q("例文(&R)..."), this);
  qvn::SetDlgCtrlID(samples, 1354);
  auto* sender = new QPushButton(Q("差出人(&S)..."), this);
  qvn::SetDlgCtrlID(sender, 1355);
  buttons->addWidget(samples);
  buttons->addWidget(sender);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  if (Sheet()) Sheet()->SetButtonCaption(qvn::IDHELP, qvn::Sj("ﾍﾙﾌﾟ(&H)"));
  g_textPageWindow = Handle();
  // The sample window may already be open when the page is made; it then needs this new field as
  // its target.
  if (CMainFrame* frame = FrameOf(this); frame && frame->SampleTextVisible()) frame->SetSampleTarget(text_);
  if (!g_keyboardHook) g_keyboardHook = qvn::SetWindowsHookExA(qvn::WH_KEYBOARD, &KeyboardHookProc, 0, 0);
}

void CPropTextPage1::OnTextChange() {
  // One byte of the record is left for the terminating zero.
  qvn::CopyToField(work_->text, sizeof work_->text, CutSjis(FieldTextSjis(text_), sizeof work_->text - 1));
  SetModified(true);
}

// The sender text's change notice is posted; leaving the page before it
// came (a script presses OK at once) takes the field's text all the same.
bool CPropTextPage1::OnKillActive() {
  // The field's text is cut just as OnTextChange cuts it; without that, a text over the limit
  // would look changed each time the page is left.
  const std::string shown = CutSjis(FieldTextSjis(text_), sizeof work_->text - 1);
  if (shown != std::string_view(work_->text, qvn::FieldLength(work_->text, sizeof work_->text))) OnTextChange();
  return true;
}

void CPropTextPage1::OnSender() {
  if (!senders_) return;
  const std::optional<std::string> text = RunSenderSheet(Sheet(), *senders_, Handle());
  // Without a result from the sender sheet, field and record stay as they are.
  if (!text) return;
  // The field shows the sender text; its change notice (posted, so it comes
  // once the sheet has gone) copies it into the record.
  const QSignalBlocker quiet(text_);
  SetFieldTextSjis(text_, CutSjis(*text, kMaxTextSize));
  // The message has the form of the control's own notice, id 1303 in the low word and EN_CHANGE in
  // the high one, so WindowProc treats it like typing. With the field's signals blocked it is the
  // one notice of this change.
  qvn::PostMessage(Handle(), qvn::WM_COMMAND, qvn::MAKEWPARAM(1303, qvn::EN_CHANGE),
                   static_cast<intptr_t>(qvn::WindowHandleOf(text_)));
}

intptr_t CPropTextPage1::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == qvn::WM_COMMAND) {
    const int32_t id = qvn::LOWORD(wParam);
    const uint16_t code = qvn::HIWORD(wParam);
    if (id == 1303 && code == qvn::EN_CHANGE) OnTextChange();
    if (id == 1355 && code == qvn::BN_CLICKED) OnSender();
    if (id == 1354 && code == qvn::BN_CLICKED) OnSampleButton();
    // Commands end here whether or not their id was known; the base class does not see them.
    return 0;
  }
  if (msg == qvn::WM_COPYDATA && senders_) {
    return OnSenderDataCopy(*senders_, Handle(), reinterpret_cast<const qvn::COPYDATASTRUCT*>(lParam));
  }
  return PropertyPage::WindowProc(msg, wParam, lParam);
}

// ---- CPropTextPage2 --------------------------------------------------------------------

CPropTextPage2::CPropTextPage2(TextItem* work) : qvn::PropertyPage(qvn::Sj("属性設定")), work_(work) {
  SetHelpTable(kAttributePageHelp);
  SetHelpTopic(3430);
}

void CPropTextPage2::OnInitDialog() {
  // Building and filling the controls can raise change notices. While this is set,
  // OnAttributeChange and OnSizeKillFocus ignore them, so half-filled controls are not read into
  // the record.
  updating_ = true;
  auto* grid = new QGridLayout(this);
  auto labelFor = [&](const char* text, QWidget* buddy, int row, int col) {
    auto* l = new QLabel(Q(text), this);
    l->setBuddy(buddy);
    grid->addWidget(l, row, col);
  };
  auto check = [&](int32_t id, const char* text, QWidget* parent = nullptr) {
    auto* c = new QCheckBox(Q(text), parent ? parent : this);
    qvn::SetDlgCtrlID(c, id);
    return c;
  };
  // Captions with two access keys give the Latin letter to Qt as its key.
  face_ = new QComboBox(this);
  face_->addItems(FaceList());
  labelFor("ﾌｫﾝﾄ(&Fﾌ):", face_, 0, 0);
  grid->addWidget(face_, 0, 1, 1, 3);
  size_ = new QComboBox(this);
  size_->setEditable(true);
  size_->setInsertPolicy(QComboBox::NoInsert);
  for (const char* s : kSizeEntries) size_->addItem(s);
  labelFor("ｻｲｽﾞ(&Sｻ):", size_, 1, 0);
  grid->addWidget(size_, 1, 1);
  grid->addWidget(check(1310, "縦書き(&Vﾀ)"), 1, 2);
  grid->addWidget(check(1428, "自動改行(&J)"), 1, 3);
  grid->addWidget(check(1297, "太字(&B)"), 2, 0);
  grid->addWidget(check(1302, "斜体(&Iｼ)"), 2, 1);
  grid->addWidget(check(1306, "下線(&Uｶ)"), 2, 2);
  grid->addWidget(check(1305, "打消し線(&Nｳ)"), 2, 3);
  textColour_ = new QComboBox(this);
  backColour_ = new QComboBox(this);
  for (QComboBox* c : {textColour_, backColour_}) {
    const ColorRef current = c == textColour_ ? work_->textColor : work_->backColor;
    // An entry has no text, just its colour as item data: DrawColourEntry paints from it and
    // OnAttributeChange reads it back.
    for (ColorRef colour : ColourEntries(current)) c->addItem(QString(), QVariant::fromValue(qlonglong(colour)));
    c->setCurrentIndex(0);
  }
  labelFor("文字の色(&C):", textColour_, 3, 0);
  grid->addWidget(textColour_, 3, 1);
  labelFor("背景色(&Q):", backColour_, 3, 2);
  grid->addWidget(backColour_, 3, 3);
  grid->addWidget(check(1298, "背景色有効(&Oｵ)"), 4, 2, 1, 2);
  auto* autoSize = new QGroupBox(Q("自動ｻｲｽﾞ"), this);
  auto* autoLayout = new QHBoxLayout(autoSize);
  autoLayout->addWidget(fitWidth_ = check(1308, "文字幅可変(&Wﾊ)", autoSize));
  autoLayout->addWidget(fitHeight_ = check(1307, "文字長可変(&Gﾅ)", autoSize));
  grid->addWidget(autoSize, 5, 0, 1, 4);
  auto radios = [&](const int32_t (&ids)[4], const char* const (&texts)[4], int row) {
    auto* box = new QWidget(this);  // its own parent keeps the group exclusive
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
      auto* r = new QRadioButton(Q(texts[i]), box);
      qvn::SetDlgCtrlID(r, ids[i]);
      l->addWidget(r);
    }
    grid->addWidget(box, row, 0, 1, 4);
  };
  radios(kAlignIds, {"左揃え(&Lﾋ)", "中央揃え(&Mﾁ)", "右揃え(&Rﾐ)", "均等揃え(&Kｷ)"}, 6);
  radios(kPlaceIds, {"上段配置(&Pｴ)", "中段配置(&Tﾏ)", "下段配置(&Dｹ)", "均等配置(&Eﾄ)"}, 7);
  // Being owner-drawn, the button asks this page to paint it through WM_DRAWITEM, where WindowProc
  // knows it by its id 1304.
  preview_ = qvn::CreateWindowExA(0, "BUTTON", "", qvn::WS_CHILD | qvn::WS_VISIBLE | qvn::BS_OWNERDRAW, 0, 0, 360,
                                  90, Handle(), 1304);
  if (QWidget* preview = qvn::WidgetFromHandle(preview_)) {
    preview->setFixedSize(360, 90);
    grid->addWidget(preview, 8, 0, 1, 4);
  }
  // The record's face: the first entry that begins with it (chosen before
  // the list becomes a control, so that no change is reported).
  const QString face = FromSjis(std::string_view(work_->faceName, qvn::FieldLength(work_->faceName, sizeof work_->faceName)));
  // If no entry matches, the box stays without a choice, and OnAttributeChange then leaves the
  // record's face name alone.
  face_->setCurrentIndex(-1);
  // Matching by beginning lets a name cut short by the record's field still find its entry. An
  // empty name is kept out because it would match the first entry.
  for (int i = 0; i < face_->count() && !face.isEmpty(); ++i)
    if (face_->itemText(i).startsWith(face, Qt::CaseInsensitive)) {
      face_->setCurrentIndex(i);
      break;
    }
  qvn::SetDlgCtrlID(face_, 1299);
  qvn::SetDlgCtrlID(size_, 1300);
  qvn::SetDlgCtrlID(textColour_, 1301);
  qvn::SetDlgCtrlID(backColour_, 1296);
  qvn::SetOwnerDrawFixed(textColour_, 12);
  qvn::SetOwnerDrawFixed(backColour_, 14);
  // ShowValues reads values_, so the decoding comes first. That call also puts the record's size
  // into the size box, which so far has just its list.
  values_ = DecodeTextFlags(work_->flags);
  updating_ = false;
  ShowValues();
  g_attributePageWindow = Handle();
}

void CPropTextPage2::ShowValues() {
  // The flag is not counted: ShowValues leaves it false, so a caller that still needs it set must
  // set it again.
  updating_ = true;
  for (const CheckSpec& k : kChecks)
    if (auto* c = qobject_cast<QCheckBox*>(qvn::FindControlById(this, k.id))) c->setChecked(values_.*k.value);
  const bool fitting = !values_.autoBreak;
  fitWidth_->setEnabled(fitting);
  fitHeight_->setEnabled(fitting);
  for (int i = 0; i < 4; ++i) {
    if (auto* r = qobject_cast<QRadioButton*>(qvn::FindControlById(this, kAlignIds[i]))) r->setChecked(values_.align == i);
    if (auto* r = qobject_cast<QRadioButton*>(qvn::FindControlById(this, kPlaceIds[i]))) r->setChecked(values_.place == i);
  }
  // The exact text put into the box is remembered; any later difference is taken as a size typed
  // but not yet stored.
  sizeShown_ = FormatTextSize(work_->pointSize);
  size_->setEditText(FromSjis(sizeShown_));
  updating_ = false;
  // The preview is drawn from the record, not from the controls, so the record must be up to date
  // before this point.
  qvn::InvalidateRect(preview_, nullptr, false);
}

void CPropTextPage2::OnAttributeChange() {
  if (updating_) return;
  // A click elsewhere takes the focus from the size box first.
  if (ToSjis(size_->currentText()) != sizeShown_) work_->pointSize = ParseTextSize(ToSjis(size_->currentText()));
  // The whole page is read again, whichever control changed.
  for (const CheckSpec& k : kChecks)
    if (auto* c = qobject_cast<QCheckBox*>(qvn::FindControlById(this, k.id))) values_.*k.value = c->isChecked();
  for (int i = 0; i < 4; ++i) {
    if (auto* r = qobject_cast<QRadioButton*>(qvn::FindControlById(this, kAlignIds[i])); r && r->isChecked()) values_.align = i;
    if (auto* r = qobject_cast<QRadioButton*>(qvn::FindControlById(this, kPlaceIds[i])); r && r->isChecked()) values_.place = i;
  }
  work_->textColor = static_cast<ColorRef>(textColour_->currentData().toLongLong());
  work_->backColor = static_cast<ColorRef>(backColour_->currentData().toLongLong());
  // A face that is not in the list stays as the record has it.
  if (face_->currentIndex() >= 0) qvn::CopyToField(work_->faceName, sizeof work_->faceName, ToSjis(face_->currentText()));
  // Starting from the old word keeps the bits this page does not show. EncodeTextFlags may also
  // correct values_, so ShowValues has to follow: checking 1428 while 1308 is checked clears the
  // width fitting, and the box then shows unchecked and disabled.
  work_->flags = EncodeTextFlags(work_->flags, values_);
  SetModified(true);
  ShowValues();
}

void CPropTextPage2::OnSizeKillFocus() {
  if (updating_) return;
  // With 12 shown and 2000 typed, the record gets 1024 and the box is rewritten to "1024".
  // OnAttributeChange still finds that different from sizeShown_, parses it to 1024 again, and
  // ShowValues then remembers it.
  work_->pointSize = ParseTextSize(ToSjis(size_->currentText()));
  updating_ = true;
  size_->setEditText(FromSjis(FormatTextSize(work_->pointSize)));
  updating_ = false;
  OnAttributeChange();
}

// A button press takes the focus from the size box before it acts; a script
// presses without moving the focus, so leaving the page (Apply, OK, another
// page) takes a size typed since it was last shown.
bool CPropTextPage2::OnKillActive() {
  if (ToSjis(size_->currentText()) != sizeShown_) OnSizeKillFocus();
  return true;
}

void CPropTextPage2::DrawColourEntry(const qvn::DRAWITEMSTRUCT& dis) {
  // An item id of -1 is a request to draw with no entry behind it, so there is no colour to show.
  if (static_cast<int32_t>(dis.itemID) < 0) return;
  // The cell is filled first and the sample inset by 2, which leaves a rim: cyan for a selected
  // entry, white otherwise.
  const uint32_t cell = qvn::CreateSolidBrush((dis.itemState & qvn::ODS_SELECTED) ? 0xFFFF00 : 0xFFFFFF);
  qvn::FillRect(dis.hDC, &dis.rcItem, cell);
  qvn::DeleteObject(cell);
  const auto colour = static_cast<ColorRef>(dis.itemData);
  const uint32_t pen = qvn::CreatePen(qvn::PS_SOLID, 1, colour);
  const uint32_t brush = qvn::CreateSolidBrush(colour);
  const uint32_t oldPen = qvn::SelectObject(dis.hDC, pen);
  const uint32_t oldBrush = qvn::SelectObject(dis.hDC, brush);
  qvn::Rectangle(dis.hDC, dis.rcItem.left + 2, dis.rcItem.top + 2, dis.rcItem.right - 2, dis.rcItem.bottom - 2);
  // The old pen and brush go back first, since a GDI object must not be deleted while it is
  // selected into a device context.
  qvn::SelectObject(dis.hDC, oldPen);
  qvn::SelectObject(dis.hDC, oldBrush);
  qvn::DeleteObject(pen);
  qvn::DeleteObject(brush);
}

void CPropTextPage2::DrawPreview(const qvn::DRAWITEMSTRUCT& dis) {
  const Rect32 r{dis.rcItem.left, dis.rcItem.top, dis.rcItem.right, dis.rcItem.bottom};
  // The back colour shows only while its flag is set; otherwise the text stands on white.
  FillRectColour(dis.hDC, r, (work_->flags & kTextBackFill) ? work_->backColor : 0xFFFFFF, 0);
  TextItem shown = *work_;
  shown.pointSize = kPreviewPoints;  // for the drawing only
  TextDrawPreview(dis.hDC, shown, r);
}

intptr_t CPropTextPage2::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == qvn::WM_COMMAND) {
    const int32_t id = qvn::LOWORD(wParam);
    const uint16_t code = qvn::HIWORD(wParam);
    if (id == 1300) {
      if (code == qvn::CBN_KILLFOCUS) OnSizeKillFocus();
      return 0;  // choosing or typing waits for the focus to leave
    }
    if ((id == 1299 || id == 1301 || id == 1296) && code == qvn::CBN_SELCHANGE) OnAttributeChange();
    for (const CheckSpec& k : kChecks)
      if (k.id == id && code == qvn::BN_CLICKED) OnAttributeChange();
    for (int i = 0; i < 4; ++i)
      if ((kAlignIds[i] == id || kPlaceIds[i] == id) && code == qvn::BN_CLICKED) OnAttributeChange();
    return 0;
  }
  if (msg == qvn::WM_DRAWITEM && lParam) {
    const auto& dis = *reinterpret_cast<const qvn::DRAWITEMSTRUCT*>(lParam);
    if (dis.CtlID == 1301 || dis.CtlID == 1296) DrawColourEntry(dis);
    if (dis.CtlID == 1304) DrawPreview(dis);
    return 1;
  }
  return PropertyPage::WindowProc(msg, wParam, lParam);
}

// ---- CPropTextSheet --------------------------------------------------------------------

CPropTextSheet::CPropTextSheet(QWidget* owner, LayoutContext* context, SenderData* senders, const TextItem& record,
                               bool withTextPage, int32_t startPage)
    : qvn::PropertySheet(qvn::Sj("ﾃｷｽﾄ入力"), owner, {.applyButton = true, .helpButton = true}),
      work(record),
      page(startPage),
      context_(context) {
  setObjectName("CPropTextSheet");
  SetHelpFile(TsyDll::Instance().helpFile());
  // The pages point at the sheet's own copy, so the caller's record stays unchanged and the edited
  // one is read from work.
  if (withTextPage) AddPage(new CPropTextPage1(&work, senders));
  AddPage(new CPropTextPage2(&work));
  // Without the text page there is just page 0, so a start page of 1 falls back to the attribute
  // page.
  if (!SetActivePage(startPage)) SetActivePage(0);
}

void CPropTextSheet::OnInitDialog() {
  // A visible sample-sentence window pastes into the text page's field,
  // which hands itself over when the page is made.
  SetButtonCaption(qvn::ID_APPLY_NOW, qvn::Sj("更新(&A)"));
}

CPropTextSheet::~CPropTextSheet() {
  // The window may live under the sheet while the sheet runs: it goes back
  // to the frame before the sheet's children go.
  if (CMainFrame* frame = FrameOf(this)) frame->SetSampleTarget(nullptr);
}

bool CPropTextSheet::OnApply() {
  // The selection is read afresh on each run, and the whole record is written again even if
  // nothing changed since the last one.
  ApplyTextAttributes(context_, work);
  ++applied;
  return true;
}

}  // namespace tsly
