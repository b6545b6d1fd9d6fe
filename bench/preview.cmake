# bench_preview: the purge's dry run (PurgePreview, as brevane-purge --dry-run) against the same
# counting queries through the engines' C client libraries.
brevane_raw_bench(bench_preview LINKS brevane_items brevane_testsupport Qt6::Sql)
