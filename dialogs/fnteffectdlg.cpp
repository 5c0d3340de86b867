/*
 * Shows a reusable three-page dialog that edits a caller's text-effect record and lets the caller
 * redraw through a callback. DoFntEffectDlg gets the single form and calls run, which loads the
 * record into the controls, makes an opening callback and enters the modal loop. Edits merely
 * enable the update button; ApplyEffect copies the controls back into the record and then calls
 * back. While loading_ is set, control changes made by code are not treated as edits. The record
 * and callback pointers are held for the length of one run.
 */
#include "fnteffectdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <set>

#include "helpfile.h"
#include "libapp.h"
#include "msgdlg.h"
#include "placement.h"
#include "qvn/boundary.h"
#include "qvn/export.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/text/text.h"
#include "records/text_effect_warp.h"

namespace qvn::dialogs {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// Colours are 0x00BBGGRR with red in the lowest byte, so 0x0000FF is red here.
QColor ColorOf(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr const char* kFillKinds[9] = {"単色",
                                       "横グラデーション",
                                       "縦グラデーション",
                                       "往復横グラデーション",
                                       "往復縦グラデーション",
                                       "右下がりグラデーション",
                                       "右上がりグラデーション",
                                       "右下がり往復グラデーション",
                                       "右上がり往復グラデーション"};

constexpr int kPreviewSteps = 16;

void Help(QWidget* w, uint32_t context) { qvn::SetHelpContext(*w, context); }

// A preview box painting a fill kind between the colours of a grid.
class Preview : public QWidget {
 public:
  // Stores a paint function rather than colours, so the current grid cells and fill kind are read
  // at each repaint and callers need just update() after a change.
  Preview(QWidget* parent, std::function<void(QPainter&, const QRect&)> paint) : QWidget(parent), paint_(paint) {
    setMinimumSize(96, 48);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    paint_(p, rect().adjusted(1, 1, -1, -1));
    p.setPen(Qt::gray);
    // A one-pixel outline is drawn one pixel beyond a QRect's size, so the rectangle is shrunk to
    // keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }

 private:
  std::function<void(QPainter&, const QRect&)> paint_;
};

// The panel around the style buttons or the shape grid: it keeps the
// keyboard focus for them (arrow keys move) and shows a raised inner bevel
// while it has it.
class FocusPanel : public QFrame {
 public:
  FocusPanel(QWidget* parent, const char* name, std::function<void(int key)> move) : QFrame(parent), move_(move) {
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::Panel | QFrame::Plain);
  }

 protected:
  void focusInEvent(QFocusEvent* e) override {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    QFrame::focusInEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    setFrameStyle(QFrame::Panel | QFrame::Plain);
    QFrame::focusOutEvent(e);
  }
  // Arrow keys end here. Other keys go to the base class, which ignores them, so Enter and Escape
  // still reach the dialog.
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down: move_(e->key()); return;
      default: QFrame::keyPressEvent(e);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    setFocus();
    QFrame::mousePressEvent(e);
  }

 private:
  std::function<void(int)> move_;
};

QIcon FillSwatch(int kind) {
  QPixmap pm(32, 14);
  pm.fill(Qt::white);
  QPainter p(&pm);
  PaintGradient(p, QRect(0, 0, 32, 14), 0xFFFFFF, 0x000000, kPreviewSteps, kind);
  return QIcon(pm);
}

QComboBox* FillCombo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setIconSize(QSize(32, 14));
  // The item index is the fill kind: the record stores currentIndex() directly, so the order of
  // kFillKinds must not change.
  for (int k = 0; k < 9; ++k) c->addItem(FillSwatch(k), Q(kFillKinds[k]));
  return c;
}

std::string FieldString(const char* field, size_t size) { return std::string(field, FieldLength(field, size)); }

// The record's text for the memo: CR LF as line breaks.
QString MemoText(const TTextEffectRec& r) {
  QString s = QString::fromStdString(SjisToUtf8(FieldString(r.text, sizeof r.text)));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

std::string MemoSjis(const QString& text) {
  QString s = text;
  // Existing pairs are reduced to LF first; otherwise the next step would turn a CR LF into CR CR
  // LF. Each line break therefore counts as two bytes in the length checks.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return Utf8ToSjisLossy(s.toStdString());
}

// Called by the font enumeration with the name set passed through data; returning 1 asks for the
// next font. A name is kept if it survives the trip to UTF-8 and back unchanged, because the list
// shows the UTF-8 form but stores the CP932 bytes. The set drops duplicates.
int32_t FontListProc(const LOGFONTA* font, const TEXTMETRICA*, uint32_t, intptr_t data) {
  auto* names = reinterpret_cast<std::set<std::string>*>(data);
  const std::string sjis = FieldString(font->lfFaceName, sizeof font->lfFaceName);
  std::string checked;
  if (IsListedFace(SjisToUtf8(sjis), &checked) && checked == sjis) names->insert(sjis);
  return 1;
}

}  // namespace

// Painting -------------------------------------------------------------------------

