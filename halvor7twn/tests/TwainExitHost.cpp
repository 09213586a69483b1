// An application that ends without closing its source: it opens the data source through the source
// manager, enables it, takes the transfer-ready notice and returns from main with the page ready.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "twain/twain.h"

namespace {
bool g_ready = false;
TW_UINT16 OnNotice(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
  if (msg == MSG_XFERREADY) g_ready = true;
  return TWRC_SUCCESS;
}
}  // namespace

// Usage: twain_exit_host MANAGER FOLDER; 0 when the notice came (and the process then ended cleanly).
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  setenv("SUITE_TWAIN_SOURCES", argv[2], 1);
  void* manager = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto dsm = manager ? reinterpret_cast<DSMENTRYPROC>(dlsym(manager, "DSM_Entry")) : nullptr;
  if (dsm == nullptr) return 3;
  TW_IDENTITY app{}, source{};
  app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  if (dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS) return 4;
  if (dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) return 5;
  TW_CALLBACK callback{};
  callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&OnNotice);
  if (dsm(&app, &source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback) != TWRC_SUCCESS)
    return 6;
  TW_USERINTERFACE ui{};
  if (dsm(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) return 7;
  std::puts(g_ready ? "ready" : "no notice");
  return g_ready ? 0 : 8;  // neither disabled, closed nor unloaded
}
