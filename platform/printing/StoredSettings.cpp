// Each queue's last print settings as one dictionary of texts in the print dialog's preferences domain.
#include "printing/StoredSettings.h"

#include "core/defaults.h"

namespace printing {
namespace {

// Keeps the settings under one key, as a dictionary from queue name to that queue's own dictionary
// of texts. Restoring merges a queue's entries into the settings it is given, and storing replaces
// that queue's entry as a whole. Both open the domain anew on each call and share no state beyond
// it.
const char kKey[] = "PrintSettings";

}  // namespace

void restoreStoredSettings(const std::string& queue, PMPrintSettings& settings, const std::string& folder) {
  core::PreferencesDomain domain(kPrintDialogPreferences, folder);
  const core::Value all = domain.objectForKey(kKey);
  const core::Dict* queues = all.dict();
  const core::Value* mine = queues ? queues->find(queue) : nullptr;
  if (!mine || !mine->dict()) return;
  for (const auto& [key, value] : *mine->dict())
    if (value.isString()) settings.set(key, value.stringValue());
}

Status storeSettings(const std::string& queue, const PMPrintSettings& settings, const std::string& folder) {
  core::PreferencesDomain domain(kPrintDialogPreferences, folder);
  core::Value all = domain.objectForKey(kKey);
  // Starts from the stored dictionary so that the other queues keep their entries; a missing or
  // misshapen value counts as empty.
  core::Dict queues = all.dict() ? *all.dict() : core::Dict();
  core::Dict mine;
  for (const auto& [key, value] : settings.values()) mine.set(key, core::Value(value));
  queues.set(queue, core::Value(std::move(mine)));
  std::string error;
  if (!domain.setObject(core::Value(std::move(queues)), kKey, &error))
    return Status::failure("cannot store the print settings of " + queue + ": " + error);
  return {};
}

}  // namespace printing
