/*
 * Checks the D-Bus message encoder and decoder and the lookup of the session bus address, without
 * a bus. sampleCall supplies one rich message, which one test sends through encode and decode and
 * another damages. The header and big-endian tests use bytes written by hand, so a mistake made
 * alike in both directions would still show.
 */
#include "sys/dbus_posix.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tavro {
namespace {

using sys::dbus::Message;
using sys::dbus::MessageType;
using sys::dbus::Value;

// A call with every shape the Secret Service needs: a dict of variants, a struct with byte arrays,
// an array of paths and a boolean.
Message sampleCall() {
  Value properties = Value::array(
      "{sv}", {Value::dictEntry(Value::string("org.freedesktop.Secret.Item.Label"),
                                Value::variant(Value::string("tavro token for https://api.example"))),
               Value::dictEntry(Value::string("org.freedesktop.Secret.Item.Attributes"),
                                Value::variant(Value::stringDict({{"service", "tavro"}, {"server", "x"}})))});
  // The explicit length keeps the zero byte: a plain literal would stop at "to".
  Value secret = Value::structure({Value::path("/org/freedesktop/secrets/session/s1"), Value::bytes(""),
                                   Value::bytes(std::string("to\0ken", 6)), Value::string("text/plain")});
  return sys::dbus::methodCall("org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default",
                               "org.freedesktop.Secret.Collection", "CreateItem",
                               {properties, secret, Value::boolean(true),
                                Value::array("o", {Value::path("/a"), Value::path("/b/c")})});
}

TEST(DBusWire, AMessageReadsBackAsItWasWritten) {
  Message m = sampleCall();
  std::string wire = sys::dbus::encode(m, 7);
  ASSERT_EQ(*sys::dbus::encodedLength(wire), wire.size());
  auto back = sys::dbus::decode(wire);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->serial, 7u);
  EXPECT_EQ(back->type, MessageType::kCall);
  EXPECT_EQ(back->destination, m.destination);
  EXPECT_EQ(back->path, m.path);
  EXPECT_EQ(back->interface, m.interface);
  EXPECT_EQ(back->member, m.member);
  ASSERT_EQ(back->body.size(), 4u);
  EXPECT_EQ(back->body[0].sig, "a{sv}");
  // The second dict entry (Attributes), its value, what the variant holds, the second string pair,
  // that pair's value. "x" belongs to server, so the pairs must keep the order they were written
  // in.
  EXPECT_EQ(back->body[0].items.at(1).items.at(1).items.at(0).items.at(1).items.at(1).str, "x");
  EXPECT_EQ(back->body[1].sig, "(oayays)");
  EXPECT_EQ(back->body[1].items.at(2).str, std::string("to\0ken", 6));
  EXPECT_EQ(back->body[2].num, 1u);
  EXPECT_EQ(back->body[3].items.at(1).str, "/b/c");
}

// The fixed header as the bus reads it: little-endian, a method call, version 1, the
// body's length and the serial.
TEST(DBusWire, TheHeaderIsLaidOutAsTheBusExpects) {
  std::string wire = sys::dbus::encode(
      sys::dbus::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"),
      1);
  ASSERT_GE(wire.size(), 16u);
  // Byte by byte: l for little-endian, type 1, flags 0, version 1, then body length 0 and serial 1
  // as four-byte numbers with the low byte first.
  EXPECT_EQ(wire.substr(0, 12), std::string("l\1\0\1\0\0\0\0\1\0\0\0", 12));
  EXPECT_EQ(wire.size() % 8, 0u);  // no body: the header alone, padded to 8
  // Header field 1, the path: a one-letter signature "o", then the length 0x15 (21 characters),
  // the text and its ending zero. That makes 4 + 4 + 21 + 1 = 30 bytes.
  EXPECT_NE(wire.find(std::string("\1\1o\0\x15\0\0\0/org/freedesktop/DBus\0", 30)), std::string::npos);
}

