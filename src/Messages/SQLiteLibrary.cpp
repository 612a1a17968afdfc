/*
 * Loads libsqlite3 at first use and fills a table of its functions by name. Both are
 * function-local statics, so C++ runs their initialization once even when several threads call
 * get() together, and every later call returns the same table, or null if loading failed.
 */
#include "SQLiteLibrary.h"

#include <VarnoletCore/OptionalLibrary.h>

const SQLiteLibrary* SQLiteLibrary::get()
{
    // Constructed first, so its fields exist when the library loader binds each symbol into them.
    static SQLiteLibrary functions;
    static const VarnoletCore::OptionalLibrary library(
        "libsqlite3.so.0",
        {{"sqlite3_open_v2", functions.open},
         {"sqlite3_close_v2", functions.close},
         {"sqlite3_db_config", functions.config},
         {"sqlite3_limit", functions.limit},
         {"sqlite3_progress_handler", functions.progressHandler},
         {"sqlite3_prepare_v2", functions.prepare},
         {"sqlite3_finalize", functions.finalize},
         {"sqlite3_reset", functions.reset},
         {"sqlite3_clear_bindings", functions.clearBindings},
         {"sqlite3_bind_int64", functions.bindInt64},
         {"sqlite3_step", functions.step},
         {"sqlite3_column_int64", functions.columnInt64},
         {"sqlite3_column_type", functions.columnType},
         {"sqlite3_column_text", functions.columnText},
         {"sqlite3_column_blob", functions.columnBlob},
         {"sqlite3_column_bytes", functions.columnBytes},
         {"sqlite3_vfs_find", functions.vfsFind}},
        "the Messages and Apple Mail sources can't read their databases");
    // Null when the library or any listed function is missing, so callers never reach a
    // half-filled table.
    return library.isLoaded() ? &functions : nullptr;
}
