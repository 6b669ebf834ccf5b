// Serving cost of the embedded interface: AssetResolver::serve() for every document of the real
// table of this build, against bare Brotli decompression of the same bytes into a buffer that is
// allocated once. The difference is what lookup, path cleaning and the body allocation add.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/asset_resolver.hpp"
#include "assets/asset_table.hpp"

namespace {

using qb::assets::AssetResolver;
using qb::assets::EmbeddedAsset;

// Sizes the one buffer bare_all reuses for every document; an empty table gives 0.
std::size_t largest_document() {
  std::size_t largest = 0;
  for (const auto& asset : qb::assets::embedded_assets())
    largest = std::max(largest, asset.raw_size);
  return largest;
}

// A running total for the whole process, so callers take a reading before the loop and
// count_faults subtracts it.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults per iteration: fresh pages for the bodies show up here (the allocator may give
// freed memory back to the system and fault it in again on the next allocation).
void count_faults(benchmark::State& state, long before) {
  // kAvgIterations divides the difference by the iteration count: 600 faults over 200 iterations
  // are shown as 3.
  state.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - before),
                                                benchmark::Counter::kAvgIterations);
}

// decoded goes in as the buffer's capacity and comes back as the bytes written. The buffer must
// hold at least raw_size bytes, or decoding fails; a result of any other length counts as a
// failure too.
bool bare_decompress(const EmbeddedAsset& asset, std::vector<std::uint8_t>& buffer) {
  std::size_t decoded = buffer.size();
  return BrotliDecoderDecompress(asset.size, asset.data, &decoded, buffer.data()) ==
             BROTLI_DECODER_RESULT_SUCCESS &&
         decoded == asset.raw_size;
}

void serve_all(benchmark::State& state) {
  // Built outside the timed loop, so only serve() calls are measured.
  const AssetResolver resolver(qb::assets::embedded_assets());
  std::size_t bytes = 0;
  const long faults = minor_faults();
  for (auto _ : state) {
    // One iteration is a pass over the whole table, so the reported time is for all documents
    // together. Each served body is freed before the next is made, which keeps allocation in the
    // measurement.
    for (const auto& asset : resolver.table()) {
      auto served = resolver.serve(asset.path);
      // SkipWithError marks the run as failed but does not return from here, so the next line
      // still has to allow for an empty result.
      if (!served) state.SkipWithError("a document did not serve");
      bytes += served ? served->body.size() : 0;
      benchmark::DoNotOptimize(served);
    }
  }
  count_faults(state, faults);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void bare_all(benchmark::State& state) {
  // The vector zero-fills its memory here, before the fault count is read, so touching these pages
  // for the first time is not charged to the loop.
  std::vector<std::uint8_t> buffer(largest_document());
  std::size_t bytes = 0;
  const long faults = minor_faults();
  for (auto _ : state) {
    for (const auto& asset : qb::assets::embedded_assets()) {
      if (!bare_decompress(asset, buffer)) state.SkipWithError("a document did not decompress");
      bytes += asset.raw_size;
      benchmark::DoNotOptimize(buffer.data());
      // Makes the compiler treat the decoded bytes as read, so the writes into the buffer cannot
      // be dropped.
      benchmark::ClobberMemory();
    }
  }
  count_faults(state, faults);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void serve_one(benchmark::State& state, const EmbeddedAsset* asset) {
  const AssetResolver resolver(qb::assets::embedded_assets());
  for (auto _ : state) {
    auto served = resolver.serve(asset->path);
    if (!served) state.SkipWithError("the document did not serve");
    benchmark::DoNotOptimize(served);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * asset->raw_size));
}

void bare_one(benchmark::State& state, const EmbeddedAsset* asset) {
  // Exactly the decoded size, which is the smallest buffer bare_decompress can succeed with.
  std::vector<std::uint8_t> buffer(asset->raw_size);
  for (auto _ : state) {
    if (!bare_decompress(*asset, buffer)) state.SkipWithError("the document did not decompress");
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * asset->raw_size));
}

}  // namespace

int main(int argc, char** argv) {
  qb::assets::keep_heap_slack_for_bodies();  // as the shell does
  // The benchmarks registered below keep pointers to these entries, so the table has to stay alive
  // and unchanged until the runs are over.
  const auto table = qb::assets::embedded_assets();
  std::size_t packed = 0;
  std::size_t raw = 0;
  for (const auto& asset : table) {
    packed += asset.size;
    raw += asset.raw_size;
  }
  benchmark::AddCustomContext("documents", std::to_string(table.size()));
  benchmark::AddCustomContext("compressed_bytes", std::to_string(packed));
  benchmark::AddCustomContext("raw_bytes", std::to_string(raw));

  benchmark::RegisterBenchmark("serve/all", serve_all)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("bare/all", bare_all)->Unit(benchmark::kMicrosecond);
  for (const auto& asset : table) {
    const std::string path(asset.path);
    // Each document adds two benchmarks; a minimum of 0.05 seconds apiece keeps a long table
    // affordable, about 10 seconds of measuring for 100 documents.
    benchmark::RegisterBenchmark(("serve" + path).c_str(), serve_one, &asset)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.05);
    benchmark::RegisterBenchmark(("bare" + path).c_str(), bare_one, &asset)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.05);
  }

  // Initialize takes the library's own flags out of argv, so whatever is left for the next check
  // is unknown and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
