#pragma once

#include <sqlite3.h> // its types and constants; the library itself is opened by the first reader

// The SQLite functions the readers call, found in libsqlite3 when the first database is opened.
// Only the Messages and Apple Mail sources read databases, and both are off unless the home folder
// holds a Mac's files: linked, the library would cost every run its memory from the start.
struct SQLiteLibrary {
    decltype(&sqlite3_open_v2) open = nullptr;
    decltype(&sqlite3_close_v2) close = nullptr;
    decltype(&sqlite3_db_config) config = nullptr;
    decltype(&sqlite3_limit) limit = nullptr;
    decltype(&sqlite3_progress_handler) progressHandler = nullptr;
    decltype(&sqlite3_prepare_v2) prepare = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_reset) reset = nullptr;
    decltype(&sqlite3_clear_bindings) clearBindings = nullptr;
    decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_column_int64) columnInt64 = nullptr;
    decltype(&sqlite3_column_type) columnType = nullptr;
    decltype(&sqlite3_column_text) columnText = nullptr;
    decltype(&sqlite3_column_blob) columnBlob = nullptr;
    decltype(&sqlite3_column_bytes) columnBytes = nullptr;
    decltype(&sqlite3_vfs_find) vfsFind = nullptr;

    // Opened on the first call, from any thread, and kept; null when the library or one of these
    // functions cannot be found (said once on standard error), and then no database opens.
    static const SQLiteLibrary* get();
};
