// The renderer's own painters, for every view kind from the engine's state alone.
#pragma once

#include <string>

#include "render/Render.h"
#include "render/Text.h"
#include "render/Theme.h"

namespace render {

// Registers the built-in painters (once, before any other registration).
void registerBuiltinPainters();
// Adds a built-in painter (under the registry's first use; others call registerPainter).
void addBuiltinPainter(const std::string& kind, Painter painter);
void addBuiltinOverlay(const std::string& kind, Painter painter);
// The text style of a view: its look, at the kind's default alignment.
TextStyle textStyleOf(const ui::View& v, Align fallback = Align::Left);
// The control state a view paints in: enabled, focused, the default button.
theme::State stateOf(const PaintContext& pc);
// The text a secure field shows for its value: one bullet per character.
std::string bullets(const std::string& text);

}  // namespace render