void PaintGradient(QPainter& canvas, const QRect& rect, uint32_t endColor, uint32_t startColor, int32_t steps,
                   int32_t kind) {
  if (rect.isEmpty()) return;
  canvas.save();
  canvas.setPen(Qt::NoPen);
  // Kind 0, an unknown kind or no steps means one solid area in the start colour, so the end
  // colour has no effect.
  if (kind <= 0 || kind > 8 || steps <= 0) {
    canvas.fillRect(rect, ColorOf(startColor));
    canvas.restore();
    return;
  }
  // The argument order changes here: this function takes the end colour before the start colour,
  // GradientColors the start first.
  const std::vector<uint32_t> colors = GradientColors(kind, steps, startColor, endColor);
  for (int32_t i = 0; i < steps; ++i) {
    canvas.setBrush(ColorOf(colors[size_t(i)]));
    canvas.drawPolygon(GradientBand(kind, steps, i, rect));
  }
  canvas.restore();
}

QPixmap ShapePicture(int32_t shape, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A frame with three lines in it, bent at half the amount: the outline
  // arrives y-up, as the shapes expect.
  const double w = 200, h = 100, k = 0.5;
  QPainterPath path;
  // WarpPoint bends single points, so each line is divided into 24 pieces; with its two ends alone
  // it would stay straight. Every call begins a new subpath.
  auto line = [&](double x0, double y0, double x1, double y1) {
    for (int i = 0; i <= 24; ++i) {
      double x = 0, y = 0;
      WarpPoint(shape, k, w, h, x0 + (x1 - x0) * i / 24, y0 + (y1 - y0) * i / 24, &x, &y);
      if (i == 0) path.moveTo(x, y);
      else path.lineTo(x, y);
    }
  };
  line(0, 0, w, 0), line(w, 0, w, h), line(w, h, 0, h), line(0, h, 0, 0);
  for (double y : {25.0, 50.0, 75.0}) line(0, y, w, y);
  const QRectF b = path.boundingRect();
  // Leaves three pixels free on each side and fits the longer dimension: an outline 200 wide in a
  // 96-pixel picture gets (96 - 6) / 200 = 0.45. The 1.0 avoids a division by zero for an outline
  // without extent.
  const double scale = (size - 6) / std::max({b.width(), b.height(), 1.0});
  // The painter applies these in reverse to the path: its centre moves to the origin, it is scaled
  // there, and then it moves to the middle of the picture.
  p.translate(size / 2.0, size / 2.0);
  p.scale(scale, scale);
  p.translate(-b.center());
  p.setPen(QPen(QColor(0, 0, 160), 1.5 / scale));
  p.drawPath(path);
  return pm;
}

// The colour grid ------------------------------------------------------------------------

ColorGrid::ColorGrid(QWidget* parent) : QWidget(parent) {
  // Each grid has its own copy, because setColor overwrites cells with the colours of a record.
  std::memcpy(colors_, kEffectGridColors, sizeof colors_);
  setFocusPolicy(Qt::StrongFocus);
}

void ColorGrid::setColor(int col, int row, uint32_t c) {
  colors_[row][col] = c & 0xFFFFFF;
  update();
}

// Clamping keeps col_ and row_ valid as indexes into colors_. onChosen is not called from here, so
// code can show another cell without changing the chosen start or end colour; the mouse and key
// handlers call it themselves.
void ColorGrid::select(int col, int row) {
  col_ = std::clamp(col, 0, kGridColumns - 1), row_ = std::clamp(row, 0, kGridRows - 1);
  update();
}

QSize ColorGrid::sizeHint() const { return QSize(kGridColumns * 18 + 1, kGridRows * 18 + 1); }

void ColorGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const int cw = width() / kGridColumns, ch = height() / kGridRows;
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c) {
      const QRect cell(c * cw, r * ch, cw, ch);
      p.fillRect(cell.adjusted(2, 2, -2, -2), ColorOf(colors_[r][c]));
      if (c == col_ && r == row_) {
        p.setPen(Qt::black);
        p.drawRect(cell.adjusted(0, 0, -1, -1));
      }
    }
}

void ColorGrid::mousePressEvent(QMouseEvent* e) {
  // Uses the cell size of paintEvent, with at least 1 so that a tiny widget causes no division by
  // zero. Pixels left over by the division belong to no cell: at width 217 a cell is 18 wide, so x
  // = 216 gives column 12, which select() clamps to 11.
  const int cw = std::max(1, width() / kGridColumns), ch = std::max(1, height() / kGridRows);
  select(int(e->position().x()) / cw, int(e->position().y()) / ch);
  if (onChosen) onChosen(col_, row_);
}

void ColorGrid::keyPressEvent(QKeyEvent* e) {
  int c = col_, r = row_;
  switch (e->key()) {
    case Qt::Key_Left: --c; break;
    case Qt::Key_Right: ++c; break;
    case Qt::Key_Up: --r; break;
    case Qt::Key_Down: ++r; break;
    default: QWidget::keyPressEvent(e); return;
  }
  // At an edge the selection stays where it is, but the cell is still reported as chosen.
  select(c, r);
  if (onChosen) onChosen(col_, row_);
}

// Value edits -------------------------------------------------------------------------

