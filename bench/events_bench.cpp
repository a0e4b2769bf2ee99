// Decoding a stream of 100 000 mixed event lines and writing each event in the page
// form, as the connection supervisor does before forwarding it; reports lines per second.
// With --peer_figures, next to serde_json doing the same (see ratios.hpp).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include <zarn/domain/event.hpp>

#include "event_lines.hpp"
#include "ratios.hpp"

using zarn::bench::samples;
using zarn::domain::Event;

namespace {

constexpr std::size_t stream_lines = 100000;

std::string make_stream() {
  std::string stream;
  for (std::size_t i = 0; i < stream_lines; ++i) {
    stream += samples[i % samples.size()];
    stream += '\n';
  }
  return stream;
}

void BM_DecodeAndWriteStream(benchmark::State& state) {
  const std::string stream = make_stream();
  std::string page;
  std::size_t lines = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    std::size_t start = 0;
    while (start < stream.size()) {
      std::size_t end = stream.find('\n', start);
      auto event = Event::deserialize(std::string_view(stream).substr(start, end - start));
      start = end + 1;
      ++lines;
      if (!event) {
        ++failed;
        continue;
      }
      page.clear();
      Event::serialize(*event, page);
      benchmark::DoNotOptimize(page.data());
    }
  }
  if (failed) state.SkipWithError("a sample line failed to decode");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndWriteStream)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return zarn::bench::run_with_ratios(
      argc, argv,
      {{"BM_DecodeAndWriteStream", "serde_json.decode_write_events", "event lines decoded and re-written, against serde_json"}});
}
