// A TWAIN 2 source manager as Linux applications load it: DSM_Entry is its one export, sources are found
// under its folder, entry points handed over, notices routed to the application.
//
// An application loads this library with dlopen(RTLD_LOCAL), so nothing it exports reaches the sources'
// global look-up: a source reaches the manager only through the entry point handed to it.
#include <dlfcn.h>
#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "twain/twain.h"

namespace {

// The folder searched for sources; SUITE_TWAIN_SOURCES replaces it.
constexpr const char* kDefaultSourceFolder = "/usr/local/lib/twain";

// One block of the manager's memory: the handle is the header, not the bytes, so that a block freed or
// read as if it were plain heap memory shows at once under the sanitizers.
struct Block {
  std::uint32_t magic;
  std::uint32_t size;
  alignas(std::max_align_t) unsigned char bytes[1];
};
constexpr std::uint32_t kBlockMagic = 0x4D535754;  // "TWSM"

Block* AsBlock(TW_HANDLE handle) {
  auto* block = static_cast<Block*>(handle);
  return block != nullptr && block->magic == kBlockMagic ? block : nullptr;
}

TW_HANDLE MemAllocate(TW_UINT32 size) {
  void* raw = std::calloc(1, offsetof(Block, bytes) + (size ? size : 1));
  if (raw == nullptr) return nullptr;
  auto* block = static_cast<Block*>(raw);
  block->magic = kBlockMagic;
  block->size = size;
  return block;
}

void MemFree(TW_HANDLE handle) {
  if (Block* block = AsBlock(handle)) {
    block->magic = 0;
    std::free(block);
  }
}

TW_MEMREF MemLock(TW_HANDLE handle) {
  Block* block = AsBlock(handle);
  return block != nullptr ? block->bytes : nullptr;
}

void MemUnlock(TW_HANDLE) {}

// A source found under the folder, with the identity it answered.
struct Listed {
  std::string path;
  TW_IDENTITY identity;
};

// A source one application opened.
struct OpenSource {
  void* library = nullptr;
  DSENTRYPROC entry = nullptr;
  TW_IDENTITY identity{};
  TWAINCALLBACKPROC callback = nullptr;
  std::deque<TW_UINT16> pending;  // notices for an application that polls
};

// Guards the notices pending for polling applications.
std::mutex g_pendingLock;

// An application between MSG_OPENDSM and MSG_CLOSEDSM.
struct Application {
  TW_IDENTITY identity{};
  std::vector<Listed> listed;
  std::size_t next = 0;
  std::map<TW_UINT32, OpenSource> sources;  // by the source's id
};

std::map<TW_UINT32, Application> g_applications;
TW_UINT32 g_nextId = 1;
TW_UINT16 g_condition = TWCC_SUCCESS;

TW_UINT16 Fail(TW_UINT16 condition) {
  g_condition = condition;
  return TWRC_FAILURE;
}

TW_UINT16 ManagerEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data);

TW_ENTRYPOINT EntryPoint() {
  return TW_ENTRYPOINT{sizeof(TW_ENTRYPOINT), ManagerEntry, MemAllocate, MemFree, MemLock, MemUnlock};
}

std::vector<std::string>* g_found = nullptr;

int Visit(const char* path, const struct stat* info, int type, struct FTW* where) {
  // Regular files whose own name holds ".ds"; links are neither followed nor taken.
  if (type == FTW_F && S_ISREG(info->st_mode) && std::strstr(path + where->base, ".ds") != nullptr)
    g_found->push_back(path);
  return 0;
}

std::vector<std::string> FindSourceFiles() {
  const char* folder = std::getenv("SUITE_TWAIN_SOURCES");
  std::vector<std::string> found;
  g_found = &found;
  nftw(folder && *folder ? folder : kDefaultSourceFolder, Visit, 16, FTW_PHYS);
  g_found = nullptr;
  std::sort(found.begin(), found.end());
  return found;
}

// Loads a source library and finds its entry; null when it is none.
void* LoadSource(const std::string& path, DSENTRYPROC& entry) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  entry = reinterpret_cast<DSENTRYPROC>(dlsym(library, "DS_Entry"));
  if (entry == nullptr) {
    dlclose(library);
    return nullptr;
  }
  return library;
}

