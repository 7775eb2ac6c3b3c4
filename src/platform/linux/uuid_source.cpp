#include "platform/linux/uuid_source.h"

#include <uuid/uuid.h>

namespace norv {

std::string newUpperUUID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return text;
}

}  // namespace norv
