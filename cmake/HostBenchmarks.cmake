# Host benchmarks