// Asks every source under the folder for its identity, unloading each again.
std::vector<Listed> ListSources(TW_IDENTITY* app) {
  std::vector<Listed> listed;
  for (const std::string& path : FindSourceFiles()) {
    DSENTRYPROC entry = nullptr;
    void* library = LoadSource(path, entry);
    if (library == nullptr) continue;
    TW_IDENTITY identity{};
    if (entry(app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) == TWRC_SUCCESS) {
      identity.Id = 0;  // assigned when opened
      listed.push_back({path, identity});
    }
    dlclose(library);
  }
  return listed;
}

TW_UINT16 OpenDS(Application& app, TW_IDENTITY* wanted) {
  if (wanted == nullptr) return Fail(TWCC_BADVALUE);
  if (app.listed.empty()) app.listed = ListSources(&app.identity);
  const Listed* chosen = nullptr;
  for (const Listed& l : app.listed)
    if (wanted->ProductName[0] == '\0' ||
        std::strncmp(l.identity.ProductName, wanted->ProductName, sizeof wanted->ProductName) == 0) {
      chosen = &l;
      break;
    }
  if (chosen == nullptr) return Fail(TWCC_NODS);
  OpenSource source;
  source.library = LoadSource(chosen->path, source.entry);
  if (source.library == nullptr) return Fail(TWCC_NODS);
  TW_IDENTITY identity = chosen->identity;
  identity.Id = g_nextId++;
  if (identity.SupportedGroups & DF_DS2) {
    TW_ENTRYPOINT ep = EntryPoint();
    source.entry(&app.identity, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep);
  }
  TW_UINT16 rc = source.entry(&app.identity, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
  if (rc != TWRC_SUCCESS) {
    TW_STATUS status{};
    source.entry(&app.identity, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    dlclose(source.library);
    g_condition = status.ConditionCode;
    return rc;
  }
  source.identity = identity;
  *wanted = identity;
  app.sources[identity.Id] = source;
  return TWRC_SUCCESS;
}

TW_UINT16 CloseDS(Application& app, TW_IDENTITY* which) {
  if (which == nullptr) return Fail(TWCC_BADVALUE);
  auto it = app.sources.find(which->Id);
  if (it == app.sources.end()) return Fail(TWCC_BADDEST);
  TW_UINT16 rc = it->second.entry(&app.identity, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, which);
  if (rc != TWRC_SUCCESS) return rc;
  dlclose(it->second.library);
  app.sources.erase(it);
  return TWRC_SUCCESS;
}

// The application's requests to the manager itself (no destination).
TW_UINT16 ToManager(Application& app, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (dat == DAT_ENTRYPOINT) {
    auto* ep = static_cast<TW_ENTRYPOINT*>(data);
    if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
    if (ep == nullptr || ep->Size < sizeof(TW_ENTRYPOINT)) return Fail(TWCC_BADVALUE);
    *ep = EntryPoint();
    return TWRC_SUCCESS;
  }
  if (dat == DAT_STATUS) {
    if (msg != MSG_GET || data == nullptr) return Fail(TWCC_BADPROTOCOL);
    auto* status = static_cast<TW_STATUS*>(data);
    status->ConditionCode = g_condition;
    status->Reserved = 0;
    g_condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (dat != DAT_IDENTITY) return Fail(TWCC_BADPROTOCOL);
  auto* identity = static_cast<TW_IDENTITY*>(data);
  switch (msg) {
    case MSG_GETFIRST:
      app.listed = ListSources(&app.identity);
      app.next = 0;
      [[fallthrough]];
    case MSG_GETNEXT:
      if (identity == nullptr) return Fail(TWCC_BADVALUE);
      if (app.next >= app.listed.size()) return TWRC_ENDOFLIST;
      *identity = app.listed[app.next++].identity;
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
    case MSG_USERSELECT:  // no selection dialog: the first source
      if (identity == nullptr) return Fail(TWCC_BADVALUE);
      if (app.listed.empty()) app.listed = ListSources(&app.identity);
      if (app.listed.empty()) return Fail(TWCC_NODS);
      *identity = app.listed.front().identity;
      return TWRC_SUCCESS;
    case MSG_OPENDS:
      return OpenDS(app, identity);
    case MSG_CLOSEDS:
      return CloseDS(app, identity);
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

// The application's requests to one of its sources.
TW_UINT16 ToSource(Application& app, OpenSource& source, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF data) {
  if (dg == DG_CONTROL && (dat == DAT_CALLBACK || dat == DAT_CALLBACK2)) {
    if (msg != MSG_REGISTER_CALLBACK || data == nullptr) return Fail(TWCC_BADPROTOCOL);
    TW_MEMREF proc = dat == DAT_CALLBACK ? static_cast<TW_CALLBACK*>(data)->CallBackProc
                                         : static_cast<TW_CALLBACK2*>(data)->CallBackProc;
    source.callback = reinterpret_cast<TWAINCALLBACKPROC>(proc);
    return TWRC_SUCCESS;
  }
  TW_UINT16 rc = source.entry(&app.identity, dg, dat, msg, data);
  // An application without a callback takes its source's notices in its event loop (a source may
  // send them from a thread of its own).
  std::lock_guard lock(g_pendingLock);
  if (dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT && rc == TWRC_NOTDSEVENT && data &&
      !source.pending.empty()) {
    static_cast<TW_EVENT*>(data)->TWMessage = source.pending.front();
    source.pending.pop_front();
    return TWRC_DSEVENT;
  }
  return rc;
}

// A source's notice to its application.
TW_UINT16 FromSource(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT16 msg) {
  for (auto& [appId, app] : g_applications) {
    auto it = app.sources.find(origin->Id);
    if (it == app.sources.end()) continue;
    if (dest != nullptr && dest->Id != appId) return Fail(TWCC_BADDEST);
    OpenSource& source = it->second;
    if (source.callback != nullptr)
      return source.callback(&source.identity, &app.identity, DG_CONTROL, DAT_NULL, msg, nullptr);
    std::lock_guard lock(g_pendingLock);
    source.pending.push_back(msg);
    return TWRC_SUCCESS;
  }
  return Fail(TWCC_BADDEST);
}

bool IsOpenSource(const TW_IDENTITY* who) {
  for (auto& [appId, app] : g_applications)
    if (app.sources.count(who->Id)) return true;
  return false;
}

TW_UINT16 ManagerEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data) {
  if (origin == nullptr) return Fail(TWCC_BADVALUE);
  const TW_UINT32 group = dg & DG_MASK;
  if (IsOpenSource(origin) && group == DG_CONTROL) {
    if (dat == DAT_NULL) return FromSource(origin, dest, msg);
    if (dat == DAT_CALLBACK && msg == MSG_INVOKE_CALLBACK && data != nullptr)
      return FromSource(origin, dest, static_cast<TW_UINT16>(static_cast<TW_CALLBACK*>(data)->Message));
    return Fail(TWCC_BADPROTOCOL);
  }
  if (group == DG_CONTROL && dat == DAT_PARENT) {
    if (msg == MSG_OPENDSM) {
      if (origin->Id != 0 && g_applications.count(origin->Id)) return Fail(TWCC_SEQERROR);
      origin->Id = g_nextId++;
      if (origin->SupportedGroups & DF_APP2) origin->SupportedGroups |= DF_DSM2;
      g_applications[origin->Id].identity = *origin;
      return TWRC_SUCCESS;
    }
    if (msg == MSG_CLOSEDSM) {
      auto it = g_applications.find(origin->Id);
      if (it == g_applications.end() || !it->second.sources.empty()) return Fail(TWCC_SEQERROR);
      g_applications.erase(it);
      return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
  }
  auto app = g_applications.find(origin->Id);
  if (app == g_applications.end()) return Fail(TWCC_SEQERROR);
  if (dest == nullptr) {
    if (group != DG_CONTROL) return Fail(TWCC_BADPROTOCOL);
    return ToManager(app->second, dat, msg, data);
  }
  auto source = app->second.sources.find(dest->Id);
  if (source == app->second.sources.end()) return Fail(TWCC_BADDEST);
  return ToSource(app->second, source->second, dg, dat, msg, data);
}

}  // namespace

// The manager's one export: every request of the applications and their sources.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest,
                                                                      TW_UINT32 dg, TW_UINT16 dat,
                                                                      TW_UINT16 msg, TW_MEMREF data) {
  return ManagerEntry(origin, dest, dg, dat, msg, data);
}
