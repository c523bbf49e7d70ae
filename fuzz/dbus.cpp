// The D-Bus message reader (what the session bus sends the Secret Service client): any bytes are
// refused or read without reading past them, and a message read, written again and read back is
// the same message.
#include <cstdlib>
#include <string>

#include "sys/dbus_posix.hpp"

namespace {

using tavro::sys::dbus::Message;
using tavro::sys::dbus::Value;

bool same(const Value& a, const Value& b) {
  if (a.sig != b.sig || a.num != b.num || a.str != b.str || a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (!same(a.items[i], b.items[i])) return false;
  return true;
}

bool same(const Message& a, const Message& b) {
  if (a.type != b.type || a.serial != b.serial || a.replySerial != b.replySerial || a.path != b.path ||
      a.interface != b.interface || a.member != b.member || a.errorName != b.errorName ||
      a.destination != b.destination || a.body.size() != b.body.size())
    return false;
  for (size_t i = 0; i < a.body.size(); ++i)
    if (!same(a.body[i], b.body[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto length = tavro::sys::dbus::encodedLength(bytes);
  auto message = tavro::sys::dbus::decode(bytes);
  if (message && (!length || *length > size)) std::abort();
  if (!message) return 0;
  auto again = tavro::sys::dbus::decode(tavro::sys::dbus::encode(*message, message->serial));
  if (!again || !same(*message, *again)) std::abort();
  return 0;
}
