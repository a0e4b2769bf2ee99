// Decoding a stream of 10 000 mixed event lines (event_lines.hpp, over and
// over) and writing each event in the page form, as the connection supervisor
// does before forwarding it; next to serde_json doing the same in a program of
// its own (bench/serde_peer, --peer=PATH; see `make bench`).
//
// CPU time per iteration, in rounds (rounds.hpp): each round measures both in
// turn; the ratio is the median over the rounds, with its range and target.
//   --rounds=N (7)  --slice=SECONDS (0.5)  --peer=PATH | --no_peer=REASON  --only=REGEX
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <zarn/domain/event.hpp>

#include "event_lines.hpp"
#include "rounds.hpp"

using zarn::bench::samples;
using zarn::domain::Event;

namespace {

// As many as serde_peer decodes per iteration, in the same order.
constexpr std::size_t stream_lines = 10000;

std::string make_stream() {
  std::string stream;
  for (std::size_t i = 0; i < stream_lines; ++i) {
    stream += samples[i % samples.size()];
    stream += '\n';
  }
  return stream;
}

// The event lines and the page form of each, one a line, as the peer reads them
// (records_bench --write_inputs writes the same files).
bool write_inputs(const std::string& dir) {
  std::string lines, pages;
  for (auto line : samples) {
    auto event = Event::deserialize(line);
    if (!event) return false;
    lines.append(line) += '\n';
    Event::serialize(*event, pages);
    pages += '\n';
  }
  auto put = [&](const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
  };
  return put("event_lines.jsonl", lines) && put("event_pages.jsonl", pages);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zarn::bench;
  int rounds = std::stoi(take_option(argc, argv, "rounds").value_or("7"));
  double slice = std::stod(take_option(argc, argv, "slice").value_or("0.5"));
  auto peer = take_option(argc, argv, "peer");
  auto no_peer = take_option(argc, argv, "no_peer");
  auto only = take_option(argc, argv, "only");
  if (argc > 1 || rounds < 1 || !(slice > 0)) {
    std::fprintf(stderr, "usage: %s [--rounds=N] [--slice=SECONDS] [--peer=PATH | --no_peer=REASON]\n", argv[0]);
    return 2;
  }

  const std::string stream = make_stream();
  Rounds r(rounds, slice);
  if (only) r.only(*only);
  std::string page;
  r.add(cpu_figure("DecodeAndWriteStream", [&] {
    std::size_t start = 0, failed = 0;
    while (start < stream.size()) {
      std::size_t end = stream.find('\n', start);
      auto event = Event::deserialize(std::string_view(stream).substr(start, end - start));
      start = end + 1;
      if (!event) {
        ++failed;
        continue;
      }
      page.clear();
      Event::serialize(*event, page);
      benchmark::DoNotOptimize(page.data());
    }
    return failed == 0;
  }));
  TempFolder inputs;
  if (peer && (inputs.path.empty() || !write_inputs(inputs.path))) {
    no_peer = "the peer's inputs could not be written";
    peer.reset();
  }
  if (peer)
    r.add(peer_program("serde_json", {*peer, "bench", "events", inputs.path}));
  else
    r.absent("serde_json", no_peer.value_or("no serde_json peer given (--peer=PATH)"));
  r.bytes("DecodeAndWriteStream", static_cast<double>(stream.size()));
  r.bytes("serde_json.decode_write_events", static_cast<double>(stream.size()));
  r.run();
  if (auto ours = r.figure("DecodeAndWriteStream"))
    std::printf("lines per second of CPU time: %.0f\n", static_cast<double>(stream_lines) / ours->median * 1e9);

  Verdicts verdicts;
  Pair against_serde{"DecodeAndWriteStream", "serde_json.decode_write_events",
                     "event lines decoded and re-written, against serde_json", Pair::Show::speed, at_least(1.0)};
  if (!r.left_out(against_serde)) verdicts.add(r.verdict(against_serde));
  return verdicts.exit_status();
}
