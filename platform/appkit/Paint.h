// The AppKit façade's painters: what the renderer draws from the façade's own view state.
#pragma once

namespace appkit {

// Registers the façade's painters with the renderer (once; windows do it as they are made).
void registerPainters();

}  // namespace appkit