ValueEdit::ValueEdit(QWidget* parent, const char* name, int32_t low, int32_t high, int32_t increment)
    : QWidget(parent), low_(low), high_(high), step_(increment) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(name);
  edit_->setMaximumWidth(56);
  row->addWidget(edit_);
  auto* updown = new QVBoxLayout;
  updown->setSpacing(0);
  for (int dir : {1, -1}) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromUtf8(name).prepend(dir > 0 ? "Up" : "Down"));
    b->setArrowType(dir > 0 ? Qt::UpArrow : Qt::DownArrow);
    b->setFixedSize(16, 11);
    // Without focus of their own, the arrow buttons do not take it from the line edit, so a click
    // on them does not end the editing.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [this, dir] { step(dir * step_); });
    updown->addWidget(b);
  }
  row->addLayout(updown);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Runs on each keystroke. setValue sets loading_ around its own setText, so loading a record or
  // a preset does not reach onChanged and is not taken for typing.
  connect(edit_, &QLineEdit::textChanged, this, [this] {
    if (loading_) return;
    check();
    if (onChanged) onChanged();
  });
  connect(edit_, &QLineEdit::editingFinished, this, [this] { check(); });
  setValue(0);
}

// Clamps without a message, unlike check(), which reports a typed number outside the range.
void ValueEdit::setValue(int32_t v) {
  value_ = std::clamp(v, low_, high_);
  loading_ = true;
  edit_->setText(QString::number(value_));
  loading_ = false;
}

// Starts from the last accepted number, not from the text shown. At the limit it stops: 95 stepped
// by 10 gives 100.
void ValueEdit::step(int32_t by) {
  setValue(value_ + by);
  if (onChanged) onChanged();
}

void ValueEdit::check() {
  const QString t = edit_->text().trimmed();
  // Typing a negative number passes through these states. value_ keeps the last accepted number
  // meanwhile, and value() returns that if the field is left so.
  if (t.isEmpty() || t == QStringLiteral("-")) return;  // accepted for the moment
  bool ok = false;
  // Parsed in 64 bits, so a number such as 3000000000 gets the range message below and not the
  // conversion error.
  const long long v = t.toLongLong(&ok);
  if (!ok) {
    // The class library's conversion error, reported by the application.
    shared::MessageDlg(Utf8ToSjisLossy("'" + t.toStdString() + "' は有効な整数値ではありません。"),
                       shared::MsgDlgType::Error, false);
    // The fallback is the number last supplied by the record or a preset, not the one typed before
    // the bad input.
    setValue(fallback_);
    return;
  }
  if (v < low_ || v > high_) {
    shared::MessageDlg(Utf8ToSjisLossy(RangeMessage(low_, high_)), shared::MsgDlgType::Warning, false);
    setValue(fallback_);
    return;
  }
  value_ = static_cast<int32_t>(v);
}

// The form ------------------------------------------------------------------------------

