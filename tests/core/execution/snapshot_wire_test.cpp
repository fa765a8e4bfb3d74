/*
 * Encodes snapshots to bytes and decodes them again, expecting equal content, and expects no value
 * at all from damaged bytes.
 */
#include "core/execution/snapshot_wire.h"

#include <gtest/gtest.h>

namespace velmora::execution {
namespace {

TEST(SnapshotWire, EveryPartComesBackAsItWas) {
  ExpansionSnapshot full;
  // These texts look like the length marks of the format itself, so decoding has to count bytes
  // and not search for colons.
  full.scopes["Project"] = {{"a", "1"}, {"", ""}, {"12:x", "3:abc"}};
  full.scopes["TestCase"] = {};
  // The explicit length 3 keeps the zero byte inside the string.
  full.system = {{"line.separator", "\r\n"}, {"nul", std::string("a\0b", 3)}, {"bytes", "\xff\xfe caf\xc3\xa9"}};
  full.env = {{"HOME", "/home/x"}};
  full.steps = ValueMap{{"Get#Response", "{\"id\":1}"}};
  // Present but empty, which must not decode as absent.
  full.context = ValueMap{};
  ExpansionSnapshot empty;
  for (const auto* snapshot : {&full, &empty}) {
    const auto decoded = decodeSnapshot(encodeSnapshot(*snapshot));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, *snapshot);
  }
  EXPECT_FALSE(decodeSnapshot(encodeSnapshot(empty))->steps);
  EXPECT_TRUE(decodeSnapshot(encodeSnapshot(full))->context);
}

TEST(SnapshotWire, AnythingButAWholeSnapshotIsRefused) {
  ExpansionSnapshot snapshot;
  snapshot.scopes["Project"] = {{"name", "value"}};
  const std::string bytes = encodeSnapshot(snapshot);
  // The row of nines has 23 digits, more than a 64-bit length can hold.
  const std::string cases[] = {
      "",
      bytes.substr(0, bytes.size() - 1),  // cut short
      bytes + "0:",                        // something after the end
      "1:7:Project1:4:name99:value0:0:0:0:",  // a text longer than what follows
      "x:",
      "99999999999999999999999:",
      "0:0:0:2:0:",  // an optional map neither absent nor present
  };
  for (const auto& c : cases) EXPECT_FALSE(decodeSnapshot(c)) << c;
}

}  // namespace
}  // namespace velmora::execution
