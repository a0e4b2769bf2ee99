// The event stream as the client reads it: the bytes cut into lines by the
// client's line cutter, each line decoded as an event. However the bytes
// arrive, the same lines and events come out as from one piece; a decoded
// event writes a line that decodes back equal, and its buffered tree reads
// the same event; a line that fails says where.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/domain/event.hpp>
#include <zarn/json/node.hpp>

#include "detail/line_cutter.hpp"
#include "fuzz_support.hpp"

namespace {

namespace json = zarn::json;
using zarn::domain::Event;

struct Split {
  std::vector<std::string> lines;
  std::size_t pending = 0;
};

Split split(std::string_view stream, zarn::fuzz::Cuts* cuts) {
  zarn::client::detail::LineCutter cutter;
  Split out;
  std::size_t at = 0;
  while (at < stream.size()) {
    std::size_t n = cuts ? cuts->next(stream.size() - at) : stream.size() - at;
    // Each piece in a buffer of its own that is gone once cut, as a read buffer
    // is reused: a line held past its piece would read freed bytes.
    auto piece = std::make_unique<char[]>(n);
    std::memcpy(piece.get(), stream.data() + at, n);
    cutter.feed(std::string_view(piece.get(), n));
    at += n;
    while (auto line = cutter.next()) out.lines.emplace_back(*line);
  }
  out.pending = cutter.pending();
  return out;
}

void check_line(const std::string& line) {
  auto event = Event::deserialize(line);
  if (!event) {
    ZARN_FUZZ_EXPECT(zarn::fuzz::positioned_inside(event.error().message, line), event.error().message);
    return;
  }
  std::string written;
  Event::serialize(*event, written);
  ZARN_FUZZ_EXPECT(written.find('\n') == std::string::npos, written);
  auto again = Event::deserialize(written);
  ZARN_FUZZ_EXPECT(again.has_value(), written + " | " + again.error().message);
  ZARN_FUZZ_EXPECT(*again == *event, line + " -> " + written);
  std::string twice;
  Event::serialize(*again, twice);
  ZARN_FUZZ_EXPECT(twice == written, written);
  if constexpr (json::TreeReadable<Event>) {
    auto tree = json::parse_buffered(written);
    ZARN_FUZZ_EXPECT(tree.has_value(), written);
    auto from_tree = json::deserialize<Event>(*tree, json::Road::buffered);
    ZARN_FUZZ_EXPECT(from_tree.has_value(), written + " | " + from_tree.error().message);
    ZARN_FUZZ_EXPECT(*from_tree == *event, written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  Split whole = split(stream, nullptr);
  zarn::fuzz::Cuts cuts(stream);
  Split pieces = split(stream, &cuts);
  ZARN_FUZZ_EXPECT(pieces.lines == whole.lines, stream);
  ZARN_FUZZ_EXPECT(pieces.pending == whole.pending, stream);

  // The lines are the bytes between line feeds; what follows the last waits.
  std::vector<std::string> want;
  std::size_t start = 0;
  for (auto lf = stream.find('\n'); lf != std::string_view::npos; lf = stream.find('\n', start)) {
    want.emplace_back(stream.substr(start, lf - start));
    start = lf + 1;
  }
  ZARN_FUZZ_EXPECT(whole.lines == want, stream);
  ZARN_FUZZ_EXPECT(whole.pending == stream.size() - start, stream);

  for (const auto& line : whole.lines) check_line(line);
  return 0;
}