TFntEffectDlg1::TFntEffectDlg1(QWidget* parent) : QDialog(parent) {
  setObjectName("TFntEffectDlg1");
  setWindowTitle(Q("ﾃｷｽﾄのｴﾌｪｸﾄ"));
  setWindowFlags((windowFlags() | Qt::WindowContextHelpButtonHint) & ~Qt::WindowMinMaxButtonsHint);
  Help(this, 3120);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl1");
  // The order of the pages matters: kPageHelp below is indexed by the current page.
  pages_->addTab(buildTextPage(), Q(" 文字 "));
  pages_->addTab(buildShadowPage(), Q("影文字"));
  pages_->addTab(buildWarpPage(), Q(" 変形 "));

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName("BBOk");
  ok_->setDefault(true);
  Help(ok_, 980);
  cancel_ = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
  cancel_->setObjectName("BBCancel");
  Help(cancel_, 981);
  applyButton_ = new QPushButton(Q("更新(&A)"), this);
  applyButton_->setObjectName("BBApply");
  Help(applyButton_, 982);
  help_ = new QPushButton(Q("ﾍﾙﾌﾟ(&H)"), this);
  help_->setObjectName("BHelp");
  Help(help_, 983);
  connect(ok_, &QPushButton::clicked, this, [this] { okClicked(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(kResultCancel); });
  connect(applyButton_, &QPushButton::clicked, this, [this] { ApplyEffect(); });
  connect(help_, &QPushButton::clicked, this, [this] {
    static constexpr uint32_t kPageHelp[3] = {3440, 3450, 3460};
    shared::AppOnHelp(HelpCommand::Context, kPageHelp[std::clamp(pages_->currentIndex(), 0, 2)]);
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {ok_, cancel_, applyButton_, help_}) buttons->addWidget(b);
  auto* top = new QVBoxLayout(this);
  top->addWidget(pages_);
  top->addLayout(buttons);

  // Filling and selecting fires the handlers that the page builders connected, and changed() uses
  // applyButton_, so the pages and buttons must exist before this point. The flags and the button
  // are reset afterwards to undo these side effects.
  fillFonts();
  selectFace(Sj("ＭＳ ゴシック"));
  style_->setCurrentIndex(0);
  fill_->setCurrentIndex(0);
  fill2_->setCurrentIndex(0);
  pressShape(0);
  pressShadowStyle(0, false);
  modifiedByHand_ = okInProgress_ = false;
  applyButton_->setEnabled(false);
  FixDialogSize(*this);
  InstallF1Help(*this, [](uint32_t context) { shared::AppOnHelp(HelpCommand::Context, context); });
}

QWidget* TFntEffectDlg1::buildTextPage() {
  // Made without a parent; addTab in the constructor gives the page to the tab widget.
  auto* page = new QWidget;
  Help(page, 1000);
  memo_ = new QPlainTextEdit(page);
  memo_->setObjectName("Memo1");
  memo_->setFixedHeight(64);
  Help(memo_, 1001);
  font_ = new QComboBox(page);
  font_->setObjectName("ComboBox1");
  Help(font_, 1002);
  style_ = new QComboBox(page);
  style_->setObjectName("ComboBox2");
  style_->addItems({Q("標準"), Q("斜体")});
  Help(style_, 1003);
  vertical_ = new QCheckBox(Q("縦書き(&V)"), page);
  vertical_->setObjectName("CheckBox1");
  Help(vertical_, 1004);
  fill_ = FillCombo(page, "ComboBox3");
  Help(fill_, 1005);
  grid1_ = new ColorGrid(page);
  grid1_->setObjectName("DrawGrid1");
  Help(grid1_, 1006);
  start1_ = new QRadioButton(Q("始点 (&B)"), page);
  start1_->setObjectName("RadioButton1");
  start1_->setChecked(true);
  Help(start1_, 1008);
  end1_ = new QRadioButton(Q("終点 (&E)"), page);
  end1_->setObjectName("RadioButton2");
  Help(end1_, 1009);
  // Index 0 of startCell_ and endCell_ belongs to the text fill and 1 to the shadow fill. They
  // hold column and row; the colour is looked up in the grid when it is needed.
  preview1_ = new Preview(page, [this](QPainter& p, const QRect& r) {
    PaintGradient(p, r, grid1_->color(endCell_[0][0], endCell_[0][1]),
                  grid1_->color(startCell_[0][0], startCell_[0][1]), kPreviewSteps, fill_->currentIndex());
  });
  preview1_->setObjectName("PaintBox1");
  Help(preview1_, 1010);

  auto* form = new QGridLayout(page);
  auto label = [page](const char* text, QWidget* buddy) {
    auto* l = new QLabel(Q(text), page);
    l->setBuddy(buddy);
    return l;
  };
  form->addWidget(label("ﾃｷｽﾄ (&T)", memo_), 0, 0);
  form->addWidget(memo_, 0, 1, 1, 3);
  form->addWidget(label("ﾌｫﾝﾄ (&F)", font_), 1, 0);
  form->addWidget(font_, 1, 1);
  form->addWidget(label("ｽﾀｲﾙ (&S)", style_), 1, 2);
  form->addWidget(style_, 1, 3);
  form->addWidget(vertical_, 2, 1);
  form->addWidget(label("ｸﾞﾗﾃﾞｰｼｮﾝ (&G)", fill_), 3, 0);
  form->addWidget(fill_, 3, 1);
  form->addWidget(start1_, 3, 2);
  form->addWidget(end1_, 3, 3);
  form->addWidget(grid1_, 4, 0, 1, 3);
  form->addWidget(preview1_, 4, 3);

  connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
    if (loading_) return;
    // At most 512 bytes are typed.
    const QString now = memo_->toPlainText();
    // The second test refuses growth alone, so a longer text that came from a record can still be
    // shortened. The previous text is put back under loading_, which keeps this handler from
    // running on its own change.
    if (MemoSjis(now).size() > 512 && MemoSjis(now).size() > MemoSjis(lastText_).size()) {
      loading_ = true;
      memo_->setPlainText(lastText_);
      memo_->moveCursor(QTextCursor::End);
      loading_ = false;
      return;
    }
    // Remembered as the text to restore when the next edit is refused.
    lastText_ = now;
    changed();
  });
  for (QComboBox* c : {font_, style_})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { changed(); });
  connect(vertical_, &QCheckBox::toggled, this, [this] { changed(); });
  connectFillControls(0, fill_, grid1_, start1_, end1_, preview1_);
  return page;
}

void TFntEffectDlg1::connectFillControls(int side, QComboBox* fill, ColorGrid* grid, QRadioButton* start,
                                         QRadioButton* end, QWidget* preview) {
  // The side argument picks the cell pair for this set of controls, so both pages share the code:
  // 0 for the text, 1 for the shadow.
  connect(fill, &QComboBox::currentIndexChanged, this, [this, preview] {
    preview->update();
    changed();
  });
  // A chosen cell becomes the colour of the checked radio button.
  grid->onChosen = [this, side, start, preview](int c, int r) {
    // A reference to the stored pair, so the two assignments below change the member itself.
    int(&cell)[2] = start->isChecked() ? startCell_[side] : endCell_[side];
    cell[0] = c, cell[1] = r;
    preview->update();
    changed();
  };
  // A radio button shows its cell in the grid.
  for (QRadioButton* b : {start, end})
    connect(b, &QRadioButton::clicked, this, [this, side, grid, b, start] {
      // clicked comes from the user and not from setChecked, so selecting a radio button in code
      // does not move the grid's selection.
      const int(&cell)[2] = b == start ? startCell_[side] : endCell_[side];
      grid->select(cell[0], cell[1]);
      changed();
    });
}

