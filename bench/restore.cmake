# The restore against the engines' C client libraries; the purges that make its archives are
# pressed in the main window.
brevane_raw_bench(bench_restore
  LINKS brevane_ui brevane_items brevane_archive brevane_testsupport Qt6::Widgets Qt6::Test)