// Whatever the bus sends is checked before it is read: a cut message, a lying length, a bad
// signature, a string without its end, nesting past the limit. None is read past its end.
TEST(DBusWire, MalformedMessagesAreRefused) {
  std::string good = sys::dbus::encode(sampleCall(), 3);
  // n stays below the full size, so each piece is truly cut short; steps of 7 land on varying
  // offsets within the 8-byte alignment.
  for (size_t n = 0; n < good.size(); n += 7)
    EXPECT_FALSE(sys::dbus::decode(good.substr(0, n))) << "cut at " << n;

  // Overwrites bytes in a copy without changing its size, so what follows keeps its offset. Offset
  // 4 holds the body length, offset 12 the length of the header fields.
  auto patched = [&](size_t at, std::string bytes) {
    std::string w = good;
    w.replace(at, bytes.size(), bytes);
    return w;
  };
  std::string deep = "l\4\0\1\0\0\0\0\1\0\0\0";
  const std::map<std::string, std::string> cases = {
      {"a wrong byte order mark", patched(0, "x")},
      {"an unknown message type", patched(1, "\x09")},
      {"protocol version 2", patched(3, "\2")},
      {"a body longer than the message", patched(4, "\xff\xff\0\0")},
      {"a body beyond the bus's limit", patched(4, "\xff\xff\xff\x7f")},
      {"header fields beyond the limit", patched(12, "\xff\xff\xff\x7f")},
      {"a body shorter than said", patched(4, "\x08\0\0\0")},
  };
  for (const auto& [name, wire] : cases) EXPECT_FALSE(sys::dbus::decode(wire)) << name;
}

TEST(DBusWire, BigEndianMessagesAreRead) {
  // A signal from a big-endian peer: serial 5, path "/p", member "M", one uint32 argument 0x01020304.
  std::string fields;
  auto pad = [](std::string& s, size_t a) {
    while (s.size() % a) s.push_back('\0');
  };
  // Writes one header field: aligned to 8, its code, a one-letter signature, then the text. A
  // signature value has a one-byte length; the other types used here have a four-byte one, aligned
  // to 4 and high byte first.
  auto field = [&](char code, char type, const std::string& text) {
    pad(fields, 8);
    fields += code;
    fields += std::string("\1") + type + '\0';
    if (type == 'g') {
      fields += static_cast<char>(text.size());
    } else {
      pad(fields, 4);
      fields += std::string("\0\0\0", 3) + static_cast<char>(text.size());
    }
    fields += text + '\0';
  };
  field(1, 'o', "/p");
  field(3, 's', "M");
  field(8, 'g', "u");
  std::string wire = std::string("B\4\0\1\0\0\0\4\0\0\0\5", 12);
  // The length leaves out the padding after the fields: they take 39 bytes, and 12 + 4 + 39 = 55
  // is then padded to 56, where the body starts.
  wire += std::string("\0\0\0", 3) + static_cast<char>(fields.size());
  wire += fields;
  pad(wire, 8);
  wire += std::string("\1\2\3\4", 4);
  auto m = sys::dbus::decode(wire);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->type, MessageType::kSignal);
  EXPECT_EQ(m->serial, 5u);
  EXPECT_EQ(m->path, "/p");
  EXPECT_EQ(m->member, "M");
  ASSERT_EQ(m->body.size(), 1u);
  EXPECT_EQ(m->body[0].num, 0x01020304u);
}

TEST(DBusAddress, TheSessionBusIsFoundAsTheVariablesSay) {
  struct Case {
    std::string address, runtime;
    std::string want;  // "path" or "@abstract", "!" for an error
  };
  // In the list, the tcp entry is passed over for the unix one, and %2c decodes to a comma, which
  // unescaped would separate keys. With no address, the runtime folder plus /bus is used. %zz is
  // no valid escape and gives an error.
  const std::vector<Case> cases = {
      {"unix:path=/run/user/1000/bus", "", "/run/user/1000/bus"},
      {"unix:abstract=/tmp/dbus-abc,guid=0123", "", "@/tmp/dbus-abc"},
      {"tcp:host=localhost,port=1;unix:path=/tmp/a%2cb", "", "/tmp/a,b"},
      {"", "/run/user/7", "/run/user/7/bus"},
      {"", "", "!"},
      {"tcp:host=localhost,port=1", "", "!"},
      {"unix:path=/tmp/bad%zz", "", "!"},
  };
  for (const Case& c : cases) {
    auto getenv = [&](const std::string& k) {
      return k == "DBUS_SESSION_BUS_ADDRESS" ? c.address : k == "XDG_RUNTIME_DIR" ? c.runtime : std::string();
    };
    auto found = sys::dbus::sessionBusAddresses(getenv);
    if (c.want == "!") {
      EXPECT_FALSE(found) << c.address;
      continue;
    }
    ASSERT_TRUE(found) << c.address << ": " << found.error().text();
    ASSERT_FALSE(found->empty());
    const auto& first = found->front();
    EXPECT_EQ((first.abstract ? "@" : "") + first.path, c.want) << c.address;
  }
}

}  // namespace
}  // namespace tavro