QWidget* TFntEffectDlg1::buildShadowPage() {
  auto* page = new QWidget;
  Help(page, 1020);
  auto* panel = new FocusPanel(page, "EditSBSdw", [this](int key) {
    const int32_t delta = key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 1;
    // Passing true lets a preset fill in the four numbers, the same as a click on a style button.
    pressShadowStyle(MoveShadowStyle(shadowStyle_, delta), true);
    changed();
  });
  auto* stack = new QVBoxLayout(panel);
  static constexpr const char* kNames[4] = {"SB1", "SB2", "SB3", "SB4"};
  static constexpr const char* kTips[4] = {"影なし", "影", "遠近", "傾斜"};
  for (int style : {0, 1, 3, 2}) {  // stacked SB1, SB2, SB4, SB3
    auto* b = new QToolButton(panel);
    b->setObjectName(kNames[style]);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setText(Q(kTips[style]));
    b->setFixedWidth(72);
    connect(b, &QToolButton::clicked, this, [this, style, panel] {
      // The buttons refuse focus, so the panel takes it here and the arrow keys work straight
      // after a click.
      panel->setFocus();
      pressShadowStyle(style, true);
      changed();
    });
    shadowButtons_[size_t(style)] = b;
    stack->addWidget(b);
  }
  static constexpr const char* kEdits[4] = {"EBackDeltaX", "EBackDeltaY", "EBackTransX", "EBackTransY"};
  static constexpr const char* kLabels[4] = {"横(&1)", "縦(&2)", "横(&3)", "縦(&4)"};
  static constexpr uint32_t kHelps[4] = {1022, 1023, 1024, 1025};
  auto* values = new QGridLayout;
  values->addWidget(new QLabel(Q("ずらし幅"), page), 0, 0);
  values->addWidget(new QLabel(Q("変形幅"), page), 2, 0);
  for (int i = 0; i < 4; ++i) {
    auto* v = new ValueEdit(page, kEdits[i], -100, 100, 1);
    Help(v->edit(), kHelps[i]);
    auto* l = new QLabel(Q(kLabels[i]), page);
    l->setBuddy(v->edit());
    // Reached by typing or by the arrow buttons. Once the flag is set, pressShadowStyle no longer
    // replaces the numbers with presets until the next run.
    v->onChanged = [this] {
      modifiedByHand_ = true;
      changed();
    };
    shadowValues_[size_t(i)] = v;
    shadowLabels_[size_t(i)] = l;
    // Each value takes three columns for label, edit and unit: i = 3 goes to row 3, columns 3 to
    // 5.
    const int row = i < 2 ? 1 : 3, col = (i % 2) * 3;
    values->addWidget(l, row, col);
    values->addWidget(v, row, col + 1);
    values->addWidget(new QLabel(Q("％"), page), row, col + 2);
  }
  // These go through setValue, which does not call onChanged, so modifiedByHand_ stays clear.
  const int32_t starts[4] = {5, 5, 10, 10};
  for (int i = 0; i < 4; ++i) shadowValues_[size_t(i)]->setValue(starts[i]);
  fill2_ = FillCombo(page, "ComboBox4");
  Help(fill2_, 1026);
  grid2_ = new ColorGrid(page);
  grid2_->setObjectName("DrawGrid2");
  Help(grid2_, 1027);
  start2_ = new QRadioButton(Q("始点(&B)"), page);
  start2_->setObjectName("RadioButton3");
  start2_->setChecked(true);
  Help(start2_, 1029);
  end2_ = new QRadioButton(Q("終点(&E)"), page);
  end2_->setObjectName("RadioButton4");
  Help(end2_, 1030);
  preview2_ = new Preview(page, [this](QPainter& p, const QRect& r) {
    PaintGradient(p, r, grid2_->color(endCell_[1][0], endCell_[1][1]),
                  grid2_->color(startCell_[1][0], startCell_[1][1]), kPreviewSteps, fill2_->currentIndex());
  });
  preview2_->setObjectName("PaintBox2");
  Help(preview2_, 1031);
  blur_ = new QCheckBox(Q("影をぼかす(&K)"), page);
  blur_->setObjectName("CheckBox2");
  Help(blur_, 1032);

  auto* grid = new QGridLayout(page);
  grid->addWidget(panel, 0, 0, 2, 1);
  grid->addLayout(values, 0, 1, 1, 3);
  grid->addWidget(fill2_, 1, 1);
  grid->addWidget(start2_, 1, 2);
  grid->addWidget(end2_, 1, 3);
  grid->addWidget(grid2_, 2, 0, 1, 3);
  grid->addWidget(preview2_, 2, 3);
  grid->addWidget(blur_, 3, 0, 1, 2);

  connect(blur_, &QCheckBox::toggled, this, [this] { changed(); });
  connectFillControls(1, fill2_, grid2_, start2_, end2_, preview2_);
  return page;
}

