// The tool's install record "cli-install.json": a text that reads as a
// record renders to a text that reads back as the same record and renders to
// itself; a record made of any texts renders (when its paths are UTF-8,
// else fails with the one text) and reads back equal, nulls included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/base.hpp>
#include <zarn/setup/install_record.hpp>

#include "fuzz_support.hpp"

namespace {

using zarn::setup::CliInstallRecord;
using zarn::setup::InstallKind;

bool paths_utf8(const CliInstallRecord& r) {
  return (!r.target || zarn::valid_utf8(*r.target)) && zarn::valid_utf8(r.hook) && zarn::valid_utf8(r.app_path);
}

// Renders, then reads back.
void round_trip(const CliInstallRecord& record, std::string_view input) {
  auto text = zarn::setup::render_record(record);
  if (!paths_utf8(record)) {
    ZARN_FUZZ_EXPECT(!text && text.error() == "path contains invalid UTF-8 characters", input);
    return;
  }
  ZARN_FUZZ_EXPECT(text.has_value(), input);
  ZARN_FUZZ_EXPECT(text->starts_with("{\n  \"target\": ") && text->ends_with("\n}"), *text);
  auto back = zarn::setup::parse_record(*text);
  ZARN_FUZZ_EXPECT(back.has_value(), *text);
  ZARN_FUZZ_EXPECT(*back == record, *text);
  auto again = zarn::setup::render_record(*back);
  ZARN_FUZZ_EXPECT(again && *again == *text, *text);
}

// A record of the input's pieces (cut at NUL bytes): each optional text is
// none when its piece begins with a byte of 0xFF. Paths keep their bytes; the
// version and digests, which the desktop makes itself, are text.
CliInstallRecord record_of(std::string_view input) {
  std::vector<std::string> pieces;
  while (pieces.size() < 7) {
    auto nul = input.find('\0');
    pieces.emplace_back(input.substr(0, nul));
    if (nul == std::string_view::npos) break;
    input.remove_prefix(nul + 1);
  }
  pieces.resize(7);
  auto optional = [](const std::string& s) -> std::optional<std::string> {
    if (!s.empty() && static_cast<unsigned char>(s[0]) == 0xFF) return std::nullopt;
    return s;
  };
  CliInstallRecord r;
  r.target = optional(pieces[0]);
  r.hook = pieces[1];
  r.kind = pieces[2].size() % 2 ? InstallKind::Copy : InstallKind::Symlink;
  r.app_path = pieces[3];
  r.version = zarn::to_text_lossy(pieces[4]);
  r.target_sha256 = optional(pieces[5]);
  r.hook_sha256 = optional(pieces[6]);
  if (r.target_sha256) r.target_sha256 = zarn::to_text_lossy(*r.target_sha256);
  if (r.hook_sha256) r.hook_sha256 = zarn::to_text_lossy(*r.hook_sha256);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The input as a record file; what reads must write and read back alike.
  if (auto record = zarn::setup::parse_record(input)) round_trip(*record, input);
  // The input as a record's texts.
  round_trip(record_of(input), input);
  return 0;
}
