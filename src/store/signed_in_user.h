#pragma once
// The signed-in user's id, as the store knows it: the member "id" of the user record that the
// page stores under the kv key "user".

#include <string>

#include "store/db.h"

namespace kelo {

// The empty text whenever the record is absent, empty (signed out), not JSON, or its "id" is
// not a JSON string; a pending message then simply shows no sender.
std::string signed_in_user_id(db::Connection& connection);

}  // namespace kelo