QWidget* TFntEffectDlg1::buildWarpPage() {
  auto* page = new QWidget;
  Help(page, 1050);
  auto* panel = new FocusPanel(page, "EditSBTrn", [this](int key) {
    // Shapes are numbered down the columns in fours, so left and right jump by 4. MoveShape wraps:
    // right from shape 18 gives 22, which becomes 2.
    const int32_t delta = key == Qt::Key_Left ? -4 : key == Qt::Key_Right ? 4 : key == Qt::Key_Up ? -1 : 1;
    pressShape(MoveShape(shape_, delta));
    changed();
  });
  auto* buttons = new QGridLayout(panel);
  buttons->setSpacing(2);
  for (int col = 1; col <= 5; ++col)
    for (int row = 1; row <= 4; ++row) {
      // For column 3, row 2 this is 2 * 4 + 1 = 9. The button array is indexed by shape, not by
      // position on screen.
      const int32_t shape = ShapeOfButton(col, row);
      auto* b = new QToolButton(panel);
      b->setObjectName(QStringLiteral("SB%1%2").arg(col).arg(row));
      b->setCheckable(true);
      b->setAutoExclusive(true);
      b->setFocusPolicy(Qt::NoFocus);
      b->setIcon(QIcon(ShapePicture(shape, 28)));
      b->setIconSize(QSize(28, 28));
      connect(b, &QToolButton::clicked, this, [this, shape, panel] {
        panel->setFocus();
        pressShape(shape);
        changed();
      });
      shapeButtons_[size_t(shape)] = b;
      buttons->addWidget(b, row - 1, col - 1);
    }
  image3_ = new QLabel(page);
  image3_->setObjectName("Image3");
  image3_->setFixedSize(96, 96);
  static constexpr const char* kEdits[3] = {"EModify1", "EModify2", "EModify3"};
  static constexpr const char* kLabels[3] = {"変形(&L)", "回転(&M)", "傾斜(&N)"};
  static constexpr const char* kUnits[3] = {"％", "度", "％"};
  auto* values = new QGridLayout;
  for (int i = 0; i < 3; ++i) {
    // The middle value is a rotation in degrees and needs a half turn each way; the other two are
    // percentages.
    const int32_t range = i == 1 ? 180 : 100;
    auto* v = new ValueEdit(page, kEdits[i], -range, range, 10);
    auto* l = new QLabel(Q(kLabels[i]), page);
    l->setBuddy(v->edit());
    v->onChanged = [this] {
      // The flag is shared with the shadow page, so changing a warp value also stops the shadow
      // presets for this run.
      modifiedByHand_ = true;
      changed();
    };
    warpValues_[size_t(i)] = v;
    values->addWidget(l, i, 0);
    values->addWidget(v, i, 1);
    values->addWidget(new QLabel(Q(kUnits[i]), page), i, 2);
  }
  auto* grid = new QGridLayout(page);
  grid->addWidget(panel, 0, 0, 2, 1);
  grid->addWidget(image3_, 0, 1);
  grid->addLayout(values, 1, 1);
  return page;
}

void TFntEffectDlg1::fillFonts() {
  std::set<std::string> names;
  // The screen's families.
  if (const uint32_t screen = CreateCompatibleDC(0)) {
    // The set's address travels through the callback's data argument; FontListProc must cast it
    // back to the same type.
    EnumFontFamiliesA(screen, nullptr, FontListProc, reinterpret_cast<intptr_t>(&names));
    DeleteDC(screen);
  }
  // The displayed name comes first in the pair, so the list is sorted by what the user reads and
  // not by CP932 bytes. The bytes become the item's data, which selectFace searches and
  // ControlsToRecord writes.
  std::vector<std::pair<QString, std::string>> items;
  for (const std::string& n : names) items.emplace_back(QString::fromStdString(SjisToUtf8(n)), n);
  std::sort(items.begin(), items.end());
  for (const auto& [label, sjis] : items) font_->addItem(label, QByteArray::fromStdString(sjis));
}

void TFntEffectDlg1::selectFace(const std::string& sjis) {
  // For a face that is not listed findData returns -1, which clears the selection;
  // ControlsToRecord then writes an empty face name.
  font_->setCurrentIndex(font_->findData(QByteArray::fromStdString(sjis)));
}

void TFntEffectDlg1::pressShadowStyle(int32_t style, bool byHand) {
  // Must come first, since the style indexes the button array; an unknown style is shown as style
  // 0.
  if (style < 0 || style > 3) style = 0;
  shadowStyle_ = style;
  shadowButtons_[size_t(style)]->setChecked(true);
  ShadowPreset p{};
  // A preset is used for a choice by the user and only while no number was changed by hand.
  // RecordToControls passes false, so the record's own numbers are not replaced. Style 2, for
  // example, brings 7, 7, 80 and -30, and these also become the fallbacks for bad input.
  if (byHand && !modifiedByHand_ && PresetOfStyle(style, &p)) {
    const int32_t v[4] = {p.offsetX, p.offsetY, p.transformX, p.transformY};
    for (int i = 0; i < 4; ++i) {
      shadowValues_[size_t(i)]->setValue(v[i]);
      shadowValues_[size_t(i)]->setFallback(v[i]);
    }
  }
  updateShadowEnabled();
}

