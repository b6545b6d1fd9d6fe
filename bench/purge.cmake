# The raw-engine baseline talks to SQLite, PostgreSQL, MariaDB and Firebird through their C
# client libraries; the program's side is the main window.
brevane_raw_bench(bench_purge LINKS brevane_ui brevane_items brevane_testsupport Qt6::Widgets Qt6::Test)
