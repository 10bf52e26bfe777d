#pragma once
// The Firestore explorer and Firebase sign-in users of a stored project (`firebase-proxy`,
// every action but the add-project wizard's validate-connection).
#include <boost/json.hpp>

#include "functions/registry.hpp"

namespace varnel::functions::proxy {

// The caller's own Firebase project (`project_id`): another user's project answers 404 like an
// unknown one, another kind 400 "Not a Firebase project.", an unknown action 400.
boost::json::value firebase_project_action(Context& context, const boost::json::object& body);

}  // namespace varnel::functions::proxy