void TFntEffectDlg1::updateShadowEnabled() {
  for (int i = 0; i < 4; ++i) {
    shadowValues_[size_t(i)]->setEnabled(shadowStyle_ != 0);
    shadowLabels_[size_t(i)]->setEnabled(shadowStyle_ != 0);
  }
}

void TFntEffectDlg1::pressShape(int32_t shape) {
  // Stored in normal form because shape_ is an index into the buttons here and is written to the
  // record later.
  shape_ = NormalWarpShape(shape);
  shapeButtons_[size_t(shape_)]->setChecked(true);
  image3_->setPixmap(ShapePicture(shape_, 96));
}

void TFntEffectDlg1::changed() {
  if (!loading_) applyButton_->setEnabled(true);
}

void TFntEffectDlg1::message(const char* utf8) {
  shared::MessageDlg(Sj(utf8), shared::MsgDlgType::Warning, false);
}

void TFntEffectDlg1::RecordToControls() {
  if (!record_) return;
  TTextEffectRec& r = *record_;
  // Set until the end of the method, so filling the controls neither enables the update button nor
  // triggers the memo's length limit.
  loading_ = true;
  memo_->setPlainText(MemoText(r));
  // Taken from the memo and not from the record, so later comparisons use the text as the memo
  // returns it.
  lastText_ = memo_->toPlainText();
  selectFace(FieldString(r.faceName, sizeof r.faceName));
  // Writes to the caller's record while loading: a style 3 is already 1 there before anything is
  // confirmed.
  r.style = NormalStyle(r.style);
  style_->setCurrentIndex(r.style);
  // The combo box has entries 0 to 8; another kind is shown as a solid fill.
  fill_->setCurrentIndex(r.fillKind >= 0 && r.fillKind <= 8 ? r.fillKind : 0);
  // The record's two colours replace the first two cells of column 0, and the start and end
  // positions are then pointed at them. Any colour can be shown this way, even one the grid did
  // not have.
  grid1_->setColor(0, 0, r.fillStartColor);
  grid1_->setColor(0, 1, r.fillEndColor);
  startCell_[0][0] = 0, startCell_[0][1] = 0, endCell_[0][0] = 0, endCell_[0][1] = 1;
  grid1_->select(0, start1_->isChecked() ? 0 : 1);
  // The style comes before the numbers; false keeps presets out, and the loop below then sets the
  // record's values.
  pressShadowStyle(r.shadowStyle, false);
  const int32_t shadow[4] = {r.shadowOffsetX, r.shadowOffsetY, r.shadowTransformX, r.shadowTransformY};
  for (int i = 0; i < 4; ++i) {
    shadowValues_[size_t(i)]->setValue(shadow[i]);
    // Read back after clamping, so the fallback is always within range: a stored 250 gives 100 for
    // both.
    shadowValues_[size_t(i)]->setFallback(shadowValues_[size_t(i)]->value());
  }
  fill2_->setCurrentIndex(r.shadowFillKind >= 0 && r.shadowFillKind <= 8 ? r.shadowFillKind : 0);
  grid2_->setColor(0, 0, r.shadowStartColor);
  grid2_->setColor(0, 1, r.shadowEndColor);
  startCell_[1][0] = 0, startCell_[1][1] = 0, endCell_[1][0] = 0, endCell_[1][1] = 1;
  grid2_->select(0, start2_->isChecked() ? 0 : 1);
  pressShape(r.warpShape);
  const int32_t warp[3] = {r.warpAmount, r.rotation, r.slant};
  for (int i = 0; i < 3; ++i) {
    warpValues_[size_t(i)]->setValue(warp[i]);
    warpValues_[size_t(i)]->setFallback(warpValues_[size_t(i)]->value());
  }
  vertical_->setChecked(r.vertical != 0);
  blur_->setChecked(r.blurredShadow != 0);
  // setColor and the cell positions do not repaint the previews, and an unchanged fill kind sends
  // no signal, so they are refreshed explicitly.
  preview1_->update();
  preview2_->update();
  loading_ = false;
}

void TFntEffectDlg1::ControlsToRecord() {
  if (!record_) return;
  TTextEffectRec& r = *record_;
  // Clears the whole field first, so nothing of a longer earlier text remains behind the new one.
  std::memset(r.text, 0, sizeof r.text);
  CopyToField(r.text, sizeof r.text, CutEffectText(MemoSjis(memo_->toPlainText())));
  std::memset(r.faceName, 0, sizeof r.faceName);
  if (font_->currentIndex() >= 0)
    CopyToField(r.faceName, sizeof r.faceName, font_->currentData().toByteArray().toStdString());
  // An empty selection gives index -1, which is stored as 0.
  r.style = std::max(0, style_->currentIndex());
  r.fillKind = std::max(0, fill_->currentIndex());
  r.fillStartColor = grid1_->color(startCell_[0][0], startCell_[0][1]);
  r.fillEndColor = grid1_->color(endCell_[0][0], endCell_[0][1]);
  r.shadowStyle = shadowStyle_;
  r.shadowOffsetX = shadowValues_[0]->value();
  r.shadowOffsetY = shadowValues_[1]->value();
  r.shadowTransformX = shadowValues_[2]->value();
  r.shadowTransformY = shadowValues_[3]->value();
  r.shadowFillKind = std::max(0, fill2_->currentIndex());
  r.shadowStartColor = grid2_->color(startCell_[1][0], startCell_[1][1]);
  r.shadowEndColor = grid2_->color(endCell_[1][0], endCell_[1][1]);
  r.warpShape = shape_;
  r.warpAmount = warpValues_[0]->value();
  r.rotation = warpValues_[1]->value();
  r.slant = warpValues_[2]->value();
  r.vertical = vertical_->isChecked() ? 1 : 0;
  r.blurredShadow = blur_->isChecked() ? 1 : 0;
}

