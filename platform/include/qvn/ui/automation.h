// Automation between processes: classes registered under a ProgID and a class
// id in the settings database, objects that publish members by name and
// dispatch id, and proxies that call them late-bound.
//
// A client creates an object by ProgID: the registered program is started
// with "-Embedding" (an argument vector, never a shell), the client waits
// (bounded) until that process offers the class on the session bus, and gets
// a proxy. Members are found by name without regard to ASCII case, or by
// dispatch id; values are 32-bit integers, booleans (true is -1 as an
// integer) and CP932 strings. Every failure, a lost server included, raises
// AutomationError at the client; nothing waits without a bound. Releasing the
// proxy, or the client's end (its bus connection gone, however it ended),
// releases the object; a server whose last object is released ends, and so
// does one that no client calls within kAutomationTimeoutMs of its offer.
//
// On the bus (for shells: busctl, gdbus): the server's name is
// "org.halvernbrastel.Qvn.P<pid>"; at "/automation" the interface
// "org.halvernbrastel.Qvn.ClassFactory" has CreateInstance(s clsid) -> o
// (released also when the caller leaves the bus) and
// CreateDetachedInstance(s clsid) -> o (released only by Release, for shells);
// each object has "org.halvernbrastel.Qvn.Automation" with
// GetIdOfName(s) -> i, Invoke(i dispid, s name, i kind, av args) -> av
// (kind 1 method, 2 get, 4 put; a non-empty name wins over the id; strings
// travel as UTF-8; no value is an empty array) and Release().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qvn/export.h"

namespace qvn {

// Bound of the wait for a started server and of each call.
constexpr int kAutomationTimeoutMs = 30000;

class QVN_EXPORT AutomationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No value, a 32-bit integer, a boolean, or a CP932 string.
using AutoValue = std::variant<std::monostate, int32_t, bool, std::string>;

// Conversions as late-bound callers expect them; AutomationError when the
// value does not convert (an empty value converts to 0, false, "").
QVN_EXPORT int32_t AutoToInt(const AutoValue& v);    // true gives -1; a string must be a decimal number
QVN_EXPORT bool AutoToBool(const AutoValue& v);      // nonzero is true
QVN_EXPORT std::string AutoToString(const AutoValue& v);

enum class InvokeKind : int32_t { Method = 1, PropertyGet = 2, PropertyPut = 4 };

// ---- Registration ---------------------------------------------------------

struct AutomationClass {
  std::string progId;       // "Lorvex4.Lorvex4"
  std::string clsid;        // "{B90EF340-...}"
  std::string description;  // CP932
};

// Writes the class's keys under the classes root: <ProgID> (the description)
// with "Clsid"; "CLSID\<clsid>" (the description) with "ProgID" and
// "LocalServer32" (the program's path, CP932). False when the database
// cannot be written or a name is empty.
QVN_EXPORT bool RegisterAutomationClass(const AutomationClass& cls, std::string_view programPathSjis);
// Deletes those keys; true also when they were not there.
QVN_EXPORT bool UnregisterAutomationClass(const AutomationClass& cls);

// What a command line asks of a program's automation support: a parameter
// made of "-" or "/" and one of the words (compared without regard to case).
enum class AutomationSwitch { None, RegServer, UnregServer, Embedding };
QVN_EXPORT AutomationSwitch FindAutomationSwitch(const std::vector<std::string>& args);

// ---- Server side ----------------------------------------------------------

// One object type for every automation server: members by name and id.
class QVN_EXPORT AutomationObject {
 public:
  using Getter = std::function<AutoValue()>;
  using Putter = std::function<void(const AutoValue&)>;
  using Method = std::function<AutoValue(const std::vector<AutoValue>&)>;

  AutomationObject();
  virtual ~AutomationObject();
  AutomationObject(const AutomationObject&) = delete;
  AutomationObject& operator=(const AutomationObject&) = delete;

  // A property (put may be empty: read-only) or a method.
  void addProperty(std::string_view name, int32_t dispid, Getter get, Putter put = nullptr);
  void addMethod(std::string_view name, int32_t dispid, Method method);

  // -1 for an unknown name.
  int32_t idOfName(std::string_view name) const;
  // Runs a member. A method call without arguments on a property answers the
  // property's value. AutomationError for an unknown member, a wrong use or
  // argument count, or when the member itself throws.
  AutoValue invoke(int32_t dispid, InvokeKind kind, const std::vector<AutoValue>& args);

 private:
  struct Members;
  std::unique_ptr<Members> members_;
};

using AutomationFactory = std::function<std::unique_ptr<AutomationObject>()>;

// Offers the class on the bus. Single use: the process hands out one object
// only (each client's object gets a process of its own). False without a bus.
QVN_EXPORT bool OfferAutomationClass(std::string_view clsid, AutomationFactory factory, bool singleUse);
// Run when the last object handed out is released (by its client or by the
// client's end; objects of clients still on the bus stay), and when no
// object was asked for within kAutomationTimeoutMs of the first offer; by
// default the application's event loop ends.
QVN_EXPORT void SetAutomationLastReleaseHandler(std::function<void()> handler);
// Objects handed out and not yet released.
QVN_EXPORT size_t AutomationObjectCount();

// ---- Client side ----------------------------------------------------------

class QVN_EXPORT AutomationProxy {
 public:
  // Creates an object of the class registered under the ProgID (CP932).
  // Throws AutomationError.
  static std::unique_ptr<AutomationProxy> Create(std::string_view progIdSjis,
                                                 int timeoutMs = kAutomationTimeoutMs);
  ~AutomationProxy();  // releases the object
  AutomationProxy(const AutomationProxy&) = delete;
  AutomationProxy& operator=(const AutomationProxy&) = delete;

  int32_t idOfName(std::string_view name);
  AutoValue invoke(int32_t dispid, InvokeKind kind, const std::vector<AutoValue>& args = {});
  AutoValue get(std::string_view name);
  void put(std::string_view name, const AutoValue& value);
  AutoValue call(std::string_view name, const std::vector<AutoValue>& args = {});
  // Releases the object now; later calls raise AutomationError.
  void release();
  int32_t serverProcess() const { return pid_; }
  // The bound of each later call (kAutomationTimeoutMs unless set).
  void setCallTimeout(int ms) { callTimeoutMs_ = ms > 0 ? ms : kAutomationTimeoutMs; }

 private:
  AutomationProxy(int32_t pid, std::string peer, std::string path) : pid_(pid), peer_(std::move(peer)), path_(std::move(path)) {}
  AutoValue invokeRaw(int32_t dispid, std::string_view name, InvokeKind kind, const std::vector<AutoValue>& args);
  int32_t pid_;
  std::string peer_;
  std::string path_;
  bool released_ = false;
  int callTimeoutMs_ = kAutomationTimeoutMs;
};

}  // namespace qvn
