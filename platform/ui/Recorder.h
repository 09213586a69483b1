// The drawing recorder: what each window last drew, kept as plain operations for tests and back ends.
#pragma once

#include <string>
#include <vector>

#include "Geometry.h"

namespace ui {

// One recorded drawing operation of a view.
struct DrawOp {
  std::string view;  // outlet name or control ID of the view that drew it
  std::string kind;  // the view's kind: "button", "text", "progress", "row", ...
  Rect frame;        // in the window's content coordinates
  std::string text;  // visible text (masked for secure fields)
  double value = 0;  // bar value, check state, selected flag
  bool enabled = true;
  bool operator==(const DrawOp&) const = default;
};

// Collects the operations of one window's redraw.
class Recorder {
 public:
  // Adds one operation.
  void add(DrawOp op) { m_ops.push_back(std::move(op)); }
  // Forgets what was drawn before a full redraw.
  void clear() { m_ops.clear(); }
  // The operations in drawing order.
  const std::vector<DrawOp>& ops() const { return m_ops; }

 private:
  std::vector<DrawOp> m_ops;
};

}  // namespace ui
