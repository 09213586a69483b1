// Reading the look keys of interface files: fonts, text layout, colours, images, table and window sizes.
#include "Look.h"

#include <cstdio>
#include <set>

namespace ui {

namespace {

// Copies the keys present in a dictionary over a look the caller has already filled, so a missing
// key keeps the value that was there. Small readers each handle one kind of value; those that can
// refuse one return false and, when the caller passed an error string, leave a message in it. The
// two entry points, for views and for windows, stop at the first refusal. Fields read before it
// stay written, so a refused look is partly updated.
std::string textOf(const core::Dict& d, const char* key, const std::string& fallback) {
  const core::Value* v = d.find(key);
  return v ? v->stringValue() : fallback;
}

// One of the allowed words, or a message naming the key and the value.
bool word(const core::Dict& d, const char* key, const std::set<std::string>& allowed, std::string* out,
          std::string* error) {
  const core::Value* v = d.find(key);
  if (!v) return true;
  std::string s = v->stringValue();
  if (!allowed.count(s)) {
    if (error) *error = std::string(key) + " \"" + s + "\" is not known";
    return false;
  }
  *out = s;
  return true;
}

// Cannot fail, so a caller that needs a range checks it afterwards, as readLook does for FontSize.
void number(const core::Dict& d, const char* key, double* out) {
  if (const core::Value* v = d.find(key)) *out = v->doubleValue();
}

void flag(const core::Dict& d, const char* key, bool* out) {
  if (const core::Value* v = d.find(key)) *out = v->boolValue();
}

bool colour(const core::Dict& d, const char* key, Colour* out, std::string* error) {
  const core::Value* v = d.find(key);
  if (!v) return true;
  if (parseColour(v->stringValue(), out)) return true;
  if (error) *error = std::string(key) + " \"" + v->stringValue() + "\" is not a colour";
  return false;
}

bool size(const core::Dict& d, const char* key, double* w, double* h, std::string* error) {
  const core::Value* v = d.find(key);
  if (!v) return true;
  // Both numbers must be there and neither negative: "300 200" passes, "300" and "300 -1" do not.
  // sscanf stores as it parses, so a refused value may already have changed w or h.
  if (std::sscanf(v->stringValue().c_str(), "%lf %lf", w, h) == 2 && *w >= 0 && *h >= 0) return true;
  if (error) *error = std::string(key) + " \"" + v->stringValue() + "\" is not \"width height\"";
  return false;
}

}  // namespace

double fontSizeFor(const std::string& controlSize) {
  if (controlSize == "small") return 11;
  if (controlSize == "mini") return 9;
  return 13;
}

bool parseColour(const std::string& s, Colour* c) {
  unsigned r, g, b, a = 255;
  int used = 0;
  if (!s.empty() && s[0] == '#') {
    // The length picks the form, and six digits keep the alpha of 255 set above. "#ff800080" gives
    // red 1, green 128/255, blue 0 and alpha 128/255.
    if ((s.size() == 7 && std::sscanf(s.c_str(), "#%2x%2x%2x%n", &r, &g, &b, &used) == 3) ||
        (s.size() == 9 && std::sscanf(s.c_str(), "#%2x%2x%2x%2x%n", &r, &g, &b, &a, &used) == 4)) {
      // A %2x is content with one digit, so the count of characters read must match too: "#12345g"
      // yields three numbers but stops after 6 of 7 characters.
      if (static_cast<size_t>(used) != s.size()) return false;
      *c = {r / 255.0, g / 255.0, b / 255.0, a / 255.0, true};
      return true;
    }
    return false;
  }
  double x[4] = {0, 0, 0, 1};
  int n = std::sscanf(s.c_str(), "%lf %lf %lf %lf", &x[0], &x[1], &x[2], &x[3]);
  // The fourth number may be missing and then stays 1, opaque. Empty text makes sscanf return a
  // negative count, which is refused here as well.
  if (n < 3) return false;
  for (double v : x)
    if (v < 0 || v > 1) return false;
  *c = {x[0], x[1], x[2], x[3], true};
  return true;
}

bool readLook(const core::Dict& d, Look* look, std::string* error) {
  look->fontFamily = textOf(d, "Font", look->fontFamily);
  number(d, "FontSize", &look->fontSize);
  if (look->fontSize < 0 || look->fontSize > 200) {
    if (error) *error = "FontSize is out of range";
    return false;
  }
  // The look holds a flag where the file has a word, so the present flag is turned into its word
  // first; without the key it converts back unchanged.
  std::string weight = look->bold ? "bold" : "regular";
  if (!word(d, "FontWeight", {"regular", "bold"}, &weight, error)) return false;
  look->bold = weight == "bold";
  if (!word(d, "ControlSize", {"regular", "small", "mini"}, &look->controlSize, error)) return false;
  if (!word(d, "Alignment", {"left", "center", "right", "natural"}, &look->alignment, error)) return false;
  flag(d, "Wraps", &look->wraps);
  if (!colour(d, "TextColor", &look->textColor, error) || !colour(d, "FillColor", &look->fillColor, error))
    return false;
  look->image = textOf(d, "Image", look->image);
  if (!word(d, "ImagePosition", {"only", "above", "left", "none"}, &look->imagePosition, error)) return false;
  if (!word(d, "Border", {"default", "none", "line", "bezel"}, &look->border, error)) return false;
  if (!word(d, "Scrollers", {"vertical", "horizontal", "both", "none"}, &look->scrollers, error))
    return false;
  flag(d, "HeaderVisible", &look->headerVisible);
  number(d, "RowHeight", &look->rowHeight);
  flag(d, "Striped", &look->striped);
  if (!word(d, "ColumnResizing", {"none", "last", "uniform"}, &look->columnResizing, error)) return false;
  number(d, "Width", &look->columnWidth);
  number(d, "MinWidth", &look->minWidth);
  number(d, "MaxWidth", &look->maxWidth);
  flag(d, "Resizable", &look->resizable);
  return true;
}

bool readWindowLook(const core::Dict& d, WindowLook* look, std::string* error) {
  if (!size(d, "MinSize", &look->minWidth, &look->minHeight, error) ||
      !size(d, "MaxSize", &look->maxWidth, &look->maxHeight, error))
    return false;
  flag(d, "Resizable", &look->resizable);
  // A maximum of 0 means no limit and is not compared. The test sees the final values, so a
  // minimum width of 300 already in the look refuses a MaxSize of "200 400".
  if (look->maxWidth > 0 && look->maxWidth < look->minWidth) {
    if (error) *error = "MaxSize is below MinSize";
    return false;
  }
  return true;
}

}  // namespace ui
