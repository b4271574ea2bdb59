// The pass alone, per workload, in bytes of input per second.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/expand.h"
#include "workloads.h"

namespace {

state st;
char out[OUTLEN];

void pass(benchmark::State &bs, const workload *w)
{
	std::string text = w->make(BENCHSIZE);
	bool ok = true; // checked after the timing, so that no call stands in its loop
	for (auto _ : bs) {
		initstate(&st, 1);
		size_t n = 0;
		fault f;
		ok &= expand(&st, text.c_str(), out, &n, &f) && endcheck(&st, &f);
		benchmark::DoNotOptimize(n);
		benchmark::ClobberMemory();
	}
	if (!ok)
		bs.SkipWithError("the workload does not expand");
	bs.SetBytesProcessed(static_cast<int64_t>(bs.iterations() * text.size()));
}

int registerall()
{
	for (const workload &w : workloads)
		if (w.name != std::string("empty"))
			benchmark::RegisterBenchmark(w.name, pass, &w)
			        ->Unit(benchmark::kMicrosecond);
	return 0;
}

const int registered = registerall();

} // namespace

BENCHMARK_MAIN();
