# Google Benchmark programs: run them with scripts/bench.sh.
find_package(benchmark REQUIRED)
