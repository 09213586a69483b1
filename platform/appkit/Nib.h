// Interface files: our declarative windows, menus and objects, loaded by name and connected to an owner.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appkit/Menu.h"
#include "appkit/Object.h"
#include "core/bundle.h"
#include "core/value.h"

namespace appkit {

class NSWindow;
class NSView;

// What an interface file made besides the windows, kept alive with them.
struct LoadedObjects {
  std::vector<std::unique_ptr<NSWindow>> windows;
  // Top-level views outside any window (a print dialog's pane view), in file order.
  std::vector<std::unique_ptr<NSView>> views;
  std::vector<std::unique_ptr<NSMenu>> menus;
  std::vector<std::unique_ptr<NSObject>> objects;
};

// Where the loader connects the outlets and actions of an interface file.
class NibOwner : public NSResponder {
 public:
  // Registers an outlet: the loader sets the slot to the object of that name (of type T).
  template <typename T>
  void outlet(const std::string& name, T*& slot) {
    m_outlets[name] = [&slot](NSObject* o) {
      slot = dynamic_cast<T*>(o);
      return slot != nullptr;
    };
  }
  // Connects one outlet; false when the owner has no outlet of that name or the type differs.
  bool connectOutlet(const std::string& name, NSObject* object);
  bool hasOutlet(const std::string& name) const { return m_outlets.count(name) != 0; }
  // Forgets an outlet a base class registered that a subclass's interface file names otherwise.
  void removeOutlet(const std::string& name) { m_outlets.erase(name); }
  std::vector<std::string> outletNames() const;
  // Called once the file's objects exist and are connected, before any of them awakes.
  virtual void nibLoaded(LoadedObjects&) {}
  // Called once every outlet and action of the file is connected.
  virtual void awakeFromNib() {}

 private:
  std::map<std::string, std::function<bool(NSObject*)>> m_outlets;
};

// Makes an object of a class named in an interface file (the application's own classes).
using ObjectFactory = std::function<std::unique_ptr<NSObject>()>;
// Registers a class by name; the façade's own view and formatter classes are built in.
void registerClass(const std::string& name, ObjectFactory f);
// Registers a class for as long as this object lives, then restores the earlier factory of that name
// (or none): a plug-in's classes must not outlive the plug-in's code.
class ScopedClassRegistration {
 public:
  ScopedClassRegistration(std::string name, ObjectFactory f);
  ~ScopedClassRegistration();
  ScopedClassRegistration(const ScopedClassRegistration&) = delete;
  ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

 private:
  std::string m_name;
  ObjectFactory m_previous;
};
// An object of the named class, or null when no such class is known.
std::unique_ptr<NSObject> makeObject(const std::string& className);

// Loads the interface file "<name>.ui" of the main bundle's resources, connects it to the owner
// and awakes it; false with a message when the file is missing or does not fit the owner.
bool loadNib(const std::string& name, NibOwner& owner, LoadedObjects& out, std::string* error);
// The same for the interface file "<name>.ui" of a given bundle (a plug-in's own).
bool loadNibFromBundle(const core::Bundle& bundle, const std::string& name, NibOwner& owner,
                       LoadedObjects& out, std::string* error);
// The same for an interface already read.
bool loadNibFromValue(const core::Value& file, const std::string& name, NibOwner& owner, LoadedObjects& out,
                      std::string* error);

}  // namespace appkit
