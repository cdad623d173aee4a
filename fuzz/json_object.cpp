// The empty-array and empty-object overloads of the shadowed util/json.h
// (see build.sh), defined outside the class, where Member is complete.
#include "util/json.h"

namespace morvane::json {

Value Value::array() { return array(std::vector<Value>{}); }
Value Value::object() { return object(std::vector<Member>{}); }

}  // namespace morvane::json
