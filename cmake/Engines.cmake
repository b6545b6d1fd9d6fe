# The engines' own client libraries, where the host has them. Each found library switches its
# statement class from the stub (which declines, so the statements go through Qt's driver) to
# the real one: BREVANE_WITH_<Class> names the choice for brevane_library().

# SQLite's own interface (libsqlite3-dev): Qt's generic parameter binding would cost more than
# the working table's writes themselves.
find_package(SQLite3 QUIET)
set(BREVANE_WITH_SqliteNativeStatement ${SQLite3_FOUND})
set(BREVANE_WITH_SqliteStatement ${SQLite3_FOUND})

# libpq (libpq-dev).
find_package(PostgreSQL QUIET)
set(BREVANE_WITH_PgStatement ${PostgreSQL_FOUND})

# The MariaDB and Firebird client libraries are the host's: a cross-build has neither.
set(BREVANE_WITH_MariaDbStatement OFF)
set(BREVANE_WITH_FirebirdStatement OFF)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(BREVANE_MARIADB_CLIENT QUIET IMPORTED_TARGET libmariadb)
  endif()
  set(BREVANE_WITH_MariaDbStatement ${BREVANE_MARIADB_CLIENT_FOUND})
  find_path(BREVANE_FIREBIRD_INCLUDE_DIR ibase.h PATH_SUFFIXES firebird)
  find_library(BREVANE_FIREBIRD_CLIENT_LIBRARY fbclient)
  if(BREVANE_FIREBIRD_INCLUDE_DIR AND BREVANE_FIREBIRD_CLIENT_LIBRARY)
    set(BREVANE_WITH_FirebirdStatement ON)
  endif()
endif()
