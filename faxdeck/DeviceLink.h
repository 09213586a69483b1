// faxdeck's form of the device link: how its network transport resolves, waits and gives up.
#pragma once

#include "link/NetPrinter.h"

namespace faxdeck {

// The network transport's settings in faxdeck: a "_pdl-datastream._tcp" service in "local.", a 1 s
// resolve, a 10 s wait that ends early at two addresses, every address tried (no family test), waits
// of 35 s that retry, and a whole transfer closed after 60 wall-clock seconds.
model::NetPrinter::Options netPrinterOptions();

// Switches the plug-in's copy of the model to faxdeck's forms (once, at load): the network
// transport's settings, the entries' keys, labels and limits, and the trace of device records read.
void useFaxdeckVariants();

}  // namespace faxdeck
