#pragma once

#include "store/database.hpp"

namespace qb::store {

// Brings the schema up to the newest version; each step runs once, in its own transaction.
// New steps are appended to the list in migrations.cpp, never edited once released.
void migrate(Database& db);
int schema_version();

}  // namespace qb::store
