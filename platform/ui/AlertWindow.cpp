// The alert and sheet template: where the icon, texts and buttons go.
#include "AlertWindow.h"

#include <algorithm>

#include "core/text.h"

namespace ui {

namespace {

// The template's measures, in points; the widths per character are those of the pinned fonts at
// the message's and the informative text's sizes, rounded up so that wrapped lines always fit.
constexpr double kWidth = 420, kMargin = 20, kIcon = 64, kTextX = kMargin + kIcon + kMargin;
constexpr double kTextWidth = kWidth - kTextX - kMargin;
constexpr double kMessageChar = 7.5, kMessageLine = 17, kInformativeChar = 6.5, kInformativeLine = 14;
constexpr double kButtonHeight = 28, kButtonMinWidth = 82, kButtonChar = 7, kButtonGap = 12;
// The screen alerts are placed on (as the Carbon layer's main screen).
constexpr double kScreenWidth = 1440, kScreenHeight = 900;

// A button that answers its alert with its position's answer.
class AlertButton : public View {
 public:
  AlertButton(AlertWindow& w, int answer) : View("button"), m_window(w), m_answer(answer) {}
  bool performClick() override {
    m_window.setAnswer(m_answer);
    // A host's person ends the alert's modal session by the click; the robot reads the answer.
    if (ModalSession* s = engine().currentSession(); s && s->window == &m_window) engine().stopModal();
    // A sheet a person answers ends as the robot's answer ends it.
    if (m_window.sheetParent()) engine().sheetAnswered(&m_window, m_answer);
    return true;
  }

 private:
  AlertWindow& m_window;
  int m_answer;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

}  // namespace

std::vector<std::string> wrapText(const std::string& text, size_t columns) {
  std::vector<std::string> lines;
  columns = std::max<size_t>(columns, 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (core::utf8CharacterCount(para) > columns) {
      // The byte offset just past the first `columns` characters.
      size_t cut = 0;
      for (size_t n = 0; n < columns; ++n) {
        ++cut;
        while (cut < para.size() && (static_cast<unsigned char>(para[cut]) & 0xC0) == 0x80) ++cut;
      }
      size_t space = para.rfind(' ', cut);
      size_t brk = space != std::string::npos && space > 0 ? space : cut;
      lines.push_back(para.substr(0, brk));
      para.erase(0, brk < para.size() && para[brk] == ' ' ? brk + 1 : brk);
    }
    lines.push_back(para);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

AlertWindow::AlertWindow(const AlertContent& a, Window* sheetParent) : m_parent(sheetParent) {
  setName(sheetParent ? "sheet" : "alert");
  setTitle(a.message);  // not drawn (no title bar): it names the window in logs and failures
  setStyle(sheetParent ? "sheet" : "alert");
  setModality(sheetParent ? "sheet" : "application");

  auto icon = std::make_unique<View>("image");
  icon->setIdentifier("icon");
  icon->setTitle(a.icon.empty() ? "note" : a.icon);
  icon->setFrame({kMargin, kMargin, kIcon, kIcon});
  contentView().addSubview(std::move(icon));

  double y = kMargin;
  std::vector<std::string> message = wrapText(a.message, static_cast<size_t>(kTextWidth / kMessageChar));
  auto label = std::make_unique<View>("label");
  label->setIdentifier("message");
  label->setStringValue(joined(message));
  label->setFrame({kTextX, y, kTextWidth, kMessageLine * static_cast<double>(message.size())});
  y += label->frame().height;
  contentView().addSubview(std::move(label));
  if (!a.informative.empty()) {
    std::vector<std::string> info =
        wrapText(a.informative, static_cast<size_t>(kTextWidth / kInformativeChar));
    auto more = std::make_unique<View>("label");
    more->setIdentifier("informative");
    Look small;  // set a size smaller than the message, as its line height is
    small.controlSize = "small";
    more->setLook(small);
    more->setStringValue(joined(info));
    y += 8;
    more->setFrame({kTextX, y, kTextWidth, kInformativeLine * static_cast<double>(info.size())});
    y += more->frame().height;
    contentView().addSubview(std::move(more));
  }

  std::vector<std::string> titles = a.buttons;
  if (titles.empty()) titles.push_back("OK");  // the toolkit's own button
  titles.resize(std::min<size_t>(titles.size(), 3));
  double buttonY = std::max(y, kMargin + kIcon) + kMargin;
  double right = kWidth - kMargin;
  static const int kAnswers[] = {1, 0, -1};
  for (size_t i = 0; i < titles.size(); ++i) {
    auto b = std::make_unique<AlertButton>(*this, kAnswers[i]);
    b->setIdentifier("button" + std::to_string(i + 1));
    b->setTitle(titles[i]);
    double w = std::max(kButtonMinWidth,
                        14 + kButtonChar * static_cast<double>(core::utf8CharacterCount(titles[i])));
    // The first two from the right edge; a third stands apart at the text column's left.
    double x = i < 2 ? right - w : kTextX;
    if (i < 2) right = x - kButtonGap;
    b->setFrame({x, buttonY, w, kButtonHeight});
    if (i == 0) b->setRole("default");
    if (i > 0 && (titles[i] == "Cancel" || (i == 1 && a.secondCancels))) b->setRole("cancel");
    contentView().addSubview(std::move(b));
  }
  double height = buttonY + kButtonHeight + kMargin;
  if (sheetParent) {
    Rect p = sheetParent->frame();
    setFrame({p.x + (p.width - kWidth) / 2, p.y, kWidth, height});
  } else {
    setFrame({(kScreenWidth - kWidth) / 2, (kScreenHeight - height) / 3, kWidth, height});
  }
}

View* AlertWindow::button(size_t position) { return find("button" + std::to_string(position + 1)); }

}  // namespace ui