// The first argument is 0 for an update, while run passes 1 for its opening call. callerFlag is
// handed over and then cleared, so later updates pass 0 unless the caller sets it again. The
// callback is not checked here: callers must have tested apply_.
int32_t TFntEffectDlg1::callApply() {
  const int32_t result = apply_(0, record_->callerFlag);
  record_->callerFlag = 0;
  return result;
}

// Used after result 2, an unusable font. It tries one face through the callback; if that is
// refused too, the second face is written to the record without another call.
void TFntEffectDlg1::fontFallback() {
  selectFace(Sj("ＭＳ 明朝"));
  ControlsToRecord();
  if (callApply() != 0) {
    selectFace(Sj("ＭＳ ゴシック"));
    ControlsToRecord();
  }
}

bool TFntEffectDlg1::ApplyEffect() {
  ControlsToRecord();
  // Comes before the callback. If the font fallback then changes the selection, changed() enables
  // the button again.
  applyButton_->setEnabled(false);
  // Without a callback the record has still been updated, which counts as success.
  if (!apply_) return true;
  const int32_t result = callApply();
  if (result == 1) {
    message(okInProgress_ ? "文字数が多すぎます。\r\nエフェクトはかけられません。" : "文字数が多すぎます");
    return false;
  }
  if (result == 2) {
    message("このﾌｫﾝﾄは変換できません");
    fontFallback();
    return false;
  }
  return true;
}

void TFntEffectDlg1::okClicked() {
  okInProgress_ = true;
  // The result is not used: after an error message the dialog still closes with kResultOk, and the
  // record holds the current controls or the fallback font. The flag merely selects the longer
  // message for too many characters.
  ApplyEffect();
  okInProgress_ = false;
  done(kResultOk);
}

// Escape and the window's close button arrive here. What an earlier update wrote to the record is
// not taken back.
void TFntEffectDlg1::reject() { done(kResultCancel); }

int TFntEffectDlg1::run(TTextEffectRec* record, TTextEffectApplyProc apply) {
  record_ = record;
  apply_ = apply;
  // The form is reused and may still show another page; counting down to 0 leaves the first one
  // open.
  for (int i = pages_->count() - 1; i >= 0; --i) pages_->setCurrentIndex(i);
  applyButton_->setEnabled(false);
  // The controls show the record before the opening call, so that a font
  // fall-back writes this record's values and not the last call's.
  RecordToControls();
  if (apply_) {
    // callerFlag is not cleared after this call, so the first later update passes it once more.
    const int32_t result = apply_(1, record_->callerFlag);
    if (result == 1) message("文字数が多すぎます");
    if (result == 2) {
      message("このﾌｫﾝﾄは変換できません");
      fontFallback();
    }
  }
  shared::CenterOnOwner(this);
  // Clears what an earlier run left behind, so presets work again for this record. The button is
  // disabled once more because a font fallback may have enabled it.
  modifiedByHand_ = false;
  applyButton_->setEnabled(false);
  const int result = RunModal(*this);
  // Both belong to the caller and the form outlives the call, so they must not be kept.
  // RecordToControls and ControlsToRecord return at once while record_ is null.
  record_ = nullptr;
  apply_ = nullptr;
  return result;
}

TFntEffectDlg1& FontEffectForm() {
  // QPointer becomes null when Qt deletes the form, for instance together with its parent, and the
  // next call then builds a new one.
  static QPointer<TFntEffectDlg1> form;
  if (!form) {
    form = new TFntEffectDlg1(shared::FormParent());
    shared::TheLibraryApp().adopt(form.data());
  }
  return *form;
}

}  // namespace qvn::dialogs

// Returns 1 for OK and 0 for cancel or a null record; 0 is also the default handed to AtBoundary.
QVN_API int16_t DoFntEffectDlg(TTextEffectRec* record, TTextEffectApplyProc apply) {
  return qvn::AtBoundary<int16_t>(int16_t{0}, [&]() -> int16_t {
    if (!record) return 0;
    // Must precede FontEffectForm, since Qt needs an application object before the first widget is
    // created.
    qvn::EnsureApplication();
    qvn::shared::RememberForegroundWindow();
    return qvn::dialogs::FontEffectForm().run(record, apply) == qvn::dialogs::TFntEffectDlg1::kResultOk ? 1 : 0;
  });
}
